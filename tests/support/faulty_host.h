// A test host that misbehaves on purpose: a text handed over with spare capacity, a callback that
// refuses reports or throws, a heap that refuses the k-th request of the call. Built on the
// loader's call, which every host shares.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "abi/plugin_abi.h"
#include "host/heap/orvel_host_heap.h"
#include "host/loader/plugin_loader.h"

namespace orvel_test {

// How one call misbehaves.
struct Faults {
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
  // Called with every report as soon as it is recorded, before the callback answers.
  std::function<void(const DrovaneSolution &)> on_report;
};

struct FaultyCallResult : orvel::CallResult {
  uint64_t host_errors_made = 0;      // callback errors handed to the plug-in
  uint64_t host_errors_released = 0;  // those the plug-in released
};

namespace faulty_host_detail {

// A host-owned error object whose release the plug-in must call exactly once.
struct HostError {
  const DrovaneErrorOps *ops;
  uint64_t *released;
};

inline const char *host_error_message(const void *, uint64_t *length) {
  static const char kText[] = "the host refused this solution";
  *length = sizeof kText - 1;
  return kText;
}

inline void release_host_error(void *error) {
  auto *self = static_cast<HostError *>(error);
  ++*self->released;
  delete self;
}

inline constexpr DrovaneErrorOps kHostErrorOps = {release_host_error, host_error_message};

}  // namespace faulty_host_detail

// Calls entry_point once through the loader with the faults of `options`. The text is placed
// before the heap is told to refuse a request, so that only the plug-in's requests are counted.
inline FaultyCallResult call_with_faults(
    const orvel::Plugin &plugin, const DrovaneChallenge *challenge,
    const std::optional<std::string> &hyperparameters = std::nullopt, const Faults &options = {}) {
  namespace detail = faulty_host_detail;
  FaultyCallResult result;
  orvel::CallOptions answers;
  answers.on_report = options.on_report;
  answers.answer = [&](uint64_t number) -> DrovaneErrorValue {
    if (options.throw_at_report == number) throw std::runtime_error("the host's callback failed");
    for (uint64_t failing : options.fail_reports) {
      if (failing == number) {
        ++result.host_errors_made;
        return reinterpret_cast<DrovaneErrorValue>(
            new detail::HostError{&detail::kHostErrorOps, &result.host_errors_released});
      }
    }
    return 0;
  };
  const uint64_t capacity = hyperparameters ? hyperparameters->size() + options.extra_capacity : 0;
  const DrovaneHyperparameterText text = orvel::place_text(hyperparameters, capacity);
  if (options.fail_request != 0) orvel::host_heap::fail_request(options.fail_request);
  orvel::CallResult made = orvel::call_entry_point(plugin, challenge, text, answers);
  if (options.fail_request != 0) orvel::host_heap::fail_request(0);
  static_cast<orvel::CallResult &>(result) = std::move(made);
  return result;
}

}  // namespace orvel_test
