// The reference model: each phase as a direct transcription of its steps, with standard
// containers, exact (64-bit) true counts, its own copy of the random stream, and no attempt at
// speed.
#include "tests/solver/reference_model.h"

#include <cmath>
#include <cstdlib>

namespace drovane_test {
namespace {

// Simulates a randomised local search for satisfying assignments, slowly and plainly, so its
// results can serve as a reference. run_model seeds the generator, simplifies the clauses, draws a
// first assignment, derives the search limits and then flips variables until no clause is
// unsatisfied or the flip limit is reached. The phases share the Model's clause lists, true counts
// and list of unsatisfied clauses, each relying on what the one before it built. They also share
// one random stream, so an extra or missing draw changes everything after it.
constexpr uint64_t kNone = ~0ULL;

// Thrown for a variable out of range, a formula with no variables or an invalid probability.
// run_model catches it and records it as a flag in the result.
struct Failed {};

// xoshiro256++ seeded through the PCG32 output function, as the solver seeds its stream.
class Xoshiro {
 public:
  explicit Xoshiro(uint64_t x) {
    uint8_t bytes[32];
    uint64_t st = x;
    for (int k = 0; k < 8; ++k) {
      // The state is advanced before the output is taken, and the arithmetic wraps modulo 2^64 by
      // design.
      st = st * 6364136223846793005ULL + 11634580027462260723ULL;
      uint32_t xs = static_cast<uint32_t>(((st >> 18) ^ st) >> 27);
      uint32_t rot = static_cast<uint32_t>(st >> 59);
      // A rotation by 0 needs its own case, because xs << 32 is undefined for a 32-bit value.
      uint32_t out = rot == 0 ? xs : (xs >> rot) | (xs << (32 - rot));
      for (int b = 0; b < 4; ++b) bytes[4 * k + b] = static_cast<uint8_t>(out >> (8 * b));
    }
    bool zero = true;
    for (int i = 0; i < 4; ++i) {
      s_[i] = 0;
      // Regroups the bytes little-endian: word 0 takes the first 32-bit output as its low half and
      // the second as its high half.
      for (int b = 0; b < 8; ++b) s_[i] |= static_cast<uint64_t>(bytes[8 * i + b]) << (8 * b);
      zero = zero && s_[i] == 0;
    }
    // xoshiro256++ cannot leave the all-zero state, so fixed non-zero words replace it.
    if (zero) {
      s_[0] = 0xe220a8397b1dcdafULL;
      s_[1] = 0x6e789e6aa1b965f4ULL;
      s_[2] = 0x06c45d188009454fULL;
      s_[3] = 0xf88bb8a8724c81ecULL;
    }
  }
  uint64_t next() {
    // The result is taken from the old state, before the updates below. Their order matters, as
    // later lines read words that earlier ones changed.
    uint64_t sum = s_[0] + s_[3];
    uint64_t result = ((sum << 23) | (sum >> 41)) + s_[0];
    uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = (s_[3] << 45) | (s_[3] >> 19);
    return result;
  }

 private:
  uint64_t s_[4];
};

uint64_t to_u64_saturating(double x) {
  // NaN and out-of-range values are settled before the cast, because converting them to an integer
  // is undefined.
  if (std::isnan(x) || x <= 0.0) return 0;
  if (x >= 18446744073709551616.0) return ~0ULL;
  return static_cast<uint64_t>(x);
}

// Takes a value already drawn instead of drawing one, which lets the search base several decisions
// on one draw.
bool chance(uint64_t v, double q) { return v < to_u64_saturating(q * 18446744073709551616.0); }

bool bernoulli(Xoshiro &rng, double p) {
  if (p == 1.0) return true;
  // Written as a negated range so that NaN, which fails both comparisons, is refused too. It
  // precedes the draw, so a refused probability costs nothing from the stream.
  if (!(p >= 0.0 && p < 1.0)) throw Failed{};
  return rng.next() < static_cast<uint64_t>(p * 18446744073709551616.0);
}

uint64_t var_of(int32_t l) {
  // Widened first, since the smallest int32_t has no positive counterpart in 32 bits. Literal -3
  // gives index 2; literal 0 wraps to the largest value and so fails the range check in prepare.
  return static_cast<uint64_t>(std::llabs(static_cast<int64_t>(l))) - 1;
}

struct Model {
  uint64_t n;
  std::vector<uint8_t> fixed_true, fixed_false;
  std::vector<std::vector<int32_t>> clauses;  // working clauses
  std::vector<std::vector<uint64_t>> pos, neg;
  std::vector<uint8_t> assignment;
  std::vector<uint64_t> true_count;
  // unsat lists the unsatisfied clauses, and unsat_pos[c] is the place of clause c in it, or
  // kNone. Both must change together.
  std::vector<uint64_t> unsat, unsat_pos;

