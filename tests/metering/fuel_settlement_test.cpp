// Fuel and signature as a host sees them through the built libdrovane.so: exact budgets,
// exhaustion with status 87 and the signature line, the self-inverse signature, agreement of
// two processes, unwinding settled by entry_point's own return, and nothing left pending on the
// calling thread when entry_point or help returns.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/heap/orvel_host_heap.h"
#include "host/loader/plugin_loader.h"
#include "tests/hardening/hardening_support.h"
#include "tests/metering/fixed_challenge.h"
#include "tests/metering/thread_counters.h"
#include "tests/support/faulty_host.h"

namespace {

namespace heap = orvel::host_heap;
using drovane::testing::Charge;
using drovane::testing::fixed_challenge;
using orvel::Plugin;
using orvel_test::call_with_faults;
using orvel_test::Faults;

constexpr int64_t kLargeBudget = INT64_C(1) << 40;

const Plugin &plugin() {
  static const Plugin loaded = Plugin::load(DROVANE_PLUGIN_PATH);
  return loaded;
}

const drovane::testing::ThreadCounters &thread_counters() {
  static const drovane::testing::ThreadCounters counters(plugin().path(), DROVANE_NM);
  return counters;
}

// What one call took from the budget and folded into the signature.
Charge charge_of_call(const Faults &options = {}) {
  auto challenge = fixed_challenge();
  orvel::MeteringGlobals before = plugin().globals();
  call_with_faults(plugin(), challenge.get(), std::nullopt, options);
  orvel::MeteringGlobals after = plugin().globals();
  return {before.fuel_remaining - after.fuel_remaining,
          before.runtime_signature ^ after.runtime_signature};
}

std::string read_all(int fd) {
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  return text;
}

class FuelSettlement : public orvel_test::CheckedHeapTest {
 protected:
  void SetUp() override {
    *plugin().fuel_remaining = kLargeBudget;
    CheckedHeapTest::SetUp();
  }
};

TEST_F(FuelSettlement, ABudgetEqualToTheChargeOfACallEndsAtZero) {
  Charge charge = charge_of_call();
  ASSERT_GT(charge.fuel, 0);
  *plugin().fuel_remaining = charge.fuel;
  auto challenge = fixed_challenge();
  orvel_test::FaultyCallResult result = call_with_faults(plugin(), challenge.get());
  EXPECT_TRUE(result.success) << result.error_message;
  EXPECT_EQ(*plugin().fuel_remaining, 0);
}

// One child process per run: the budget one unit short of the call's charge, the starting
// signature chosen by the caller. An exit handler of the child reports the globals as the
// process ends, after the exhaustion line was printed.
struct Exhaustion {
  int status = -1;
  std::string printed;            // the child's standard output
  uint64_t global_signature = 0;  // __runtime_signature as the process ended
  int64_t global_fuel = 0;
};

int exit_report_fd = -1;
void report_globals_at_exit() {
  const int64_t words[2] = {static_cast<int64_t>(*plugin().runtime_signature),
                            *plugin().fuel_remaining};
  drovane::hardening::send_words(exit_report_fd, words, 2);
}

Exhaustion run_one_unit_short(int64_t charge, uint64_t starting_signature) {
  drovane::hardening::ChildOutcome child = drovane::hardening::run_in_child([&](int message_fd) {
    exit_report_fd = message_fd;
    std::atexit(report_globals_at_exit);
    *plugin().fuel_remaining = charge - 1;
    *plugin().runtime_signature = starting_signature;
    auto challenge = fixed_challenge();
    call_with_faults(plugin(), challenge.get());
    // Returning exits with status 0: the budget was not enforced.
  });
  Exhaustion seen;
  seen.status = child.exited ? child.status : -1;
  seen.printed = child.standard_output;
  if (child.words.size() == 2) {
    seen.global_signature = static_cast<uint64_t>(child.words[0]);
    seen.global_fuel = child.words[1];
  }
  return seen;
}

TEST_F(FuelSettlement, OneUnitLessEndsTheProcessWith87AndPrintsTheGlobalSignature) {
  Charge charge = charge_of_call();
  Exhaustion first = run_one_unit_short(charge.fuel, 0);
  EXPECT_EQ(first.status, 87);
  EXPECT_EQ(first.printed, "\nRuntime signature: " + std::to_string(first.global_signature) + "\n");
  // The exhausting settlement is the call's last one that carries fuel: one unit overdrawn.
  EXPECT_EQ(first.global_fuel, -1);

  // The signature is printed unsigned: start so that the printed value is all ones.
  Exhaustion second = run_one_unit_short(charge.fuel, ~first.global_signature);
  EXPECT_EQ(second.status, 87);
  EXPECT_EQ(second.printed, "\nRuntime signature: 18446744073709551615\n");
  EXPECT_EQ(second.global_signature, UINT64_MAX);
}

TEST_F(FuelSettlement, TwoIdenticalCallsRestoreTheSignatureAndChargeTheSameFuel) {
  uint64_t start = *plugin().runtime_signature;
  Charge first = charge_of_call();
  EXPECT_NE(*plugin().runtime_signature, start) << "the call folded nothing in";
  Charge second = charge_of_call();
  EXPECT_EQ(*plugin().runtime_signature, start);
  EXPECT_EQ(first, second);
}

// Each probe process makes a first and a second call; both processes must print the same, and
// their second call must charge what a call here charges.
TEST_F(FuelSettlement, TwoProcessesChargeTheSameAsThisOne) {
  std::string command = std::string(DROVANE_METERING_PROBE) + " " + plugin().path();
  std::string printed[2];
  for (std::string &text : printed) {
    FILE *probe = popen(command.c_str(), "r");
    ASSERT_NE(probe, nullptr);
    text = read_all(fileno(probe));
    EXPECT_EQ(pclose(probe), 0) << command;
  }
  EXPECT_EQ(printed[0], printed[1]);
  Charge here = charge_of_call();
  std::string second_line =
      "fuel " + std::to_string(here.fuel) + " signature " + std::to_string(here.signature) + "\n";
  EXPECT_NE(printed[0].find("\n" + second_line), std::string::npos)
      << printed[0] << "expected a second line " << second_line;
}

// A fresh process sees the globals at 10000 and the build's seed, and on that budget its calls
// end the process at the first settlement that takes their total above 10000: the calls that
// return are those whose charges (the first, then the warm one each) add up to 10000 or less.
TEST_F(FuelSettlement, AFreshProcessStartsAt10000AndTheSeedAndRunsOutOnIt) {
  std::string probe_command = std::string(DROVANE_METERING_PROBE) + " " + plugin().path();
  FILE *charges_probe = popen(probe_command.c_str(), "r");
  ASSERT_NE(charges_probe, nullptr);
  long long first = 0, warm = 0;
  unsigned long long ignored = 0;
  ASSERT_EQ(
      std::fscanf(charges_probe, "fuel %lld signature %llu\nfuel %lld", &first, &ignored, &warm),
      3);
  read_all(fileno(charges_probe));
  EXPECT_EQ(pclose(charges_probe), 0);
  ASSERT_GT(warm, 0);
  std::string returned;
  for (long long call = 1, total = first; total <= 10000; ++call, total += warm)
    returned += "call " + std::to_string(call) + " returned\n";

  std::string command = probe_command + " initial";
  FILE *probe = popen(command.c_str(), "r");
  ASSERT_NE(probe, nullptr);
  std::string printed = read_all(fileno(probe));
  int status = pclose(probe);
  ASSERT_TRUE(WIFEXITED(status)) << printed;
  EXPECT_EQ(WEXITSTATUS(status), 87) << printed;
  const std::string loaded =
      "fuel 10000 signature " + std::to_string(uint64_t{DROVANE_SIGNATURE_SEED}) + "\n";
  ASSERT_EQ(printed.rfind(loaded + returned, 0), 0u) << printed;
  std::string line = printed.substr(loaded.size() + returned.size());
  unsigned long long signature = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "\nRuntime signature: %llu", &signature), 1) << printed;
  EXPECT_EQ(line, "\nRuntime signature: " + std::to_string(signature) + "\n");
}

