// The file is read with read(2) into memory, not mapped: a file that shrinks while it is read
// then reads short instead of faulting the process.
#include "host/loader/plugin_file.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/loader/elf_dynamic_symbols.h"
#include "host/loader/plugin_loader.h"

namespace orvel {
namespace {

// Far beyond any plug-in (ours is a few hundred KiB); a larger file is not read into memory.
constexpr off_t kMaxPluginBytes = off_t{256} << 20;

// The names of the binary interface, in the order a missing one is reported.
constexpr const char *kFunctions[] = {"entry_point", "help"};
constexpr const char *kGlobals[] = {"__fuel_remaining", "__runtime_signature",
                                    "__total_memory_usage", "__curr_memory_usage",
                                    "__max_memory_usage"};

// The directories the dynamic loader searches for a name without a slash when neither the
// loading program nor its cache says otherwise: LD_LIBRARY_PATH first, then the system's.
std::vector<std::string> library_directories() {
  std::vector<std::string> directories;
  if (const char *paths = std::getenv("LD_LIBRARY_PATH")) {
    std::string list = paths;
    for (std::size_t start = 0;;) {
      const std::size_t end = list.find_first_of(":;", start);
      const std::string entry = list.substr(start, end - start);
      directories.push_back(entry.empty() ? "." : entry);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
#if defined(__x86_64__)
  const char *multiarch = "x86_64-linux-gnu";
#else
  const char *multiarch = "aarch64-linux-gnu";
#endif
  for (const std::string &root : {"/usr/local/lib", "/lib", "/usr/lib"}) {
    directories.push_back(root + "/" + multiarch);
    directories.push_back(root);
  }
  return directories;
}

std::string located(const std::string &name) {
  if (name.find('/') != std::string::npos) return name;
  for (const std::string &directory : library_directories()) {
    const std::string candidate = directory + "/" + name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return candidate;
  }
  return name;
}

std::vector<uint8_t> read_all(int fd, const std::string &path, struct stat &info) {
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    throw PluginLoadError("cannot load plug-in " + path + ": not a regular file");
  if (info.st_size > kMaxPluginBytes)
    throw PluginLoadError("cannot load plug-in " + path + ": larger than " +
                          std::to_string(kMaxPluginBytes >> 20) + " MiB");
  std::vector<uint8_t> bytes(static_cast<std::size_t>(info.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw PluginLoadError("cannot load plug-in " + path + ": " + std::strerror(errno));
    if (n == 0) break;  // shrunk while read: the reader refuses what is missing
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace

PluginFile PluginFile::open(const std::string &path) {
  const std::string file = located(path);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw PluginLoadError("cannot load plug-in " + path + ": " + std::strerror(errno));
  PluginFile plugin;
  plugin.path_ = path;
  plugin.descriptor_ = std::shared_ptr<const int>(new int(fd), [](const int *held) {
    ::close(*held);
    delete held;
  });
  struct stat info {};
  const std::vector<uint8_t> bytes = read_all(fd, path, info);
  plugin.device_ = info.st_dev;
  plugin.inode_ = info.st_ino;
  try {
    const ElfDynamicSymbols symbols(bytes);
    for (const char *name : kFunctions) {
      const ElfSymbol *symbol = symbols.exported(name);
      if (symbol == nullptr || symbol->type != STT_FUNC)
        throw PluginLoadError(path + " is not a solver plug-in: it does not export '" + name + "'");
    }
    for (const char *name : kGlobals) {
      const ElfSymbol *symbol = symbols.exported(name);
      if (symbol == nullptr || symbol->type == STT_FUNC)
        throw PluginLoadError(path + " is not a solver plug-in: it does not export '" + name + "'");
      // At least the 8 bytes of the word (a sanitizer's build pads globals with more).
      if (symbol->size != 0 && symbol->size < 8)
        throw PluginLoadError(path + " is not a solver plug-in: '" + name + "' is " +
                              std::to_string(symbol->size) + " bytes, not 8");
    }
    const ElfSymbol &fuel = *symbols.exported("__fuel_remaining");
    const std::optional<std::vector<uint8_t>> initial = symbols.initial_bytes(fuel.value, 8);
    if (!initial)
      throw PluginLoadError(path +
                            " is not a solver plug-in: '__fuel_remaining' lies outside its "
                            "loaded segments");
    std::memcpy(&plugin.initial_fuel_, initial->data(), 8);
    const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    plugin.fuel_offset_ = fuel.value - (symbols.lowest_address() & ~(page - 1));
  } catch (const ElfFormatError &error) {
    throw PluginLoadError("cannot load plug-in " + path + ": " + error.what());
  }
  return plugin;
}

std::string plugin_descriptor_path(int descriptor) {
  return "/proc/self/fd/" + std::to_string(descriptor);
}

}  // namespace orvel