  bool literal_true(int32_t l) const { return (assignment[var_of(l)] == 1) == (l > 0); }

  // Returns false on a contradiction.
  bool prepare(const std::vector<std::vector<int32_t>> &given) {
    fixed_true.assign(n, 0);
    fixed_false.assign(n, 0);
    std::vector<std::vector<int32_t>> pending = given;
    // Passes repeat until one changes nothing. A pass that does change something drops a literal
    // or a clause, so the loop ends.
    for (;;) {
      std::vector<std::vector<int32_t>> written;
      bool unchanged = true;
      for (const auto &c : pending) {
        std::vector<int32_t> kept;
        bool discard = false;
        for (size_t i = 0; i < c.size(); ++i) {
          int32_t l = c[i];
          uint64_t v = var_of(l);
          if (v >= n) throw Failed{};
          if ((l > 0 && fixed_true[v]) || (l < 0 && fixed_false[v])) {
            discard = true;
            break;
          }
          bool negation_later = false, repeat_later = false;
          // Looks only at later literals, so of 5 5 -2 the first 5 is dropped and the second kept.
          // In -5 5 5 the first literal already meets its negation and the clause is discarded.
          for (size_t j = i + 1; j < c.size(); ++j) {
            if (static_cast<int64_t>(c[j]) == -static_cast<int64_t>(l)) negation_later = true;
            if (c[j] == l) repeat_later = true;
          }
          if (negation_later) {
            discard = true;
            break;
          }
          if (fixed_true[v] || fixed_false[v] || repeat_later) {
            unchanged = false;  // a false literal, or an earlier copy of a repeated one
            continue;
          }
          kept.push_back(l);
        }
        if (discard) {
          unchanged = false;
          continue;
        }
        if (kept.empty()) return false;
        // The variable is fixed at once and affects the rest of this pass; clauses already written
        // see it in the next. With the clauses 1 and -1, the first fixes the variable true, the
        // second loses its only literal, and the empty clause reports a contradiction.
        if (kept.size() == 1) {
          (kept[0] > 0 ? fixed_true : fixed_false)[var_of(kept[0])] = 1;
          unchanged = false;
          continue;
        }
        written.push_back(kept);
      }
      if (unchanged) {
        clauses = written;
        break;
      }
      pending = written;
    }
    pos.assign(n, {});
    neg.assign(n, {});
    // Built only from the final clauses. Repeats and opposite pairs are gone, so a clause stands
    // at most once in the lists of a variable.
    for (uint64_t c = 0; c < clauses.size(); ++c)
      for (int32_t l : clauses[c]) (l > 0 ? pos : neg)[var_of(l)].push_back(c);
    return true;
  }

