// A value a logarithmic axis cannot show (no fuel: a plug-in without metering) is left out of
// the plot and counted in its caption, never drawn at an invented place.
#include "host/orvel/report/report_plots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "host/orvel/bench/bench_comparison.h"
#include "host/orvel/bench/run_groups.h"

namespace orvel {

namespace {

// Six significant digits with trailing zeros dropped: 0.25 stays "0.25" and 1234567 becomes
// "1.23457e+06", so long values fit the buffer.
std::string figure_text(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// The index comes from pointer subtraction, so `record` must point into runs.records itself. A
// pointer to a copy of the record gives a meaningless index. The groups and pairs used here are
// built from runs.records for that reason.
std::size_t index_of(const ReportRuns &runs, const BenchRecord *record) {
  return static_cast<std::size_t>(record - runs.records.data());
}

// The metric's value of a solved run, when a logarithmic axis can show it.
std::optional<double> solved_value(const ReportRuns &runs, std::size_t i, const RunMetric &m) {
  // An unsolved run and a solved run without a usable value both come back as none, so callers
  // look at `solved` to tell them apart.
  if (!runs.records[i].solved) return std::nullopt;
  const std::optional<double> value = run_number(runs.objects[i], m.key);
  // Written as a negated comparison so that NaN is refused along with zero and negative values.
  if (!value || !(*value > 0)) return std::nullopt;
  return value;
}

// The solved runs of a group that have the metric, (value, run) cheapest first; the solved runs
// without it are counted in `missing`.
std::vector<std::pair<double, std::size_t>> solved_in_order(
    const ReportRuns &runs, const std::vector<const BenchRecord *> &group, const RunMetric &metric,
    std::size_t &missing) {
  std::vector<std::pair<double, std::size_t>> solved;
  for (const BenchRecord *r : group) {
    const std::size_t i = index_of(runs, r);
    // An unsolved run falls through both branches: it is neither listed nor counted as missing.
    if (const auto value = solved_value(runs, i, metric))
      solved.emplace_back(*value, i);
    else if (r->solved)
      ++missing;
  }
  // Pairs compare by value first and then by run index, so runs of equal cost keep a fixed order
  // from one page to the next.
  std::sort(solved.begin(), solved.end());
  return solved;
}

// Metrics that some solved run has a value of.
std::vector<const RunMetric *> present_metrics(const ReportRuns &runs) {
  std::vector<const RunMetric *> present;
  for (const RunMetric &m : run_metrics())
    for (std::size_t i = 0; i < runs.records.size(); ++i)
      if (solved_value(runs, i, m)) {
        // The pointer refers to the static table behind run_metrics(), so it stays valid after
        // this function returns.
        present.push_back(&m);
        // One run with a value is enough; going on would list the metric once per run.
        break;
      }
  return present;
}

// The text starts with a space because it is appended to a finished caption sentence, and is empty
// for a count of 0. With 1 and "no fuel" it gives " 1 solved run has no fuel and is not drawn."
std::string left_out(std::size_t count, const std::string &what) {
  if (count == 0) return "";
  return " " + std::to_string(count) + (count == 1 ? " solved run has " : " solved runs have ") +
         what + " and " + (count == 1 ? "is" : "are") + " not drawn.";
}

// The plug-ins without metering, which the fuel plots leave out.
std::string unmetered_note(const ReportRuns &runs) {
  const std::vector<std::string> unmetered = unmetered_plugins(runs.records);
  if (unmetered.empty()) return "";
  const auto labels = plugin_labels(runs.records);
  std::string names;
  // The position in `labels` decides the plug-in's letter, so the loop walks all labels and picks
  // out the unmetered ones instead of walking `unmetered`. With a single plug-in no letter is used
  // and the name stands alone.
  for (std::size_t i = 0; i < labels.size(); ++i)
    if (std::find(unmetered.begin(), unmetered.end(), labels[i].first) != unmetered.end())
      names +=
          (names.empty() ? "" : ", ") +
          (labels.size() > 1 ? plugin_label(i) + " (" + labels[i].second + ")" : labels[i].second);
  return " Unmetered (no fuel in any run), left out of the fuel plots: " + names + ".";
}

// The key is a C string; without the std::string the comparison would be between addresses.
bool is_fuel(const RunMetric &metric) { return std::string(metric.key) == "fuel_consumed"; }

// One line per group: its solved runs, cheapest first, numbered from 1 along x with their cost on
// y. Costs 30, 10 and 20 give the points (1, 10), (2, 20) and (3, 30), so a line that reaches
// further right solved more runs.
ReportFigure cactus(const ReportRuns &runs, const std::vector<RunGroup> &groups,
                    const RunMetric &metric) {
  ReportFigure figure;
  Chart &chart = figure.chart;
  chart.id = std::string("cactus-") + metric.key;
  chart.title = std::string("cactus plot: solved runs sorted by ") + metric.short_label;
  chart.x.label = "runs solved";
  chart.y.label = metric.label;
  chart.y.logarithmic = true;
  std::size_t missing = 0;
  for (const RunGroup &group : groups) {
    // Skipped before solved_in_order so that the group's solved runs are not added to `missing` as
    // well; the caption names the plug-in through unmetered_note instead.
    if (group.unmetered && is_fuel(metric)) continue;
    const auto solved = solved_in_order(runs, group.runs, metric, missing);
    // The colour is the number of series already in the chart, so a skipped group uses up no
    // colour. The dash pattern follows the plug-in.
    ChartSeries series{group.name, ChartSeries::Style::line, {}, chart.series.size(), group.plugin};
    for (std::size_t k = 0; k < solved.size(); ++k) {
      const auto [value, i] = solved[k];
      series.points.push_back(ChartPoint{static_cast<double>(k + 1), value,
                                         run_name(runs.records[i], runs.labels[i]) + ": " +
                                             metric.short_label + " " + figure_text(value),
                                         i});
    }
    // A group that solved nothing still adds its series, without points.
    chart.series.push_back(std::move(series));
  }
  // Built after the loop because `missing` is summed over all groups.
  figure.caption = std::string("The solved runs of each line sorted by ") + metric.short_label +
                   ": the k-th point is the k-th cheapest solved run." +
                   (is_fuel(metric) ? unmetered_note(runs) : std::string()) +
                   left_out(missing, std::string("no ") + metric.short_label);
  return figure;
}

// A step per solved run: the fraction of all runs of the line solved within that fuel.
ChartSeries run_length_series(const ReportRuns &runs, const std::string &name,
                              const std::vector<const BenchRecord *> &group, std::size_t colour,
                              std::size_t dashes, std::size_t &missing) {
  // Relies on fuel being the first entry of run_metrics(); reordering that table would change what
  // this plot measures while its labels still say fuel.
  const auto solved = solved_in_order(runs, group, run_metrics().front(), missing);
  ChartSeries series{name, ChartSeries::Style::steps, {}, colour, dashes};
  // Counts all runs of the group, also the unsolved ones and those without fuel, so the curve ends
  // at the solved share: with 4 runs of which 3 are solved, the steps reach 0.25, 0.5 and 0.75. An
  // empty group makes this 0, but then no point divides by it.
  const double total = static_cast<double>(group.size());
  for (std::size_t k = 0; k < solved.size(); ++k) {
    const auto [value, i] = solved[k];
    const double fraction = static_cast<double>(k + 1) / total;
    series.points.push_back(ChartPoint{value, fraction,
                                       run_name(runs.records[i], runs.labels[i]) + ": fuel " +
                                           figure_text(value) + ", " + figure_text(100 * fraction) +
                                           "% solved within it",
                                       i});
  }
  return series;
}

// The run-length distribution of each group, as one chart.
ReportFigure run_length(const ReportRuns &runs, const std::vector<RunGroup> &groups,
                        const std::string &id, const std::string &title, const std::string &y_label,
                        const std::string &caption) {
  // Draws both the plot per line and the plot per instance; the caller supplies the groups and the
  // wording. Unmetered groups get no series and are named in the caption.
  ReportFigure figure;
  Chart &chart = figure.chart;
  chart.id = id;
  chart.title = title;
  chart.x.label = "fuel budget";
  chart.x.logarithmic = true;
  chart.y.label = y_label;
  chart.y.low = 0;
  chart.y.high = 1;
  // Past kMostPlotLines groups the legend is dropped, and the caption then tells the reader to
  // hover instead. The count includes unmetered groups, which are not drawn.
  chart.legend = groups.size() <= kMostPlotLines;
  std::size_t missing = 0;
  for (const RunGroup &group : groups)
    if (!group.unmetered)
      chart.series.push_back(run_length_series(runs, group.name, group.runs, chart.series.size(),
                                               group.plugin, missing));
  figure.caption = caption + (chart.legend ? "" : " Hover over a line to see what it stands for.") +
                   unmetered_note(runs) + left_out(missing, "no fuel");
  return figure;
}

// Needs at least two plug-ins in the records, since it reads the first two labels without a check;
// report_figures calls it only when there are exactly two. The first is A, on x, and the second is
// B, on y.
ReportFigure scatter(const ReportRuns &runs, const RunMetric &metric) {
  const auto plugins = plugin_labels(runs.records);
  const std::vector<RunPair> pairs = paired_runs(runs.records, plugins[0].first, plugins[1].first);
  ReportFigure figure;
  Chart &chart = figure.chart;
  chart.id = std::string("scatter-") + metric.key;
  chart.title = std::string("A against B per run: ") + metric.short_label;
  chart.x.label = std::string("A: ") + metric.label;
  chart.y.label = std::string("B: ") + metric.label;
  chart.x.logarithmic = chart.y.logarithmic = true;
  // An infinite coordinate stands for an unsolved run, and this labels the place beyond the axis
  // where it goes.
  chart.x.beyond_label = chart.y.beyond_label = "unsolved";
  chart.legend = false;
  ChartSeries series{"runs", ChartSeries::Style::points, {}, 0, 0};
  // The range starts inverted, so `least <= most` holds later only if some finite value was seen.
  double least = INFINITY, most = -INFINITY;
  std::size_t missing = 0, unpaired = 0, neither = 0;
  for (const RunPair &pair : pairs) {
    if (!pair.a || !pair.b) {
      ++unpaired;
      continue;
    }
    const std::size_t ia = index_of(runs, pair.a), ib = index_of(runs, pair.b);
    const std::optional<double> a = solved_value(runs, ia, metric),
                                b = solved_value(runs, ib, metric);
    // This test has to come before value_or: a solved run that merely lacks the metric would
    // otherwise become infinite and be shown as unsolved.
    if ((pair.a->solved && !a) || (pair.b->solved && !b)) {
      ++missing;
      continue;
    }
    // Past the check above, a missing value can only mean an unsolved run, so infinity is
    // unambiguous here.
    const double x = a.value_or(INFINITY), y = b.value_or(INFINITY);
    // Adds 1 when both sides are missing, that is, when neither plug-in solved the pair. Such a
    // pair is still drawn, in the corner.
    neither += !a && !b;
    // Infinite values are kept out of the range; one of them would make the decades computed below
    // infinite.
    for (double v : {x, y})
      if (std::isfinite(v)) least = std::min(least, v), most = std::max(most, v);
    auto said = [&](const std::optional<double> &v, const BenchRecord &r) {
      return v ? figure_text(*v) : "not solved (" + r.outcome + ")";
    };
    // The point stands for two runs but carries one index, that of A's run. The name is built
    // without a plug-in label because the text gives the values of both.
    series.points.push_back(ChartPoint{
        x, y, run_name(*pair.a, "") + ": A " + said(a, *pair.a) + ", B " + said(b, *pair.b), ia});
  }
  if (least <= most) {
    // One range for both axes, whole decades, so that the diagonal is the diagonal.
    const double low = std::pow(10.0, std::floor(std::log10(least)));
    // Values from 30 to 4500 give a range of 10 to 10000.
    double high = std::pow(10.0, std::ceil(std::log10(most)));
    // When all values equal one power of ten, low and high coincide; 100 alone then gives 100 to
    // 1000 instead of an axis of no length.
    if (high <= low) high = low * 10;
    chart.x.low = chart.y.low = low;
    chart.x.high = chart.y.high = high;
    // Each guide is its two end points and a label. On logarithmic axes a constant factor is a
    // constant shift, so the three lines are parallel. With the range 10 to 10000, B = 2 A goes
    // from (10, 20) to (10000, 20000), past the top of the range. Without any finite value there
    // is neither a range nor a guide.
    chart.guides = {{low, low, high, high, "B = A"},
                    {low, 2 * low, high, 2 * high, "B = 2 A"},
                    {low, low / 2, high, high / 2, "B = A / 2"}};
  }
  chart.series.push_back(std::move(series));
  figure.caption =
      std::string("Each point is one (instance, seed): its ") + metric.short_label +
      " with A across and with B up; below the diagonal B needed less. The dashed lines are B = "
      "A, B = 2 A and B = A / 2; a run one of them did not solve is drawn in the band marked "
      "unsolved." +
      (neither == 0 ? ""
                    : " " + std::to_string(neither) +
                          (neither == 1 ? " pair that neither solved is"
                                        : " pairs that neither solved are") +
                          " drawn in the corner.") +
      (missing == 0 ? ""
                    : " " + std::to_string(missing) + " pairs with a solved run without " +
                          metric.short_label + " are not drawn.") +
      (unpaired == 0 ? ""
                     : " " + std::to_string(unpaired) +
                           " runs have no run of the other plug-in and are not drawn.");
  return figure;
}

// An exact value gets no prefix.
std::string bound_prefix(Bound bound) {
  return bound == Bound::above ? ">" : bound == Bound::at_least ? ">=" : "";
}

// For a batch of tracks, per variable count (and plug-in), the solve rate and the median fuel
// against the clause ratio: the phase transition at a glance, as bench's phase plot.
std::vector<ReportFigure> phase(const ReportRuns &runs) {
  const std::vector<TrackSummary> summaries = summarize(runs.records);
  // A single summary of another kind is enough to give no phase plots at all; the empty list
  // simply adds nothing to the page.
  if (summaries.empty() || std::any_of(summaries.begin(), summaries.end(),
                                       [](const auto &s) { return s.kind != "track"; }))
    return {};
  std::vector<std::pair<uint64_t, std::string>> keys;  // (variable count, plug-in), in order
  for (const TrackSummary &s : summaries)
    if (std::find(keys.begin(), keys.end(), std::pair(s.variable_count, s.plugin)) == keys.end())
      keys.emplace_back(s.variable_count, s.plugin);
  // Sorted by variable count and then plug-in, which also fixes the colours, since a key's
  // position is its colour below.
  std::sort(keys.begin(), keys.end());
  ReportFigure rate, fuel;
  rate.chart.id = "phase-rate";
  rate.chart.title = "solve rate against the clause ratio";
  rate.chart.y.label = "solved (%)";
  rate.chart.y.low = 0;
  rate.chart.y.high = 105;  // a line at 100% stays clear of the frame
  fuel.chart.id = "phase-fuel";
  fuel.chart.title = "median fuel against the clause ratio";
  fuel.chart.y.label = "median fuel";
  fuel.chart.y.logarithmic = true;
  for (Chart *chart : {&rate.chart, &fuel.chart}) {
    chart->x.label = "clauses per variable";
  }
  double least = INFINITY, most = -INFINITY;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const auto &[variables, plugin] = keys[k];
    std::vector<const TrackSummary *> rows;
    for (const TrackSummary &s : summaries)
      if (s.variable_count == variables && s.plugin == plugin) rows.push_back(&s);
    // A line's points are added in this order, so sorting by ratio makes it run from left to
    // right.
    std::sort(rows.begin(), rows.end(), [](const TrackSummary *a, const TrackSummary *b) {
      return a->clause_ratio_permille < b->clause_ratio_permille;
    });
    const std::string name =
        "n=" + std::to_string(variables) + (plugin.empty() ? "" : " [" + plugin + "]");
    // Expects a label that starts with a capital letter from A on: "A" gives pattern 0 and "B"
    // gives 1. An empty label, for records of one plug-in, also gives 0.
    const std::size_t dashes = plugin.empty() ? 0 : static_cast<std::size_t>(plugin[0] - 'A');
    // Both series of a key share name, colour and dashes, so a line can be followed from one chart
    // to the other.
    ChartSeries rates{name, ChartSeries::Style::line, {}, k, dashes};
    ChartSeries medians{name, ChartSeries::Style::line, {}, k, dashes};
    for (const TrackSummary *s : rows) {
      // The ratio is stored in thousandths: 4267 is 4.267 clauses per variable.
      const double ratio = s->clause_ratio_permille / 1000.0;
      // Taken over all rows, also those without a median, so that both charts cover the same
      // ratios.
      least = std::min(least, ratio), most = std::max(most, ratio);
      rates.points.push_back({ratio, 100 * s->solve_rate(),
                              s->track + ": " + figure_text(100 * s->solve_rate()) + "% of " +
                                  std::to_string(s->runs) + " runs solved" +
                                  (plugin.empty() ? "" : " [" + plugin + "]"),
                              std::nullopt});
      // A track without a median or without metering gets no fuel point, though its solve rate is
      // still drawn.
      if (s->fuel_median && !s->unmetered)
        medians.points.push_back({ratio, static_cast<double>(s->fuel_median->value),
                                  s->track + ": median fuel " +
                                      bound_prefix(s->fuel_median->bound) +
                                      std::to_string(s->fuel_median->value) +
                                      (plugin.empty() ? "" : " [" + plugin + "]"),
                                  std::nullopt});
    }
    rate.chart.series.push_back(std::move(rates));
    fuel.chart.series.push_back(std::move(medians));
  }
  // The ratios' own range, not from 0, with a margin so that the end points stay clear of the
  // frame.
  const double margin = least == most ? 0.5 : (most - least) / 20;
  // Ratios from 3 to 5 have a margin of 0.1 and show 2.9 to 5.1. A single ratio has no spread to
  // take a share of, so the fixed 0.5 applies: 4.2 shows 3.7 to 4.7.
  for (Chart *chart : {&rate.chart, &fuel.chart}) {
    chart->x.low = least - margin;
    chart->x.high = most + margin;
  }
  rate.caption =
      "Per variable count, the share of the runs of each track that were solved, against its "
      "clauses per variable.";
  fuel.caption =
      "Per variable count, the median fuel of each track's runs (an unsolved run counted at what "
      "it spent, so a median marked > or >= in the table is a lower bound).";
  return {std::move(rate), std::move(fuel)};
}

}  // namespace

// The groups made here hold pointers into runs.records, while the figures returned hold indices
// and text. The indices are positions in `runs`, so they fit only the same ReportRuns in the same
// order.
std::vector<ReportFigure> report_figures(const ReportRuns &runs) {
  std::vector<ReportFigure> figures = phase(runs);
  if (runs.records.empty()) return figures;
  const std::vector<RunGroup> groups = run_groups(runs.records);
  const std::vector<const RunMetric *> metrics = present_metrics(runs);
  // Only metrics with at least one drawable value get here, so no cactus plot is without any value
  // of its metric.
  for (const RunMetric *metric : metrics) figures.push_back(cactus(runs, groups, *metric));
  figures.push_back(run_length(
      runs, groups, "run-length",
      "run-length distribution: the fraction of runs solved within a fuel budget",
      "fraction solved",
      "Per line, the fraction of all its runs (solved or not) that were solved within each fuel "
      "budget."));
  // Per instance when some instance ran more than once (with --seeds).
  const std::vector<RunGroup> instances = instance_groups(runs.records);
  // With one run per instance each curve would be a single step, so the plot is left out.
  if (std::any_of(instances.begin(), instances.end(),
                  [](const RunGroup &group) { return group.runs.size() > 1; }))
    figures.push_back(run_length(runs, instances, "instance-run-length",
                                 "run-length distribution per instance",
                                 "fraction of its runs solved",
                                 "One line per instance (and plug-in): the fraction of its runs, "
                                 "one per seed, solved within each fuel budget."));
  // A scatter plot of fuel needs both plug-ins metered.
  const bool all_metered = unmetered_plugins(runs.records).empty();
  // A scatter plot has one axis per plug-in, so one plug-in or three give none. Without metering
  // on both sides the fuel plot is dropped, but those of the time metrics stay.
  if (plugin_labels(runs.records).size() == 2)
    for (const RunMetric *metric : metrics)
      if (all_metered || !is_fuel(*metric)) figures.push_back(scatter(runs, *metric));
  return figures;
}

}  // namespace orvel
