// Exact charges of the metering pass along chosen paths of the small functions in
// charged_paths.ll, which the build meters with opt. This file stands in for the runtime: it
// owns the thread's pending counters and records every settlement and every observation.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <vector>

#include "tests/metering/reference_charges.h"

using drovane::testing::Charge;
using drovane::testing::path_charge;

extern "C" {
// The initial-exec model reaches these two variables at a fixed offset from the thread pointer,
// without calling a resolver.
__thread int64_t __thread_local_fuel_used __attribute__((tls_model("initial-exec"))) = 0;
__thread uint64_t __thread_local_runtime_signature __attribute__((tls_model("initial-exec"))) = 0;
}

namespace {

// Plain globals shared by the callbacks and the tests, so every test has to start from cleared
// vectors.
std::vector<Charge> settlements;   // pending counters at each __commit_tls, which clears them
std::vector<Charge> observations;  // pending counters at each call of observe()

// The braces fill Charge in order: fuel first, then signature.
Charge pending() { return {__thread_local_fuel_used, __thread_local_runtime_signature}; }

}  // namespace

extern "C" {
// The pair is recorded before it is cleared; the other way round every settlement would read as
// zero.
void __commit_tls() {
  settlements.push_back(pending());
  __thread_local_fuel_used = 0;
  __thread_local_runtime_signature = 0;
}
// Leaves the counters alone, so successive observations within one call accumulate.
void observe() { observations.push_back(pending()); }
// With `yes` false it simply returns; otherwise the exception unwinds through its metered callers,
// which then never reach their settlement.
void maybe_throw(bool yes) {
  if (yes) throw std::runtime_error("thrown through metered frames");
}

// The metered functions of charged_paths.ll.
int64_t diamond(bool c);
int64_t parity_loop(int64_t n);
int32_t dispatch(int32_t k);
void observed_loop(int64_t n);
int64_t guarded(bool do_throw);
// Calls guarded between its two charged blocks, so the callee's return splits its charge in two.
int64_t outer(bool do_throw);
// Gives the index of the key, or -1 when it is not among the first `count` values.
int64_t find(const int64_t *values, int64_t count, int64_t key);
int64_t count_below(const int64_t *begin, const int64_t *end, int64_t limit);
int64_t countdown(int64_t n);
int64_t nested(int64_t rows, int64_t cols);
int64_t tally(const uint8_t *flags, int64_t n);
// Gives `stop` as soon as a running sum meets it, else the final sum.
int64_t rounds(const int64_t *values, int64_t rows, int64_t stop);
int64_t weyl_odd(uint64_t h, int64_t n);
int64_t weyl_even(uint64_t h, int64_t n);
int64_t stride_even_negative(uint64_t h, int64_t n);
int64_t stride_odd(uint64_t h, int64_t n);
int64_t stride_records(void *p, int64_t n);
int64_t weyl_pointer(void *p, int64_t n);
int64_t stride_pages(uint64_t h, int64_t n);
int64_t weyl_rounds(uint64_t h, int64_t rows);
}

namespace {

// Block costs by position, as commented in charged_paths.ll.
constexpr int64_t kDiamond[] = {2, 2, 3, 2, 1};
constexpr int64_t kParityLoop[] = {1, 2, 3, 1, 2, 3, 1};
constexpr int64_t kDispatch[] = {1, 1, 2, 1, 1, 2};
constexpr int64_t kObservedLoop[] = {3, 4, 3};
// Position 0 is the entry, 1 the side that returns and 2 the side that throws.
constexpr int64_t kGuarded[] = {2, 2, 3};
constexpr int64_t kOuter[] = {3, 1};
constexpr int64_t kFind[] = {2, 4, 3, 1};
constexpr int64_t kCountBelow[] = {2, 7, 1};
constexpr int64_t kCountdown[] = {1, 3, 1};
constexpr int64_t kNested[] = {1, 1, 4, 3, 1};
constexpr int64_t kTally[] = {1, 4, 2, 2, 4, 1};
constexpr int64_t kRounds[] = {1, 5, 5, 1, 3, 3, 4, 1};
constexpr int64_t kWeyl[] = {3, 5, 1};       // weyl_*: a loop tested at its end
constexpr int64_t kStride[] = {3, 2, 3, 1};  // stride_*: a loop tested at its top
constexpr int64_t kWeylRounds[] = {1, 3, 5, 3, 1};

// N comes from the array, so the block count cannot disagree with the table. Path entries are
// positions in `costs`: {0, 1, 3} of kDiamond names blocks costing 2, 2 and 2. `function` must be
// the exact symbol name, because block constants depend on name and position.
template <size_t N>
Charge charge(const char *function, const int64_t (&costs)[N],
              std::initializer_list<unsigned> path) {
  return path_charge(function, costs, N, path);
}

// Clears the records and the counters before each test, since all of them outlive a test in the
// same process.
class ChargedPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    settlements.clear();
    observations.clear();
    __thread_local_fuel_used = 0;
    __thread_local_runtime_signature = 0;
  }
};

