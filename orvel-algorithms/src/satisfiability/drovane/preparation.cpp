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
    Clause &clause = copy.emplace_back_reserved();
    clause.reserve(source.size());
    const int32_t *literals = source.begin();
    if (source.size() == 3) {  // the common length, without a loop
      clause.push_back_reserved(literals[0]);
      clause.push_back_reserved(literals[1]);
      clause.push_back_reserved(literals[2]);
      continue;
    }
    for (uint64_t j = 0; j < source.size(); ++j) clause.push_back_reserved(literals[j]);
  }
}

// What stands after position i of a clause: the negation of C[i] (a tautology), else whether
// C[i] is repeated. One scan answers both; the negation is compared in 64 bits, so that the
// negation of the most negative literal (2^31) matches nothing.
enum class Later { nothing, repeat, negation };

__attribute__((always_inline)) inline Later look_after(const int32_t *literals, uint64_t i,
                                                       uint64_t length) {
  const int32_t literal = literals[i];
  const int64_t negation = -static_cast<int64_t>(literal);
  Later found = Later::nothing;
  for (uint64_t j = i + 1; j < length; ++j) {
    if (literals[j] == negation) return Later::negation;
    if (literals[j] == literal) found = Later::repeat;
  }
  return found;
}

// The unit fixes made so far. At most one of a variable's two flags is set, so a literal that
// its own flag does not satisfy is false exactly when the other flag is set. Until the first fix
// every flag is 0, and the flags are not read (they are scattered over two arrays of n bytes).
struct Fixes {
  uint64_t variable_count;
  uint8_t *fixed_true;
  uint8_t *fixed_false;
  bool any;
};

// The literals of clause C that stay, appended to `kept`; false when C is discarded (satisfied
// by a fix, or a tautology). A literal is first examined as C[i] here, so this is where an
// invalid literal fails (with the failure of a checked access); a literal behind the point
// where its clause is discarded is only compared, never examined. kLength is C's length when
// the caller knows it (the loops then unroll), else 0.
template <uint64_t kLength>
__attribute__((always_inline)) inline bool keep_literals(const int32_t *literals, uint64_t length,
                                                         const Fixes &fixes, Clause &kept,
                                                         bool &pass_unchanged) {
  assert(kLength == 0 || length == kLength);
  if (kLength != 0) length = kLength;
  for (uint64_t i = 0; i < length; ++i) {
    const int32_t literal = literals[i];
    const uint64_t v = variable_of(literal);
    if (v >= fixes.variable_count)
      HeapVector<uint8_t>::raise_out_of_bounds(v, fixes.variable_count);
    assert(fixes.fixed_true[v] == 0 || fixes.fixed_false[v] == 0);
    assert(fixes.any || (fixes.fixed_true[v] == 0 && fixes.fixed_false[v] == 0));
    const uint8_t *own = literal > 0 ? fixes.fixed_true : fixes.fixed_false;
    const uint8_t *other = literal > 0 ? fixes.fixed_false : fixes.fixed_true;
    if (fixes.any && own[v] != 0) return false;  // satisfied by a fix
    const Later later = look_after(literals, i, length);
    if (later == Later::negation) return false;  // a tautology
    if ((fixes.any && other[v] != 0) || later == Later::repeat) {
      pass_unchanged = false;  // false under a fix, or repeated (only the last occurrence stays)
    } else {
      kept.push_back_reserved(literal);
    }
  }
  return true;
}

enum class PassOutcome { unchanged, changed, contradiction };

// One pass over `pending` into `working`. A unit fix is visible at once to the clauses read
// after it; `any_fix` tells whether one has been made, in this pass or an earlier one.
PassOutcome run_pass(const ClauseList &pending, ClauseList &working, SolverState &state,
                     bool &any_fix) {
  Fixes fixes{state.fixed_true.size(), state.fixed_true.data(), state.fixed_false.data(), any_fix};
  working.reserve(pending.size());
  bool pass_unchanged = true;
  for (const Clause &clause : pending) {
    const int32_t *literals = clause.data();
    const uint64_t length = clause.size();
    Clause kept;
    kept.reserve(length);
    // Most clauses have three literals.
    const bool stays = length == 3
                           ? keep_literals<3>(literals, length, fixes, kept, pass_unchanged)
                           : keep_literals<0>(literals, length, fixes, kept, pass_unchanged);
    if (!stays) {
      pass_unchanged = false;
      continue;
    }
    if (kept.empty()) return PassOutcome::contradiction;
    if (kept.size() == 1) {
      const int32_t unit = kept[0];
      const uint64_t v = variable_of(unit);
      assert(fixes.fixed_true[v] == 0 && fixes.fixed_false[v] == 0);
      (unit > 0 ? fixes.fixed_true : fixes.fixed_false)[v] = 1;
      fixes.any = any_fix = true;
      pass_unchanged = false;
      continue;
    }
    working.push_back_reserved(std::move(kept));
  }
  return pass_unchanged ? PassOutcome::unchanged : PassOutcome::changed;
}

// The occurrence lists of both signs, found from a literal without a test of its sign: the
// list of +(v+1) or -(v+1) is entry v of the outer list chosen by the sign.
class ListsOfLiterals {
 public:
  explicit ListsOfLiterals(SolverState &state)
      : pos_(state.pos_occurrences.data()), neg_(state.neg_occurrences.data()) {}
  OccurrenceList &operator[](int32_t literal) const {
    return (literal > 0 ? pos_ : neg_)[variable_of(literal)];
  }

 private:
  OccurrenceList *pos_;
  OccurrenceList *neg_;
};