  void initial_assignment(uint64_t clause_count, Xoshiro &rng, uint64_t *density_out) {
    if (n == 0) throw Failed{};
    // Whole-number division on the count of the given clauses, not the simplified ones: 4267
    // clauses over 1000 variables give 426. Then a is 0.026, b is 1 because the logarithm is
    // negative, and t is 1.306.
    uint64_t density_percent = clause_count * 100 / n;
    *density_out = density_percent;
    double size_ratio = static_cast<double>(n) / 100000.0;
    double a = (static_cast<double>(density_percent) - 400.0) * 0.001;
    double ln = std::log(size_ratio);
    double b = (ln > 0.0 ? ln : 0.0) + 1.0;
    double t = b * a + 1.28;
    assignment.assign(n, 0);
    for (uint64_t v = 0; v < n; ++v) {
      uint64_t pc = pos[v].size(), nc = neg[v].size(), pl = 0, nl = 0;
      for (uint64_t c : pos[v]) pl += clauses[c].size();
      for (uint64_t c : neg[v]) nl += clauses[c].size();
      double score;
      if (nc == 0) {
        score = t + 1.0;
      } else {
        double r = static_cast<double>(pc) / static_cast<double>(nc);
        double s = nl == 0 ? r : static_cast<double>(pl) / static_cast<double>(nl);
        double x = 0.7 * r;
        double y = 0.3 * s;
        score = x + y;
      }
      // The variable stays 0 and no draw is made. With as many positive as negative occurrences in
      // clauses of equal length the score is about 1, below the 1.306 of the example above.
      if (score <= t) continue;
      double p;
      if (pc + nc == 0) {
        p = 0.5;
      } else {
        double x = 0.7 * (static_cast<double>(pc) / static_cast<double>(pc + nc));
        uint64_t total = pl + nl;
        double y = 0.3 * (static_cast<double>(pl) / static_cast<double>(total < 1 ? 1 : total));
        p = x + y;
      }
      // A variable that occurs only positively gets 0.7 + 0.3, which rounds to exactly 1.0, so it
      // becomes 1 without a draw.
      assignment[v] = bernoulli(rng, p) ? 1 : 0;
    }
    // Applied after the draws. A fixed variable occurs in no remaining clause, so it has already
    // used a draw at 0.5, and that draw must stay to keep the stream aligned.
    for (uint64_t v = 0; v < n; ++v) {
      if (fixed_true[v]) assignment[v] = 1;
      if (fixed_false[v]) assignment[v] = 0;
    }
    true_count.assign(clauses.size(), 0);
    unsat_pos.assign(clauses.size(), kNone);
    for (uint64_t c = 0; c < clauses.size(); ++c) {
      for (int32_t l : clauses[c]) true_count[c] += literal_true(l) ? 1 : 0;
      if (true_count[c] == 0) {
        unsat_pos[c] = unsat.size();
        unsat.push_back(c);
      }
    }
  }

  // The clauses in which the variable's literal is true at present. It depends on the assignment,
  // so flip may change that only after both lists have been walked.
  const std::vector<uint64_t> &supporting(uint64_t v) const {
    return assignment[v] ? pos[v] : neg[v];
  }
  const std::vector<uint64_t> &opposing(uint64_t v) const {
    return assignment[v] ? neg[v] : pos[v];
  }

  // Counts the clauses that flipping v would leave unsatisfied: those where its literal is the
  // only true one.
  uint64_t break_count(uint64_t v) const {
    uint64_t count = 0;
    for (uint64_t d : supporting(v)) count += true_count[d] == 1;
    return count;
  }

  void flip(uint64_t v) {
    uint8_t old = assignment[v];
    for (uint64_t d : opposing(v)) {
      if (true_count[d] == 0) {
        uint64_t p = unsat_pos[d];
        unsat_pos[d] = kNone;
        // The last entry fills the gap, so [4, 7, 9] without 4 becomes [9, 7]. The search picks by
        // position, so this order is part of the result. If the removed entry was the last,
        // nothing moves.
        uint64_t e = unsat.back();
        unsat.pop_back();
        if (p < unsat.size()) {
          unsat[p] = e;
          unsat_pos[e] = p;
        }
      }
      true_count[d] += 1;
    }
    // Newly broken clauses are appended after the repaired ones were removed; swapping the two
    // loops would change the order of the list.
    for (uint64_t d : supporting(v)) {
      true_count[d] -= 1;
      if (true_count[d] == 0) {
        unsat_pos[d] = unsat.size();
        unsat.push_back(d);
      }
    }
    assignment[v] = 1 - old;
  }