// Both paths share the entry 0 and the join 3 and differ in the middle block, which costs 2 on the
// true side and 3 on the false side.
TEST_F(ChargedPaths, EachSideOfADiamondChargesItsOwnBlocks) {
  EXPECT_EQ(diamond(true), 4);
  EXPECT_EQ(settlements, std::vector<Charge>{charge("diamond", kDiamond, {0, 1, 3})});
  settlements.clear();
  EXPECT_EQ(diamond(false), 13);
  EXPECT_EQ(settlements, std::vector<Charge>{charge("diamond", kDiamond, {0, 2, 3})});
  // Diamond makes no call to observe.
  EXPECT_TRUE(observations.empty());
  EXPECT_EQ(pending(), Charge{}) << "a return leaves nothing pending";
}

// Each trip passes the test block 1, then 2, then 3 for an odd or 4 for an even index, then 5; a
// last pass through 1 leads to the exit 6. For n = 2 the path is 0,1,2,4,5,1,2,3,5,1,6 and the sum
// is 1; for n = 0 it is just 0,1,6.
TEST_F(ChargedPaths, ALoopChargesEveryIterationAndSettlesOnceAtTheReturn) {
  for (int64_t n : {0, 1, 2, 5, 8}) {
    settlements.clear();
    std::vector<unsigned> path{0};
    int64_t sum = 0;
    for (int64_t i = 0; i < n; ++i) {
      path.insert(path.end(), {1, 2, i % 2 ? 3u : 4u, 5});
      sum += i % 2 ? i : 2 * i;
    }
    path.insert(path.end(), {1, 6});
    EXPECT_EQ(parity_loop(n), sum);
    // Must be an ASSERT, as the next line indexes the first settlement.
    ASSERT_EQ(settlements.size(), 1u) << n;
    EXPECT_EQ(settlements[0], path_charge("parity_loop", kParityLoop, 7, path)) << n;
  }
}

// Keys 1 and 4 share a destination, as do 2 and 3 even though their results differ (12 and 13); 0
// and 7 match no case. Blocks 1 and 3 both cost 1, so cost alone does not separate those two
// routes.
TEST_F(ChargedPaths, SwitchCasesSharingADestinationChargeTheSame) {
  struct Case {
    int32_t k, result;
    unsigned via;
  } cases[] = {{1, 1, 1}, {4, 1, 1}, {2, 12, 2}, {3, 13, 2}, {0, 0, 3}, {7, 0, 3}};
  for (const Case &c : cases) {
    settlements.clear();
    EXPECT_EQ(dispatch(c.k), c.result);
    EXPECT_EQ(settlements, std::vector<Charge>{charge("dispatch", kDispatch, {0, c.via, 4})})
        << "k=" << c.k;
  }
}

// A hit leaves from block 1, an exhausted search from block 2, and both end in block 3. Key 21 at
// index 3 gives 0,1,2,1,2,1,2,1,3, while a count of 0 goes straight from 0 to 3. In the last case
// 13 lies just past the two values searched and must not be found.
TEST_F(ChargedPaths, EachExitOfASearchLoopChargesItsPath) {
  const int64_t values[] = {5, 8, 13, 21};
  struct Case {
    int64_t count, key, result;
  } cases[] = {{0, 5, -1}, {4, 5, 0}, {4, 21, 3}, {4, 99, -1}, {2, 13, -1}};
  for (const Case &c : cases) {
    settlements.clear();
    EXPECT_EQ(find(values, c.count, c.key), c.result);
    std::vector<unsigned> path{0};
    for (int64_t i = 0; i < c.count; ++i) {
      path.push_back(1);
      if (values[i] == c.key) break;
      path.push_back(2);
    }
    path.push_back(3);
    EXPECT_EQ(settlements, std::vector<Charge>{path_charge("find", kFind, 4, path)})
        << "count " << c.count << " key " << c.key;
  }
}

