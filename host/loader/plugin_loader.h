// Loading a solver plug-in and calling it exactly as the platform's host does.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "abi/plugin_abi.h"

namespace orvel {

// A plug-in that could not be loaded or lacks one of the names it must export.
class PluginLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The five exported globals, read together.
struct MeteringGlobals {
  int64_t fuel_remaining;
  uint64_t runtime_signature;
  int64_t total_memory_usage;
  int64_t curr_memory_usage;
  int64_t max_memory_usage;
};

// A loaded plug-in: its two functions and the addresses of its five globals. The shared object
// stays loaded for the life of the process (a plug-in's globals outlive any one call).
class Plugin {
 public:
  static Plugin load(const std::string &path);

  DrovaneEntryPoint entry_point = nullptr;
  DrovaneHelp help = nullptr;
  int64_t *fuel_remaining = nullptr;
  uint64_t *runtime_signature = nullptr;
  int64_t *total_memory_usage = nullptr;
  int64_t *curr_memory_usage = nullptr;
  int64_t *max_memory_usage = nullptr;

  MeteringGlobals globals() const;
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// How one call is made: the text's spare capacity, how the host's callback answers each
// report, and which heap request of the plug-in fails.
struct CallOptions {
  // Spare bytes of the text's storage beyond its length.
  uint64_t extra_capacity = 0;
  // Reports (counted from 1) for which the callback returns a host error value instead of
  // success; the plug-in must release it.
  std::vector<uint64_t> fail_reports;
  // A report (counted from 1) at which the callback throws a C++ exception instead of
  // returning; 0 for never.
  uint64_t throw_at_report = 0;
  // The k-th heap request the plug-in makes during the call returns null (k ≥ 1); 0 for none.
  uint64_t fail_request = 0;
  // Called with every report as soon as it is recorded, before the callback answers; a host
  // that must not lose reports when the call never returns (fuel exhaustion, a crash) passes
  // them on from here.
  std::function<void(const DrovaneSolution &)> on_report;
  // Copy every report into CallResult::reports. A host that passes reports on through on_report
  // turns this off, so that the callback allocates nothing inside the plug-in's call (under a
  // memory limit a copy could fail and unwind through the plug-in).
  bool record_reports = true;
};

struct CallResult {
  std::vector<std::vector<uint8_t>> reports;  // every assignment saved, in order (record_reports)
  bool success = false;                       // entry_point returned 0
  std::string error_message;                  // the message of a non-zero result
  uint64_t host_errors_released = 0;          // callback errors the plug-in released
  uint64_t host_errors_made = 0;
};

// Calls entry_point once. `hyperparameters` absent means no text; a present text is placed on
// the shared heap (with the options' spare capacity), and the plug-in releases it. A non-zero
// result is read and released through its own table.
CallResult call_entry_point(const Plugin &plugin, const DrovaneChallenge *challenge,
                            const std::optional<std::string> &hyperparameters = std::nullopt,
                            const CallOptions &options = {});

}  // namespace orvel