  void search(uint64_t max_flips, uint64_t k, double walk_probability, Xoshiro &rng,
              ModelRun &run) {
    uint64_t flips = 0;
    for (;;) {
      // The only draw of a step. Clause, literal and walk decision all derive from this value. The
      // remainder below needs a non-empty list, which the caller checks at entry and the loop's
      // end checks afterwards.
      uint64_t r = rng.next();
      uint64_t U = unsat.size();
      uint64_t c;
      if (chance(r, 0.7) || U <= k) {
        c = unsat[r % U];
      } else {
        ++run.sampled_steps;
        // More than k clauses remain here, so the step is at least 1 and the last index stays
        // inside the list. With U = 25 and k = 10 the step is 2, the start 0 or 1, and the highest
        // index 19.
        uint64_t step = U / k;
        uint64_t start = r % step;
        c = unsat[start];
        for (uint64_t i = 1; i < k; ++i) {
          uint64_t candidate = unsat[start + i * step];
          if (clauses[candidate].size() < clauses[c].size()) c = candidate;
        }
      }
      std::vector<int32_t> &lits = clauses[c];
      uint64_t j = r % lits.size();
      // Changes the stored clause itself, so the new order also affects later visits to it. The
      // scans below then start from the literal picked by the draw.
      std::swap(lits[0], lits[j]);
      uint64_t chosen = kNone;
      for (int32_t l : lits) {
        uint64_t v = var_of(l);
        bool free = true;
        for (uint64_t d : supporting(v)) {
          // A variable is free when no clause depends on it alone. The first such literal wins, so
          // literal order decides.
          if (true_count[d] == 1) {
            free = false;
            break;
          }
        }
        if (free) {
          chosen = v;
          ++run.free_steps;
          break;
        }
      }
      if (chosen == kNone) {
        if (chance(r, walk_probability)) {
          chosen = var_of(lits[0]);
          ++run.walk_steps;
        } else {
          ++run.greedy_steps;
          uint64_t best = ~0ULL;
          chosen = var_of(lits[0]);
          for (int32_t l : lits) {
            uint64_t count = break_count(var_of(l));
            // Strictly smaller, so the earliest literal wins a tie.
            if (count < best) {
              best = count;
              chosen = var_of(l);
            }
          }
        }
      }
      flip(chosen);
      ++flips;
      // Tested before the list is checked, so a solution found on the last permitted flip still
      // ends with flips equal to max_flips.
      if (flips == max_flips) break;
      if (unsat.empty()) break;
    }
    run.flips = flips;
  }
};

}  // namespace

ModelRun run_model(const std::array<uint8_t, 32> &seed, uint64_t variable_count,
                   const std::vector<std::vector<int32_t>> &clauses) {
  ModelRun run;
  // The all-zero assignment is reported before anything can fail, so even a failed or
  // contradictory run has one report.
  run.reports.push_back(std::vector<uint8_t>(variable_count, 0));
  try {
    uint64_t x = 0;
    // Only the first eight bytes of the seed, read little-endian, reach the generator.
    for (int b = 0; b < 8; ++b) x |= static_cast<uint64_t>(seed[b]) << (8 * b);
    Xoshiro rng(x);
    Model model{variable_count, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    if (!model.prepare(clauses)) {
      run.contradiction = true;
      return run;
    }
    uint64_t density_percent = 0;
    model.initial_assignment(clauses.size(), rng, &density_percent);

    double n = static_cast<double>(variable_count);
    double density = static_cast<double>(density_percent);
    double c = std::sqrt(n) * ((density * 20.0) + 1000.0);
    double quotient = (10000000000.0 - c) / (((density * 0.5) + 100.0) * 0.8);
    // For 1000 variables and density 426 this gives about 39.9 million flips. For very large
    // inputs the numerator turns negative, the limit becomes 0, and the run ends without a search.
    run.max_flips = to_u64_saturating(quotient);
    if (run.max_flips == 0) return run;
    double s = (std::log(n / 40000.0) + 1.0) * 5.0;
    s = std::isnan(s) ? 10.0 : (s < 10.0 ? s : 10.0);
    // Keeps k between 2 and 10. At 40000 variables the formula gives 5; at 1000 it is negative and
    // is raised to 2.
    s = s > 2.0 ? s : 2.0;
    uint64_t k = static_cast<uint64_t>(s);
    double ratio = n / 100000.0;
    // Grows from 0.52 to a ceiling of 0.54, reached at 20000 variables; 1000 variables give 0.521.
    double walk = (ratio < 0.2 ? ratio : 0.2) * 0.1 + 0.52;

    if (!model.unsat.empty()) model.search(run.max_flips, k, walk, rng, run);
    // If the first assignment satisfied everything, the search is skipped, flips is still 0, and
    // that assignment is reported here.
    if (run.flips < run.max_flips) run.reports.push_back(model.assignment);
  } catch (const Failed &) {
    run.failed = true;
  }
  return run;
}

}  // namespace drovane_test