// One-block loops whose trips are counted at their exits: every number of trips, both parities
// (the signature folds the loop's constant only for an odd number).
TEST_F(ChargedPaths, CountedLoopsChargeEveryTripAtTheirExits) {
  const int64_t values[] = {4, 9, 1, 7, 0, 3, 8};
  for (int64_t length = 0; length <= 7; ++length) {
    // The limit changes the result but not the path: 5 counts only some of the values and 100
    // counts them all, yet the charge depends on the length alone.
    for (int64_t limit : {5, 100}) {
      settlements.clear();
      std::vector<unsigned> path{0};
      int64_t expected = 0;
      for (int64_t i = 0; i < length; ++i) {
        path.push_back(1);
        expected += values[i] < limit;
      }
      path.push_back(2);
      EXPECT_EQ(count_below(values, values + length, limit), expected);
      EXPECT_EQ(settlements, std::vector<Charge>{path_charge("count_below", kCountBelow, 3, path)})
          << "length " << length << " limit " << limit;
    }
  }
  // The body runs before its test, so even n = -2 makes one trip and returns -5. For n = 7 the
  // value goes 4, 1, -2: three trips, path 0,1,1,1,2, result -2.
  for (int64_t n = -2; n <= 12; ++n) {
    settlements.clear();
    std::vector<unsigned> path{0, 1};
    int64_t i = n - 3;
    for (; i > 0; i -= 3) path.push_back(1);
    path.push_back(2);
    EXPECT_EQ(countdown(n), i);
    EXPECT_EQ(settlements, std::vector<Charge>{path_charge("countdown", kCountdown, 3, path)})
        << "n " << n;
  }
  // Block 1 opens a row, 2 runs once per column and 3 closes the row. Two rows of three columns
  // give 0,1,2,2,2,3,1,2,2,2,3,4 and the sum 6.
  for (auto [rows, cols] : {std::pair<int64_t, int64_t>{1, 1}, {2, 3}, {3, 2}, {4, 5}}) {
    settlements.clear();
    std::vector<unsigned> path{0};
    int64_t sum = 0;
    for (int64_t r = 0; r < rows; ++r) {
      path.push_back(1);
      for (int64_t c = 0; c < cols; ++c) {
        path.push_back(2);
        sum += c;
      }
      path.push_back(3);
    }
    path.push_back(4);
    EXPECT_EQ(nested(rows, cols), sum);
    EXPECT_EQ(settlements, std::vector<Charge>{path_charge("nested", kNested, 5, path)})
        << rows << "x" << cols;
  }
}

// A flag of 9 skips block 2, and only a flag of 1 reaches block 3 and adds 100; every trip adds 1
// in block 4. For n = 3 the flags 0, 1, 9 give the path 0,1,2,4,1,2,3,4,1,4,5 and the sum 103.
TEST_F(ChargedPaths, ACountedLoopOfSeveralBlocksChargesItsInnerBranches) {
  const uint8_t flags[] = {0, 1, 9, 0, 1, 1, 9, 1};
  for (int64_t n = 1; n <= 8; ++n) {
    settlements.clear();
    std::vector<unsigned> path{0};
    int64_t sum = 0;
    for (int64_t i = 0; i < n; ++i) {
      path.push_back(1);
      if (flags[i] != 9) {
        path.push_back(2);
        if (flags[i] == 1) {
          path.push_back(3);
          sum += 100;
        }
      }
      path.push_back(4);
      sum += 1;
    }
    path.push_back(5);
    EXPECT_EQ(tally(flags, n), sum);
    EXPECT_EQ(settlements, std::vector<Charge>{path_charge("tally", kTally, 6, path)}) << "n " << n;
  }
}

