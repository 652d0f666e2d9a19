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
  // The same, naming the plug-in `name` in messages (the path may be a /proc/self/fd entry).
  static Plugin load(const std::string &path, const std::string &name);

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

// Makes this thread's thread-local storage of every object loaded so far now, and with it the
// bookkeeping that a sanitizer's runtime keeps of such storage, which would otherwise be made at
// the first access. A process that loads a plug-in under a memory limit calls it before setting
// the limit, so that the loading does not need that memory under the limit.
void prepare_thread_storage();

// How the host answers the plug-in's reports in one call.
struct CallOptions {
  // Called with every report as soon as it is recorded, before the callback answers; a host
  // that must not lose reports when the call never returns (fuel exhaustion, a crash) passes
  // them on from here.
  std::function<void(const DrovaneSolution &)> on_report;
  // The callback's answer to report `number` (counted from 1): 0 accepts it, anything else is a
  // host error value that the plug-in must release through its own table. It may also throw,
  // and the exception then unwinds through the plug-in as a failing host callback's does.
  // Absent: every report is accepted.
  std::function<DrovaneErrorValue(uint64_t number)> answer;
  // Copy every report into CallResult::reports. A host that passes reports on through on_report
  // turns this off, so that the callback allocates nothing inside the plug-in's call (under a
  // memory limit a copy could fail and unwind through the plug-in).
  bool record_reports = true;
};

struct CallResult {
  std::vector<std::vector<uint8_t>> reports;  // every assignment saved, in order (record_reports)
  bool success = false;                       // entry_point returned 0
  std::string error_message;                  // the message of a non-zero result
};

// The memory form of a hyperparameter text: absent, the capacity word that says there is none;
// present, its bytes in storage of `capacity` bytes (at least its length; 0 for no storage)
// on the heap that host and plug-in share. The plug-in releases that storage.
DrovaneHyperparameterText place_text(const std::optional<std::string> &text, uint64_t capacity);

// Calls entry_point once with `text` (made by place_text). A non-zero result is read and
// released through its own table.
CallResult call_entry_point(const Plugin &plugin, const DrovaneChallenge *challenge,
                            DrovaneHyperparameterText text, const CallOptions &options = {});

// The same with `hyperparameters` placed in storage of its own length.
CallResult call_entry_point(const Plugin &plugin, const DrovaneChallenge *challenge,
                            const std::optional<std::string> &hyperparameters = std::nullopt,
                            const CallOptions &options = {});

}  // namespace orvel