// The host's callback throws at the first report: the failure unwinds through the solver's
// frames, which do not settle, into entry_point's containment, whose return settles it all.
TEST_F(FuelSettlement, AFailureUnwindingThroughThePluginIsSettledByEntryPointsReturn) {
  Charge pending_in_callback{-1, 0};
  Faults throwing{.throw_at_report = 1};
  throwing.on_report = [&](const DrovaneSolution &) {
    pending_in_callback = thread_counters().pending();
  };
  Charge failed = charge_of_call(throwing);
  EXPECT_EQ(thread_counters().pending(), Charge{}) << "entry_point left charges pending";
  EXPECT_GT(pending_in_callback.fuel, 0) << "the solver's charges before the callback";
  EXPECT_GT(failed.fuel, pending_in_callback.fuel);
  // Nothing of the failed call leaks into the next one.
  Charge normal = charge_of_call();
  EXPECT_EQ(charge_of_call(throwing), failed);
  EXPECT_EQ(charge_of_call(), normal);
}

TEST_F(FuelSettlement, EntryPointAndHelpReturnWithNothingPendingOnTheThread) {
  int64_t fuel = *plugin().fuel_remaining;
  charge_of_call();
  EXPECT_EQ(thread_counters().pending(), Charge{});
  EXPECT_LT(*plugin().fuel_remaining, fuel);

  fuel = *plugin().fuel_remaining;
  uint64_t signature = *plugin().runtime_signature;
  ::testing::internal::CaptureStdout();
  plugin().help();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "No help information available.\n");
  EXPECT_EQ(thread_counters().pending(), Charge{});
  EXPECT_LT(*plugin().fuel_remaining, fuel);
  EXPECT_NE(*plugin().runtime_signature, signature);
}

}  // namespace