// Counted loops inside a loop without calls: every number of rounds (so both parities of each
// inner loop's total trips), an inner loop skipped on some rounds, and exits straight out of
// the outer loop from an inner one.
TEST_F(ChargedPaths, InnerCountedLoopsAreChargedWhereTheirOuterLoopIsLeft) {
  // The model below repeats the function's arithmetic to learn its path. With stop 5 and at least
  // two rows, round 0 brings acc to 4, round 1 skips the first inner loop and meets 4 + 1 = 5, so
  // the path is 0,1,2,3,4,5,6,1,3,4,5,4,7.
  const int64_t values[] = {3, 1, 4, 1, 5, 9, 2, 6};
  for (int64_t rows = 1; rows <= 6; ++rows) {
    // Of these stops only 5 (in round 1) and 20 (in round 3) are ever met; with the others, or
    // with too few rows, all rounds run.
    for (int64_t stop : {-1, 0, 5, 12, 20, 31}) {
      settlements.clear();
      std::vector<unsigned> path{0};
      // A result of -1 means that no stop was met yet. That is unambiguous because acc + i is
      // never negative, which also keeps stop -1 from matching.
      int64_t acc = 0, result = -1;
      for (int64_t r = 0; r < rows && result < 0; ++r) {
        path.push_back(1);
        if (r % 2 == 0) {
          for (int64_t k = 0; k <= r; ++k) {
            path.push_back(2);
            acc += values[k];
          }
        }
        path.push_back(3);
        int64_t i = 0;
        for (;;) {
          path.push_back(4);
          if (acc + i == stop) {
            result = acc + i;
            break;
          }
          path.push_back(5);
          if (++i >= r + 1) break;
        }
        // The inner break leaves only the inner loop; this one skips block 6 and the update of
        // acc, as the direct exit does.
        if (result >= 0) break;
        path.push_back(6);
        acc += i;
      }
      if (result < 0) result = acc;
      path.push_back(7);
      EXPECT_EQ(rounds(values, rows, stop), result) << rows << " rows, stop " << stop;
      EXPECT_EQ(settlements, std::vector<Charge>{path_charge("rounds", kRounds, 8, path)})
          << rows << " rows, stop " << stop;
    }
  }
}

// The path grows by one block per call and is charged again from its start, because observing does
// not clear the counters. For n = 1 the calls see the paths 0,1 and 0,1,2, so there are n + 1
// observations.
TEST_F(ChargedPaths, EveryCallObservesExactlyWhatRanBeforeIt) {
  for (int64_t n : {1, 3}) {
    settlements.clear();
    observations.clear();
    observed_loop(n);
    std::vector<Charge> expected;
    std::vector<unsigned> path{0};
    for (int64_t i = 0; i < n; ++i) {
      path.push_back(1);
      expected.push_back(path_charge("observed_loop", kObservedLoop, 3, path));
    }
    path.push_back(2);
    expected.push_back(path_charge("observed_loop", kObservedLoop, 3, path));
    EXPECT_EQ(observations, expected) << n;
    // Nothing runs between the last call and the return: the settlement is what it saw.
    EXPECT_EQ(settlements, std::vector<Charge>{expected.back()}) << n;
  }
}

// Block 0 of outer is still pending when guarded is entered, so guarded's return settles it
// together with its own blocks 0 and 1. Only block 1 of outer is left for the second settlement.
TEST_F(ChargedPaths, ACalleeSettlesWhatItsCallerChargedBeforeTheCall) {
  EXPECT_EQ(outer(false), 6);
  Charge first = charge("outer", kOuter, {0});
  first.add(charge("guarded", kGuarded, {0, 1}));
  EXPECT_EQ(settlements, (std::vector<Charge>{first, charge("outer", kOuter, {1})}));
}

TEST_F(ChargedPaths, UnwindingLeavesTheChargesPendingUntilTheNextReturn) {
  EXPECT_THROW(outer(true), std::runtime_error);
  // The landing pad ran and observed; neither frame settled.
  Charge unwound = charge("outer", kOuter, {0});
  // Block 2 of guarded is the throwing side. The expected charge holds no block for the landing
  // pad.
  unwound.add(charge("guarded", kGuarded, {0, 2}));
  EXPECT_EQ(observations, std::vector<Charge>{unwound});
  EXPECT_TRUE(settlements.empty());
  // Still the full charge, since observing it did not consume it.
  EXPECT_EQ(pending(), unwound);

  // The next return of a metered function settles them with its own charges.
  EXPECT_EQ(diamond(true), 4);
  // Diamond is entered with these charges pending and adds to them, so a single settlement carries
  // all three functions.
  Charge settled = unwound;
  settled.add(charge("diamond", kDiamond, {0, 1, 3}));
  EXPECT_EQ(settlements, std::vector<Charge>{settled});
}

