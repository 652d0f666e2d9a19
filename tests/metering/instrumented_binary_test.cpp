// Every function in the built libdrovane.so carries the metering: its code touches the
// thread's counters (an initial-exec access, %fs:(reg)) or settles with a call of __commit_tls.
// Exempt are the two runtime functions and what the linker and the C runtime add. The unmetered
// build, checked the same way, shows what a missing instrumentation looks like.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// Function name -> its disassembly, for the .text section of `library`.
std::map<std::string, std::string> disassembled_functions(const std::string &library) {
  std::string command = std::string(DROVANE_OBJDUMP) + " -d --no-show-raw-insn -j .text " + library;
  FILE *pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << command;
  std::map<std::string, std::string> functions;
  static const std::regex header("^[0-9a-f]+ <(.+)>:$");
  std::string *current = nullptr;
  char line[4096];
  while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::smatch match;
    if (std::regex_match(text, match, header))
      current = &functions[match[1]];
    else if (current != nullptr)
      current->append(text).push_back('\n');
  }
  if (pipe != nullptr) EXPECT_EQ(pclose(pipe), 0) << command;
  return functions;
}

bool exempt(const std::string &name) {
  static const std::set<std::string> names = {"__commit_tls",
                                              "__check_fuel",
                                              "_init",
                                              "_fini",
                                              "frame_dummy",
                                              "register_tm_clones",
                                              "deregister_tm_clones",
                                              "__do_global_dtors_aux"};
  // What AddressSanitizer adds after the metering: its module constructors, its outlined
  // shadow checks, and their local labels (no source function's name starts with a dot).
  return names.count(name) != 0 || name.rfind("asan.module_", 0) == 0 ||
         name.rfind("__asan_", 0) == 0 || name.rfind(".", 0) == 0;
}

std::vector<std::string> unmetered_functions(const std::string &library) {
  static const std::regex metered(R"(%fs:\(%[a-z0-9]+\)|call +[0-9a-f]+ <__commit_tls>)");
  std::vector<std::string> missing;
  for (const auto &[name, code] : disassembled_functions(library))
    if (!exempt(name) && !std::regex_search(code, metered)) missing.push_back(name);
  return missing;
}

std::string joined(const std::vector<std::string> &names) {
  std::string text;
  for (const std::string &name : names) text += "\n  " + name;
  return text;
}

TEST(InstrumentedBinary, EveryFunctionOfTheMeteredPluginIsMetered) {
  std::map<std::string, std::string> functions = disassembled_functions(DROVANE_PLUGIN_PATH);
  for (const char *name : {"entry_point", "help", "__commit_tls"})
    EXPECT_TRUE(functions.count(name)) << name << " not found: the listing is not as expected";
  std::vector<std::string> missing = unmetered_functions(DROVANE_PLUGIN_PATH);
  EXPECT_TRUE(missing.empty()) << "functions without metering:" << joined(missing);
}

TEST(InstrumentedBinary, TheUnmeteredPluginFailsTheSameCheck) {
  std::vector<std::string> missing = unmetered_functions(DROVANE_UNMETERED_PLUGIN_PATH);
  std::set<std::string> names(missing.begin(), missing.end());
  EXPECT_TRUE(names.count("entry_point") && names.count("help")) << joined(missing);
}

}  // namespace
