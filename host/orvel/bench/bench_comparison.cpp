// Runs are paired by instance and seed. Fuel is compared as a ratio per pair, in logarithms, so
// that a run twice as costly and one half as costly cancel; the bootstrap resamples pairs, not
// runs, so the interval keeps the pairing.
#include "host/orvel/bench/bench_comparison.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>

#include "host/orvel/support/aligned_table.h"

namespace orvel {

// Gives no value for an empty list, which comparison_cells shows as a reason in place of a number.
// Every ratio must be above zero, since its logarithm is taken; compare_plugins keeps that rule by
// passing on only pairs where both fuel counts are positive.
std::optional<RatioEstimate> paired_ratio(const std::vector<double> &ratios) {
  if (ratios.empty()) return std::nullopt;
  std::vector<double> logs;
  logs.reserve(ratios.size());
  for (double ratio : ratios) {
    assert(ratio > 0);
    logs.push_back(std::log(ratio));
  }
  // The pairs are resampled by their place; sorted, the interval does not depend on the order
  // the lines came in (shards, a resumed batch, runs that end in another order).
  std::sort(logs.begin(), logs.end());
  const double n = static_cast<double>(logs.size());
  double sum = 0;
  for (double l : logs) sum += l;
  RatioEstimate estimate;
  estimate.pairs = logs.size();
  // The mean of the logarithms, taken back to a ratio: 2 and 0.5 have logarithms that sum to 0, so
  // the result is 1, where a plain average would give 1.25.
  estimate.geometric_mean = std::exp(sum / n);
  // Seeded anew on each call, so the interval of one row depends on its own ratios only, not on
  // how many rows were estimated before it.
  std::mt19937_64 draws(kBootstrapSeed);
  std::vector<double> means(kBootstrapResamples);
  for (double &mean : means) {
    double resample = 0;
    // Draws with replacement, as many as there are pairs. The plain remainder keeps the draws the
    // same with every standard library, which std::uniform_int_distribution does not promise.
    for (std::size_t k = 0; k < logs.size(); ++k) resample += logs[draws() % logs.size()];
    mean = resample / n;
  }
  // The resampled means are still logarithms. As exp keeps their order, the bounds can be picked
  // first and turned into ratios after. With a single pair every resample is that pair, so the
  // interval has no width.
  estimate.low = std::exp(*percentile(means, 2.5));
  estimate.high = std::exp(*percentile(means, 97.5));
  return estimate;
}

// Pairs come in the order their keys first appear, and runs of other plug-ins are passed over. The
// result points into `records`, which must outlive it unchanged. A side without a run stays null,
// and of two runs with the same key and plug-in the later one wins.
std::vector<RunPair> paired_runs(const std::vector<BenchRecord> &records,
                                 const std::string &sha256_a, const std::string &sha256_b) {
  std::map<std::string, std::size_t> index;
  std::vector<RunPair> pairs;
  for (const BenchRecord &r : records) {
    const std::string &sha = r.settings.plugin_sha256;
    if (sha != sha256_a && sha != sha256_b) continue;
    // pairs.size() is the place the new pair is about to take, so the entry must be added right
    // after; for a known key, try_emplace leaves the stored place alone.
    auto [it, added] = index.try_emplace(instance_key(r), pairs.size());
    if (added) pairs.emplace_back();
    (sha == sha256_a ? pairs[it->second].a : pairs[it->second].b) = &r;
  }
  return pairs;
}

// Needs records of exactly two plug-ins, which report_summary checks before calling. The first
// label becomes A and the second B, and this fixes the direction of every ratio.
Comparison compare_plugins(const std::vector<BenchRecord> &records) {
  const auto labels = plugin_labels(records);
  assert(labels.size() == 2);
  Comparison comparison;
  comparison.sha256_a = labels[0].first;
  comparison.plugin_a = labels[0].second;
  comparison.sha256_b = labels[1].first;
  comparison.plugin_b = labels[1].second;
  const std::vector<std::string> unmetered = unmetered_plugins(records);
  comparison.unmetered_a =
      std::find(unmetered.begin(), unmetered.end(), comparison.sha256_a) != unmetered.end();
  comparison.unmetered_b =
      std::find(unmetered.begin(), unmetered.end(), comparison.sha256_b) != unmetered.end();
  // One unmetered plug-in is enough to leave all the ratio lists empty, so no row gets an
  // estimate; the solved counts are still made.
  const bool fuel_comparable = !comparison.unmetered_a && !comparison.unmetered_b;
  const std::vector<RunPair> pairs = paired_runs(records, comparison.sha256_a, comparison.sha256_b);
  std::map<std::string, std::size_t> row_index;
  std::vector<std::vector<double>> row_ratios;
  std::vector<double> all_ratios;
  comparison.overall.row = "all";
  for (const RunPair &pair : pairs) {
    // A pair with one side missing counts in no row and not in the overall one, so the solved
    // counts of A and B always cover the same instances.
    if (!pair.a || !pair.b) {
      ++comparison.unpaired;
      continue;
    }
    // Rows appear in the order of their first complete pair. row_ratios grows together with
    // comparison.rows, so it->second is the place in both.
    auto [it, added] = row_index.try_emplace(row_of(*pair.a), comparison.rows.size());
    if (added) {
      comparison.rows.emplace_back();
      comparison.rows.back().row = row_of(*pair.a);
      row_ratios.emplace_back();
    }
    // Each pair is added to its own row and to the overall one. The pointer into comparison.rows
    // holds because nothing is appended inside this loop. If A solved and B did not, solved_a and
    // only_a go up by one and the other two stay.
    for (ComparisonRow *row : {&comparison.rows[it->second], &comparison.overall}) {
      ++row->pairs;
      row->solved_a += pair.a->solved;
      row->solved_b += pair.b->solved;
      row->only_a += pair.a->solved && !pair.b->solved;
      row->only_b += pair.b->solved && !pair.a->solved;
    }
    // A missing fuel count is treated as 0 and leaves the pair out, since a zero on either side
    // would give a ratio that has no finite logarithm.
    if (fuel_comparable && pair.a->solved && pair.b->solved &&
        pair.a->fuel_consumed.value_or(0) > 0 && pair.b->fuel_consumed.value_or(0) > 0) {
      // Above 1 means B spent more: 300 for B against 200 for A gives 1.5.
      const double ratio =
          static_cast<double>(*pair.b->fuel_consumed) / static_cast<double>(*pair.a->fuel_consumed);
      row_ratios[it->second].push_back(ratio);
      all_ratios.push_back(ratio);
    }
  }
  for (std::size_t i = 0; i < comparison.rows.size(); ++i)
    comparison.rows[i].fuel_ratio = paired_ratio(row_ratios[i]);
  // Estimated from the pooled pairs, not from the rows' means, so a row with three pairs weighs
  // three times as much as a row with one.
  comparison.overall.fuel_ratio = paired_ratio(all_ratios);
  return comparison;
}

namespace {

std::string ratio_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value);
  return text;
}

}  // namespace

