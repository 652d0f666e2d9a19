// The executable's own directory, from /proc/self/exe, so that the lookup does not depend on
// the current directory or on PATH.
#include "host/orvel/call/plugin_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace orvel {

std::vector<std::string> default_plugin_candidates() {
  std::error_code error;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  std::filesystem::path directory =
      error ? std::filesystem::current_path(error) : executable.parent_path();
  return {(directory / "libdrovane.so").string(),
          (directory.parent_path() / "lib" / "drovane" / "libdrovane.so").string()};
}

std::string default_plugin_path() {
  const std::vector<std::string> candidates = default_plugin_candidates();
  for (const std::string &candidate : candidates)
    if (::access(candidate.c_str(), R_OK) == 0) return candidate;
  return candidates.front();
}

std::string plugin_path_to_load(const std::string &name) {
  struct stat info {};
  if (name.find('/') == std::string::npos && ::stat(name.c_str(), &info) == 0 &&
      S_ISREG(info.st_mode))
    return "./" + name;
  return name;
}

}  // namespace orvel
