// The plug-in's two exported functions: entry_point solves one challenge inside a containment
// that turns every failure into an error value; help prints the module's help text.
#include <exception>
#include <optional>

#include "abi/plugin_abi.h"
#include "metering/host_allocator.h"
#include "orvel-algorithms/src/satisfiability/drovane/mod.h"
#include "platform/error_value.h"
#include "platform/failure.h"
#include "platform/json_reader.h"

namespace solver = orvel_algorithms::satisfiability::drovane;
using drovane::platform::Failure;
using drovane::platform::JsonObject;

namespace {

constexpr const char *kPanicMessage = "Panic occurred calling solve_challenge";

// Owns the host's text until it is released: on success right after parsing, on a failure while
// unwinding. A capacity of 0 means there is no storage to release.
class HandedOverText {
 public:
  explicit HandedOverText(DrovaneHyperparameterText *text) : text_(text) {}
  HandedOverText(const HandedOverText &) = delete;
  HandedOverText &operator=(const HandedOverText &) = delete;
  ~HandedOverText() { release(); }

  void release() {
    if (text_ == nullptr) return;
    DrovaneHyperparameterText *text = text_;
    text_ = nullptr;
    drovane::metering::release(text->bytes, text->capacity, 1);
  }

 private:
  DrovaneHyperparameterText *text_;
};

DrovaneErrorValue parse_and_solve(const DrovaneChallenge *challenge,
                                  DrovaneSaveSolution save_solution,
                                  DrovaneHyperparameterText *hyperparameters) {
  std::optional<JsonObject> map;
  if (hyperparameters != nullptr && hyperparameters->capacity != DROVANE_NO_TEXT_CAPACITY) {
    HandedOverText text(hyperparameters);
    map.emplace(
        drovane::platform::read_json_object(hyperparameters->bytes, hyperparameters->length));
    text.release();
  }
  DrovaneErrorValue result =
      solver::solve_challenge(challenge, save_solution, map ? &*map : nullptr);
  map.reset();
  return result;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) DrovaneErrorValue entry_point(
    const DrovaneChallenge *challenge, DrovaneSaveSolution save_solution,
    DrovaneHyperparameterText *hyperparameters) noexcept {
  try {
    return parse_and_solve(challenge, save_solution, hyperparameters);
  } catch (const Failure &) {
    // Raised by plug-in code, which wrote its report before unwinding.
  } catch (const std::exception &error) {
    drovane::platform::report_foreign_failure(error.what());
  } catch (...) {
    drovane::platform::report_foreign_failure("a foreign exception unwound into entry_point");
  }
  return drovane::platform::make_error_value(kPanicMessage);
}

// No containment here: a failure inside help ends the process (noexcept terminates it) instead of
// unwinding into the host.
extern "C" __attribute__((visibility("default"))) void help() noexcept { solver::help(); }
