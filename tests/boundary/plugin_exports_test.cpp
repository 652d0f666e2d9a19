// The built plug-ins export exactly the seven names of the binary interface, import the host's
// heap entry points, and import no C or C++ allocation function.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

// Runs nm on the library's dynamic symbol table, filtered by the given option, and collects the
// bare names.
std::set<std::string> dynamic_symbols(const std::string &library, const char *which) {
  std::string command = std::string(DROVANE_NM) + " -D " + which + " --format=posix " + library;
  FILE *pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << command;
  std::set<std::string> names;
  char line[1024];
  while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string name(line);
    // The POSIX format puts the name first, and a versioned symbol carries its version after an @:
    // "free@V U" is cut to "free@V" and then to "free".
    name = name.substr(0, name.find(' '));
    name = name.substr(0, name.find('@'));
    names.insert(name);
  }
  // A failing nm is reported here, so that its empty output is not taken for a library without
  // symbols.
  if (pipe != nullptr) EXPECT_EQ(pclose(pipe), 0) << command;
  return names;
}

class PluginExports : public ::testing::TestWithParam<const char *> {};

TEST_P(PluginExports, DefinesExactlyTheInterface) {
  const std::set<std::string> expected = {"entry_point",          "help",
                                          "__fuel_remaining",     "__runtime_signature",
                                          "__total_memory_usage", "__curr_memory_usage",
                                          "__max_memory_usage"};
  // Set equality also fails on an extra export, not just on a missing one.
  EXPECT_EQ(dynamic_symbols(GetParam(), "--defined-only"), expected);
}

TEST_P(PluginExports, ImportsTheHeapAndNoAllocator) {
  std::set<std::string> imported = dynamic_symbols(GetParam(), "--undefined-only");
  for (const char *name : {"heap_allocate", "heap_allocate_zeroed", "heap_resize", "heap_release",
                           "heap_allocation_failed"})
    EXPECT_TRUE(imported.count(name)) << name << " is not imported";
  // The mangled names are operator new and delete, with their array, sized, aligned and nothrow
  // forms; the m stands for unsigned long.
  for (const char *name : {"malloc", "calloc", "realloc", "free", "aligned_alloc", "posix_memalign",
                           "memalign", "valloc", "_Znwm", "_Znam", "_ZdlPv", "_ZdaPv", "_ZdlPvm",
                           "_ZdaPvm", "_ZnwmSt11align_val_t", "_ZdlPvSt11align_val_t",
                           "_ZdlPvmSt11align_val_t", "_ZnwmRKSt9nothrow_t"})
    EXPECT_FALSE(imported.count(name)) << name << " is imported";
}

// The unmetered build must pass the same tests, so it too has to export the counters.
INSTANTIATE_TEST_SUITE_P(BothBuilds, PluginExports,
                         ::testing::Values(DROVANE_PLUGIN_PATH, DROVANE_UNMETERED_PLUGIN_PATH));

}  // namespace
