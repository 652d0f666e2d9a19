// Clause preparation: a working copy of the challenge's clauses, simplified to a fixpoint under
// the unit fixes it discovers, and the per-variable occurrence lists that the search walks.
#include "orvel-algorithms/src/satisfiability/drovane/phases.h"

namespace orvel_algorithms::satisfiability::drovane {
namespace {

using ::orvel_challenges::satisfiability::ClauseView;

// The copy keeps every clause and every literal in order, each list with exactly its length.
void copy_clauses(const ChallengeView &challenge, ClauseList &copy) {
  const uint64_t clause_count = challenge.clause_count();
  copy.reserve(clause_count);
  for (uint64_t i = 0; i < clause_count; ++i) {
    ClauseView source = challenge.clause(i);
    Clause &clause = copy.emplace_back();
    clause.reserve(source.size());
    for (int32_t literal : source) clause.push_back_reserved(literal);
  }
}

// Whether `wanted` stands after position i. The comparison is made in 64 bits, so that the
// negation of the most negative literal (2^31) matches nothing.
bool occurs_after(const Clause &clause, uint64_t i, int64_t wanted) {
  for (uint64_t j = i + 1; j < clause.size(); ++j)
    if (clause[j] == wanted) return true;
  return false;
}

enum class PassOutcome { unchanged, changed, contradiction };

// One pass over `pending` into `working`. A unit fix is visible at once to the clauses read
// after it. A literal is first examined as C[i] here, so this is where an invalid literal
// fails (through the checked access); a literal behind the point where its clause is
// discarded is only compared, never examined.
PassOutcome run_pass(const ClauseList &pending, ClauseList &working, SolverState &state) {
  HeapVector<uint8_t> &fixed_true = state.fixed_true;
  HeapVector<uint8_t> &fixed_false = state.fixed_false;
  working.reserve(pending.size());
  bool pass_unchanged = true;
  for (const Clause &clause : pending) {
    Clause kept;
    kept.reserve(clause.size());
    bool discarded = false;
    for (uint64_t i = 0; i < clause.size() && !discarded; ++i) {
      const int32_t literal = clause[i];
      const uint64_t v = variable_of(literal);
      const bool satisfied = literal > 0 ? fixed_true.at(v) != 0 : fixed_false.at(v) != 0;
      if (satisfied || occurs_after(clause, i, -static_cast<int64_t>(literal))) {
        discarded = true;  // satisfied by a fix, or a tautology
      } else if (fixed_true[v] != 0 || fixed_false[v] != 0) {
        pass_unchanged = false;  // false under a fix
      } else if (occurs_after(clause, i, literal)) {
        pass_unchanged = false;  // repeated: only the last occurrence is kept
      } else {
        kept.push_back_reserved(literal);
      }
    }
    if (discarded) {
      pass_unchanged = false;
      continue;
    }
    if (kept.empty()) return PassOutcome::contradiction;
    if (kept.size() == 1) {
      const int32_t unit = kept[0];
      const uint64_t v = variable_of(unit);
      assert(fixed_true[v] == 0 && fixed_false[v] == 0);
      (unit > 0 ? fixed_true : fixed_false)[v] = 1;
      pass_unchanged = false;
      continue;
    }
    assert(working.size() < working.capacity());
    working.push_back(std::move(kept));
  }
  return pass_unchanged ? PassOutcome::unchanged : PassOutcome::changed;
}

// Clauses ahead of the one being entered whose lists are fetched in advance. Both passes below
// touch one list per literal, scattered over all the variables' lists; fetching the lists of
// clauses a little ahead lets those cache misses overlap. A prefetch changes nothing else.
constexpr uint64_t kListsAhead = 16;

OccurrenceList &list_of(SolverState &state, int32_t literal) {
  return (literal > 0 ? state.pos_occurrences : state.neg_occurrences)[variable_of(literal)];
}

// A list's description may straddle two cache lines; both are fetched.
void prefetch_lists_of(SolverState &state, uint64_t c) {
  if (c >= state.working_clauses.size()) return;
  for (int32_t literal : state.working_clauses[c]) {
    const char *description = reinterpret_cast<const char *>(&list_of(state, literal));
    __builtin_prefetch(description);
    __builtin_prefetch(description + sizeof(OccurrenceList) - 1);
  }
}

// Where the next clause index goes in each of a clause's lists.
void prefetch_list_ends_of(SolverState &state, uint64_t c) {
  if (c >= state.working_clauses.size()) return;
  for (int32_t literal : state.working_clauses[c]) {
    OccurrenceList &list = list_of(state, literal);
    __builtin_prefetch(list.data() + list.size(), 1);
  }
}

// The number of entries each list will hold, at its literal's slot; empty
// (no storage) when there is no clause, or when a count might not fit 32 bits (lists then grow
// as they fill).
HeapVector<uint32_t> count_occurrences(const ClauseList &working, uint64_t variable_count) {
  HeapVector<uint32_t> counts;
  // Nothing to count without clauses; and a list holds each clause at most once.
  if (working.empty() || working.size() > UINT32_MAX) return counts;
  counts.assign_zeroed(2 * variable_count);
  for (const Clause &clause : working)
    for (int32_t literal : clause) ++counts[literal_slot(literal)];
  return counts;
}

// Each list that a literal will be appended to first gets room for the average number of
// clauses per variable; lists of a sign a variable never shows get no storage at all. A list
// that will outgrow that room grows once, straight to the length it will have, right after it
// got the room, while its storage is the newest on the heap and can usually grow in place.
// Most lists do outgrow it (a list's mean length is half the occurrences of a variable, more
// than the clauses per variable), and growing them while they fill moved them one by one, in
// scattered order, at several times the cost of filling them.
void build_occurrence_lists(SolverState &state, uint64_t variable_count) {
  const ClauseList &working = state.working_clauses;
  const uint64_t clause_count = working.size();
  state.pos_occurrences.reserve(variable_count);
  for (uint64_t v = 0; v < variable_count; ++v) state.pos_occurrences.emplace_back();
  state.neg_occurrences.reserve(variable_count);
  for (uint64_t v = 0; v < variable_count; ++v) state.neg_occurrences.emplace_back();

  // A working clause names valid variables, so n >= 1 whenever there is one to divide for.
  const uint64_t first_room = clause_count == 0 ? 0 : clause_count / variable_count + 1;
  {
    const HeapVector<uint32_t> lengths = count_occurrences(working, variable_count);
    for (uint64_t c = 0; c < clause_count; ++c) {
      prefetch_lists_of(state, c + kListsAhead);
      for (int32_t literal : working[c]) {
        OccurrenceList &list = list_of(state, literal);
        if (list.has_storage()) continue;
        list.reserve(first_room);
        if (lengths.has_storage())
          list.reserve(lengths[literal_slot(literal)]);
      }
    }
  }
  for (uint64_t c = 0; c < clause_count; ++c) {
    prefetch_lists_of(state, c + 2 * kListsAhead);
    prefetch_list_ends_of(state, c + kListsAhead);
    for (int32_t literal : working[c]) list_of(state, literal).push_back(c);
  }
}

}  // namespace

bool prepare_clauses(const ChallengeView &challenge, SolverState &state) {
  const uint64_t variable_count = challenge.variable_count();
  state.fixed_true.assign_zeroed(variable_count);
  state.fixed_false.assign_zeroed(variable_count);
  copy_clauses(challenge, state.pending_clauses);

  for (;;) {
    const PassOutcome outcome = run_pass(state.pending_clauses, state.working_clauses, state);
    if (outcome == PassOutcome::contradiction) return false;
    if (outcome == PassOutcome::unchanged) break;
    // The written list is read by the next pass; the list it read is released first.
    state.pending_clauses = std::move(state.working_clauses);
  }

  build_occurrence_lists(state, variable_count);
  return true;
}

}  // namespace orvel_algorithms::satisfiability::drovane
