// The table of a call's figures: which figures a call has, in which order the JSON form carries
// them, and how each is written for a person and for a script.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/orvel/call/call_figures.h"

namespace {

using orvel::call_figure;
using orvel::CallOutcome;
using orvel::figure_number;
using orvel::figure_text;
using orvel::kCallFigures;

std::vector<std::string> keys_put(const CallOutcome &outcome) {
  nlohmann::ordered_json out;
  orvel::put_figures(out, outcome);
  std::vector<std::string> keys;
  for (const auto &item : out.items()) keys.push_back(item.key());
  return keys;
}

CallOutcome returned_call() {
  CallOutcome outcome;
  outcome.have_globals = true;
  outcome.fuel_budget = 10000;
  outcome.globals = {-5, 77, 855128, 0, 690828};
  outcome.plugin_seconds = 0.010777;
  outcome.wall_seconds = 2.5;
  outcome.reports = 2;
  outcome.usage = orvel::ChildUsage{0.25, 4096000};
  return outcome;
}

TEST(CallFigures, EveryKeyAndLabelIsTheTablesOwn) {
  std::set<std::string> keys;
  for (const orvel::Figure &figure : kCallFigures) {
    EXPECT_TRUE(keys.insert(std::string(figure.key)).second) << figure.key;
    EXPECT_FALSE(figure.label.empty()) << figure.key;
    EXPECT_EQ(&call_figure(figure.key), &figure);
  }
}

// A call whose globals were read has every figure, in the table's order; one that never
// returned has only orvel's own (no time in the plug-in: the child never sent one), the
// signature it printed when its fuel ran out, and the fuel read from it when it was killed.
TEST(CallFigures, ACallHasTheFiguresItGaveValuesFor) {
  std::vector<std::string> all;
  for (const orvel::Figure &figure : kCallFigures) all.emplace_back(figure.key);
  EXPECT_EQ(keys_put(returned_call()), all);

  CallOutcome killed;
  killed.end = orvel::CallEnd::crashed;
  EXPECT_EQ(keys_put(killed), (std::vector<std::string>{"wall_seconds", "reports"}));
  killed.printed_signature = 42;
  EXPECT_EQ(keys_put(killed),
            (std::vector<std::string>{"runtime_signature", "wall_seconds", "reports"}));
  EXPECT_EQ(figure_number(call_figure("runtime_signature").of(killed)), "42");

  EXPECT_EQ(orvel::figure_value<int64_t>(returned_call(), "fuel_remaining"), -5);
  EXPECT_EQ(orvel::figure_value<uint64_t>(killed, "fuel_consumed"), std::nullopt);
  EXPECT_EQ(orvel::figure_value<uint64_t>(killed, "runtime_signature"), 42u);

  CallOutcome timed_out;
  timed_out.end = orvel::CallEnd::timed_out;
  timed_out.fuel_budget = 1000;
  timed_out.fuel_remaining_at_kill = 900;
  EXPECT_EQ(keys_put(timed_out),
            (std::vector<std::string>{"fuel_consumed", "wall_seconds", "reports"}));
  EXPECT_EQ(orvel::figure_value<uint64_t>(timed_out, "fuel_consumed"), 100u);
}

TEST(CallFigures, EachKindIsWrittenForAPersonAndForAScript) {
  const CallOutcome outcome = returned_call();
  struct Case {
    const char *key, *text, *number;
  };
  const Case cases[] = {
      {"fuel_consumed", "10005", "10005"},       {"fuel_remaining", "-5", "-5"},
      {"runtime_signature", "77", "77"},         {"total_memory_usage", "855128 B", "855128"},
      {"curr_memory_usage", "0 B", "0"},         {"plugin_seconds", "10.777 ms", "0.010777"},
      {"wall_seconds", "2.500 s", "2.500000"},   {"reports", "2", "2"},
      {"cpu_seconds", "250.000 ms", "0.250000"}, {"peak_rss_bytes", "4096000 B", "4096000"},
  };
  for (const Case &c : cases) {
    const orvel::Figure &figure = call_figure(c.key);
    EXPECT_EQ(figure_text(figure, figure.of(outcome)), c.text) << c.key;
    EXPECT_EQ(figure_number(figure.of(outcome)), c.number) << c.key;
  }
  EXPECT_EQ(figure_text(call_figure("fuel_budget"), orvel::FigureValue()), "");
}

}  // namespace