std::vector<std::vector<std::string>> comparison_cells(const Comparison &c) {
  std::vector<std::vector<std::string>> rows = {{"comparison", "pairs", "solved A", "solved B",
                                                 "only A", "only B", "fuel B/A", "95% interval"}};
  // Holds pointers into `c`, with the overall row last; it is shown even when no pair was
  // complete.
  std::vector<const ComparisonRow *> shown;
  for (const ComparisonRow &row : c.rows) shown.push_back(&row);
  shown.push_back(&c.overall);
  const bool unmetered = c.unmetered_a || c.unmetered_b;
  // Without a ratio, the cell says why: a plug-in without fuel, or no pair that both solved.
  const std::string no_ratio = unmetered ? "unmetered" : "none solved by both";
  for (const ComparisonRow *row : shown) {
    const std::optional<RatioEstimate> &ratio = row->fuel_ratio;
    rows.push_back({row->row, std::to_string(row->pairs), std::to_string(row->solved_a),
                    std::to_string(row->solved_b), std::to_string(row->only_a),
                    std::to_string(row->only_b),
                    ratio ? ratio_text(ratio->geometric_mean) : no_ratio,
                    ratio ? ratio_text(ratio->low) + " .. " + ratio_text(ratio->high) : "-"});
  }
  return rows;
}

std::string comparison_legend(const Comparison &c) {
  const bool unmetered = c.unmetered_a || c.unmetered_b;
  const auto unmetered_note = [](bool is) {
    return is ? std::string(", unmetered: it reports no fuel") : std::string();
  };
  // The resample count and the 95% are written out in this text, so a change to
  // kBootstrapResamples or to the percentiles in paired_ratio has to be made here too.
  std::string text = "A = " + c.plugin_a + " (SHA-256 " + c.sha256_a.substr(0, 16) + "..." +
                     unmetered_note(c.unmetered_a) + ")\n" + "B = " + c.plugin_b + " (SHA-256 " +
                     c.sha256_b.substr(0, 16) + "..." + unmetered_note(c.unmetered_b) + ")\n" +
                     "pairs: (instance, seed) runs both made; only A/B: solved by one and not the "
                     "other; fuel B/A: the\n"
                     "geometric mean of B's fuel over A's over the pairs both solved, with its 95% "
                     "bootstrap interval\n"
                     "(10000 resamples of the pairs, fixed seed).\n";
  if (unmetered)
    text +=
        "A plug-in built without metering spends no fuel that can be counted, so fuel is not "
        "compared; its time\nis in the table above and in the time panel of the cactus plot.\n";
  if (c.unpaired != 0)
    text +=
        std::to_string(c.unpaired) + " runs have no run of the other plug-in and are left out.\n";
  return text;
}

// Every part of the legend ends with a newline, so the table starts on a line of its own.
std::string comparison_table(const Comparison &c) {
  return comparison_legend(c) + aligned_table(comparison_cells(c));
}

}  // namespace orvel