// How many literals ahead of its increment an occurrence count is fetched (a power of two;
// measured at 10^7 variables, where the counts are 80 MB).
constexpr uint64_t kCountsAhead = 128;

// The number of entries each list will hold, at its literal's slot; empty
// (no storage) when there is no clause, or when a count might not fit 32 bits (lists then grow
// as they fill).
HeapVector<uint32_t> count_occurrences(const ClauseList &working, uint64_t variable_count) {
  HeapVector<uint32_t> counts;
  // Nothing to count without clauses; and a list holds each clause at most once.
  if (working.empty() || working.size() > UINT32_MAX) return counts;
  counts.assign_zeroed(2 * variable_count);
  uint32_t *count = counts.data();
  if (counts.size() * sizeof(uint32_t) < kFetchCountsAheadFromBytes) {
    for (const Clause &clause : working)
      for (int32_t literal : clause) ++count[literal_slot(literal)];
    return counts;
  }
  // The counts lie scattered over 8 bytes per variable, and one after another each would wait
  // for its own miss: each is fetched kCountsAhead literals before its increment, so that many
  // misses are in flight at once. The ring holds the counts fetched and not yet raised, in
  // literal order; until it has filled, its places name a count of its own that nothing reads.
  uint32_t unused = 0;
  uint32_t *fetched[kCountsAhead];
  for (uint32_t *&entry : fetched) entry = &unused;
  uint64_t literals = 0;
  for (const Clause &clause : working) {
    for (int32_t literal : clause) {
      uint32_t *next = &count[literal_slot(literal)];
      __builtin_prefetch(next, 1);
      uint32_t *&entry = fetched[literals % kCountsAhead];
      ++*entry;
      entry = next;
      ++literals;
    }
  }
  for (uint64_t i = literals; i < literals + kCountsAhead; ++i) ++*fetched[i % kCountsAhead];
  return counts;
}

// Each list that a literal will be appended to first gets room for the average number of
// clauses per variable; lists of a sign a variable never shows get no storage at all. A list
// that will outgrow that room grows once, straight to the length it will have, right after it
// got the room, while its storage is the newest on the heap and can usually grow in place.
// Most lists do outgrow it (a list's mean length is half the occurrences of a variable, more
// than the clauses per variable), and growing them while they fill moved them one by one, in
// scattered order, at several times the cost of filling them. Lists of known length then fill
// without a test for room.
void build_occurrence_lists(SolverState &state, uint64_t variable_count) {
  const ClauseList &working = state.working_clauses;
  const uint64_t clause_count = working.size();
  state.pos_occurrences.reserve(variable_count);
  for (uint64_t v = 0; v < variable_count; ++v) state.pos_occurrences.emplace_back_reserved();
  state.neg_occurrences.reserve(variable_count);
  for (uint64_t v = 0; v < variable_count; ++v) state.neg_occurrences.emplace_back_reserved();
  const ListsOfLiterals lists(state);

  // A working clause names valid variables, so n >= 1 whenever there is one to divide for.
  const uint64_t first_room = clause_count == 0 ? 0 : clause_count / variable_count + 1;
  const HeapVector<uint32_t> lengths = count_occurrences(working, variable_count);
  if (lengths.has_storage()) {
    // With the lengths known, the lists that receive room are exactly those of a length above
    // 0, and each gets the same two reservations whichever comes first: the room is handed
    // out list by list instead of at each list's first literal, which saves a test per
    // literal. The heap sees the same requests, in another order.
    for (uint64_t v = 0; v < variable_count; ++v) {
      const uint32_t pos_length = lengths[2 * v];
      const uint32_t neg_length = lengths[2 * v + 1];
      if (pos_length != 0) {
        state.pos_occurrences[v].reserve(first_room);
        state.pos_occurrences[v].reserve(pos_length);
      }
      if (neg_length != 0) {
        state.neg_occurrences[v].reserve(first_room);
        state.neg_occurrences[v].reserve(neg_length);
      }
    }
    // Unlike the counts, the fill is not fetched ahead: it touches two scattered lines per
    // literal (the list's header, then the entry's place), and at 10^7 variables it already
    // runs at the rate at which this machine serves scattered loads, with or without the
    // header and the place fetched some literals ahead (measured).
    for (uint64_t c = 0; c < clause_count; ++c)
      for (int32_t literal : working[c]) lists[literal].push_back_reserved(c);
  } else {
    for (const Clause &clause : working) {
      for (int32_t literal : clause) {
        OccurrenceList &list = lists[literal];
        if (!list.has_storage()) list.reserve(first_room);
      }
    }
    for (uint64_t c = 0; c < clause_count; ++c)
      for (int32_t literal : working[c]) lists[literal].push_back(c);
  }
}

}  // namespace

bool prepare_clauses(const ChallengeView &challenge, SolverState &state) {
  const uint64_t variable_count = challenge.variable_count();
  state.fixed_true.assign_zeroed(variable_count);
  state.fixed_false.assign_zeroed(variable_count);
  copy_clauses(challenge, state.pending_clauses);

  bool any_fix = false;
  for (;;) {
    const PassOutcome outcome =
        run_pass(state.pending_clauses, state.working_clauses, state, any_fix);
    if (outcome == PassOutcome::contradiction) return false;
    if (outcome == PassOutcome::unchanged) break;
    // The written list is read by the next pass; the list it read is released first.
    state.pending_clauses = std::move(state.working_clauses);
  }

  build_occurrence_lists(state, variable_count);
  return true;
}

}  // namespace orvel_algorithms::satisfiability::drovane
