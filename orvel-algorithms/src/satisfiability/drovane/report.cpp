// Reporting a Solution through the host's save-solution callback.
#include "orvel-algorithms/src/satisfiability/drovane/phases.h"
#include "platform/error_value.h"

namespace orvel_algorithms::satisfiability::drovane {
namespace {

// Calls word 5 of the callback's operation table. The solver goes on whatever the callback
// answers: an error it returns belongs to the solver, which releases it at once.
void save(DrovaneSaveSolution save_solution, const DrovaneSolution &solution) {
  auto call =
      reinterpret_cast<DrovaneSaveSolutionCall>(save_solution.ops[DROVANE_SAVE_SOLUTION_CALL_WORD]);
  ::drovane::platform::release_error_value(call(save_solution.object, &solution));
}

// Releases a reported assignment when the report is over, also when the callback unwinds, so
// that the Solution goes before the rest of the state.
class ReleaseAfterReport {
 public:
  explicit ReleaseAfterReport(HeapVector<uint8_t> &assignment) : assignment_(assignment) {}
  ReleaseAfterReport(const ReleaseAfterReport &) = delete;
  ReleaseAfterReport &operator=(const ReleaseAfterReport &) = delete;
  ~ReleaseAfterReport() { assignment_.release(); }

 private:
  HeapVector<uint8_t> &assignment_;
};

}  // namespace

void report_assignment(HeapVector<uint8_t> &assignment, DrovaneSaveSolution save_solution) {
  ReleaseAfterReport release(assignment);
  save(save_solution, DrovaneSolution{assignment.size(), assignment.data(), assignment.size()});
}

void report_all_false(uint64_t variable_count, DrovaneSaveSolution save_solution) {
  HeapVector<uint8_t> all_false;
  all_false.assign_zeroed(variable_count);
  report_assignment(all_false, save_solution);
}

}  // namespace orvel_algorithms::satisfiability::drovane