// Needs no fixture, since it touches neither the counters nor the records.
TEST(ReferenceCharges, TheBlockConstantIsAFixedFunctionOfNameAndPosition) {
  // Pinned values: a change of the hash changes every signature of every build.
  EXPECT_EQ(drovane::testing::block_constant("diamond", 0), 0x25cb6dabc1cd57f0ULL);
  // A C++ function goes in under its mangled name.
  EXPECT_EQ(drovane::testing::block_constant("_Z4loopPKhi", 0), 0x83c78e37a91d8498ULL);
  // The position has to matter too, or blocks of one function could not be told apart.
  EXPECT_NE(drovane::testing::block_constant("diamond", 1),
            drovane::testing::block_constant("diamond", 0));
}

}  // namespace

// Counted loops whose inductions step by large constants (odd and even, positive and negative,
// integers and pointers with large strides): the travelled distance wraps modulo 2^64 after a
// few trips, and every number of trips must still be charged exactly.
TEST_F(ChargedPaths, LargeStepsChargeEveryTripExactly) {
  using Loop = int64_t (*)(uint64_t, int64_t);
  // `tested_at_end` selects both the shape of the expected path and the cost table, so it must
  // agree with the function's loop. The two functions that take a pointer are wrapped in lambdas
  // without captures, which convert to the common function pointer type.
  const struct {
    const char *name;
    Loop loop;
    bool tested_at_end;
  } loops[] = {
      {"weyl_odd", weyl_odd, true},
      {"weyl_even", weyl_even, true},
      {"stride_even_negative", stride_even_negative, false},
      {"stride_odd", stride_odd, false},
      {"stride_pages", stride_pages, false},
      {"stride_records",
       [](uint64_t h, int64_t n) { return stride_records(reinterpret_cast<void *>(h), n); }, false},
      {"weyl_pointer",
       [](uint64_t h, int64_t n) { return weyl_pointer(reinterpret_cast<void *>(h), n); }, true}};
  for (const auto &l : loops) {
    // The second start is 4096 below 2^64, so an upward step of at least that size wraps on the
    // first trip.
    for (uint64_t h : {uint64_t{0x1000}, uint64_t{0xfffffffffffff000}}) {
      for (int64_t n : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 64, 255, 1000, 4097}) {
        settlements.clear();
        std::vector<unsigned> path{0};
        // For n = 3 a loop tested at its end gives 0,1,1,1,2. One tested at its top gives
        // 0,1,2,1,2,1,2,1,3, because its test block runs once more than its body.
        if (l.tested_at_end) {
          path.insert(path.end(), n, 1u);
          path.push_back(2);
        } else {
          for (int64_t i = 0; i < n; ++i) path.insert(path.end(), {1u, 2u});
          path.insert(path.end(), {1u, 3u});
        }
        // The result is ignored; only the charge is compared.
        l.loop(h, n);
        Charge expected = l.tested_at_end ? path_charge(l.name, kWeyl, 3, path)
                                          : path_charge(l.name, kStride, 4, path);
        EXPECT_EQ(settlements, std::vector<Charge>{expected}) << l.name << " n " << n;
      }
    }
  }
  // Round r makes r + 1 inner trips, so the totals run 1, 3, 6, 10 and so on, covering both
  // parities. Two rows give the path 0,1,2,3,1,2,2,3,4.
  for (int64_t rows = 1; rows <= 12; ++rows) {
    settlements.clear();
    std::vector<unsigned> path{0};
    for (int64_t r = 0; r < rows; ++r) {
      path.push_back(1);
      path.insert(path.end(), r + 1, 2u);
      path.push_back(3);
    }
    path.push_back(4);
    weyl_rounds(0x9e3779b97f4a7c15ULL, rows);
    EXPECT_EQ(settlements, std::vector<Charge>{path_charge("weyl_rounds", kWeylRounds, 5, path)})
        << rows << " rows";
  }
}
