// Loading a page in a real browser from a test: Debian's Chromium, headless, found on PATH (or
// named by the CHROMIUM environment variable), started with a new empty profile, without GPU,
// QUIC, first-run work, background networking, component updates or sync; without its sandbox
// only when running as root, where Chromium refuses to start with it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/orvel_process.h"

namespace orvel_test {

// The Chromium executable: $CHROMIUM when set, else chromium or chromium-browser on PATH.
inline std::optional<std::string> find_chromium() {
  if (const char *setting = std::getenv("CHROMIUM"); setting != nullptr && *setting != '\0')
    return ::access(setting, X_OK) == 0 ? std::optional<std::string>(setting) : std::nullopt;
  const char *path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  for (const char *name : {"chromium", "chromium-browser"}) {
    std::stringstream directories(path);
    std::string directory;
    while (std::getline(directories, directory, ':')) {
      const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  return std::nullopt;
}

class HeadlessChromium {
 public:
  explicit HeadlessChromium(std::string executable) : executable_(std::move(executable)) {}

  // The page's DOM after its scripts ran, as Chromium serialises it.
  ProcessResult dump_dom(const ScratchDirectory &scratch, const std::string &url) const {
    return run(scratch, {"--dump-dom", url});
  }

  // A PNG of the page at `width` x `height` pixels.
  ProcessResult screenshot(const ScratchDirectory &scratch, const std::string &url,
                           const std::string &png, int width, int height) const {
    return run(scratch, {"--screenshot=" + png,
                         "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                         "--hide-scrollbars", url});
  }

 private:
  ProcessResult run(const ScratchDirectory &scratch, const std::vector<std::string> &what) const {
    // A new empty profile for every start, removed with the scratch directory.
    std::string profile = scratch.path("chromium-profile.XXXXXX");
    if (::mkdtemp(profile.data()) == nullptr) return ProcessResult{};
    std::vector<std::string> arguments = {
        "-k",
        "10",
        "120",
        executable_,
        "--headless",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--user-data-dir=" + profile,
    };
    if (::geteuid() == 0) arguments.push_back("--no-sandbox");
    arguments.insert(arguments.end(), what.begin(), what.end());
    // A browser that hangs is ended after two minutes rather than holding the suite.
    return run_process(scratch, "timeout", arguments);
  }

  std::string executable_;
};

}  // namespace orvel_test
