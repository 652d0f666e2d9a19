// gnuplot is run as a child with the script on its standard input; it is a Debian package
// (gnuplot-nox), not something orvel links. Its standard output goes nowhere: a gnuplot that
// cannot open its output writes the image there instead.
#include "host/orvel/bench/bench_plot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "host/orvel/bench/bench_comparison.h"
#include "host/orvel/bench/run_groups.h"
#include "host/orvel/support/child_process.h"
#include "host/orvel/support/usage_error.h"

namespace orvel {

namespace {

// The size test comes first because the subtraction would wrap for a text shorter than the suffix.
// A text equal to the suffix matches too, so plot_files has to refuse a bare ".svg" itself.
bool ends_with(const std::string &text, const std::string &suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A double-quoted gnuplot string, in which a backslash escapes: each quote and backslash gets one
// in front, so a path holding them cannot end the string early.
std::string quoted(const std::string &text) {
  std::string out = text;
  // The step of 2 passes the inserted backslash and the character it escapes; a step of 1 would
  // land on that character again and never finish. For a"b the quote is found at 1, the text
  // becomes a\"b, and the search goes on at 3.
  for (std::size_t at = 0; (at = out.find_first_of("\"\\", at)) != std::string::npos; at += 2)
    out.insert(at, "\\");
  return "\"" + out + "\"";
}

// Titles go in single quotes, where gnuplot knows no escapes; a quote is doubled.
std::string title(const std::string &text) {
  std::string out;
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return "'" + out + "'";
}

// Not enhanced: the enhanced terminals read _ ^ { } @ & ~ in every text as markup, and row names
// (file names such as satlib_flat50) are shown as written.
std::string terminal(const std::string &path, int width, int height) {
  const std::string size = std::to_string(width) + "," + std::to_string(height);
  // Anything but .png falls to svg, which suits plot_files, since it lets only these two
  // extensions through.
  return (ends_with(path, ".png")
              ? "set terminal pngcairo size " + size + " noenhanced font 'sans,11'\n"
              : "set terminal svg size " + size + " dynamic noenhanced font 'sans,12'\n") +
         "set output " + quoted(path) + "\n";
}

std::string number(double value) {
  char text[40];
  // 17 significant digits read back as the same double. The longest such text, with sign and
  // three-digit exponent, has 24 characters, so the buffer cannot cut one short.
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// A range for gnuplot that is never empty: one value, or none, would make it warn.
std::string range(const char *axis, double low, double high, bool logarithmic) {
  // Written as a negation so that it also catches NaN. The scripts start their bounds at infinity,
  // so a plot without a single value arrives here with low above high and continues as 1 to 1.
  if (!(low <= high)) low = high = 1;
  if (low == high) {
    // One value is widened in the way its axis allows: 1000 becomes 500 to 2000 on a logarithmic
    // axis, where halving keeps the lower end above zero, and 3 becomes 2.5 to 3.5 on a linear
    // one.
    if (logarithmic) {
      low /= 2;
      high *= 2;
    } else {
      low -= 0.5;
      high += 0.5;
    }
  }
  return std::string("set ") + axis + "range [" + number(low) + ":" + number(high) + "]\n";
}

// A logarithmic range widened to whole powers of ten: gnuplot labels only those, so a range
// inside one decade (the fuel of similar runs) would show an axis without a single number.
std::string decade_range(const char *axis, double low, double high) {
  // Costs from 250 to 3000 give 100 to 10000. Bounds that are not positive or not in order skip
  // the logarithms and are left to range(); so is a lone power of ten, which rounding leaves at
  // zero width: 1000 ends as 500 to 2000.
  if (low > 0 && low <= high) {
    low = std::pow(10.0, std::floor(std::log10(low)));
    high = std::pow(10.0, std::ceil(std::log10(high)));
  }
  return range(axis, low, high, true);
}

// With a plug-in named "a" the key reads "n=50 [a]"; without a name it stays "n=50".
std::string plugin_suffix(const std::string &plugin) {
  return plugin.empty() ? "" : " [" + plugin + "]";
}

}  // namespace

// Looks through PATH, as the execlp in run_gnuplot does, so that a missing gnuplot is reported
// with a hint to install it and not as a failed drawing. An unset PATH counts as not found.
bool gnuplot_available() {
  const char *path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::stringstream directories(path);
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    // An empty entry in PATH stands for the working directory.
    if (directory.empty()) directory = ".";
    if (::access((directory + "/gnuplot").c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Derives the names of the extra images from the one given, keeping its extension: "out/run.svg"
// gives "out/run-cactus.svg", "out/run-rld.svg" and so on. Throws UsageError for another
// extension; the match is case-sensitive, so ".SVG" is refused.
PlotFiles plot_files(const std::string &path) {
  PlotFiles files;
  std::string extension;
  for (const char *known : {".svg", ".png"})
    if (ends_with(path, known) && path.size() > 4) extension = known;
  if (extension.empty())
    throw UsageError("--plot " + path +
                     ": the name must end in .svg or .png (the image format follows it)");
  // Both known extensions are four characters long, so cutting four leaves the stem; a longer one
  // added to the list would need its own length here and in the size test above.
  const std::string stem = path.substr(0, path.size() - 4);
  files.main = path;
  files.cactus = stem + "-cactus" + extension;
  files.run_length = stem + "-rld" + extension;
  files.instance_run_length = stem + "-rld-instances" + extension;
  files.scatter = stem + "-scatter" + extension;
  return files;
}

// Checks the names without creating or changing a file, and throws UsageError at the first that
// fails. It tests the whole set, though draw_plots writes only those that fit the records, because
// the names alone do not tell which these will be.
void check_plot_files(const PlotFiles &files) {
  for (const std::string &path :
       {files.main, files.cactus, files.run_length, files.instance_run_length, files.scatter}) {
    struct stat info {};
    // When stat fails, for whatever reason, the file is taken as absent and the directory decides.
    if (::stat(path.c_str(), &info) == 0) {
      if (!S_ISREG(info.st_mode))
        throw UsageError("--plot: " + path + " exists and is not a regular file");
      if (::access(path.c_str(), W_OK) != 0)
        throw UsageError("--plot: cannot write " + path + ": " + std::strerror(errno));
      continue;
    }
    // A bare name such as "run.svg" has an empty parent path, which means the working directory.
    std::string directory = std::filesystem::path(path).parent_path().string();
    if (directory.empty()) directory = ".";
    // Creating a file takes both write and search permission on its directory.
    if (::access(directory.c_str(), W_OK | X_OK) != 0)
      throw UsageError("--plot: cannot create " + path + ": " + directory + ": " +
                       std::strerror(errno));
  }
}

// Draws two curves per block: the solve rate on the left axis and the median fuel on the
// logarithmic right one. The blocks hold pointers into `summaries`, which must stay unchanged
// while the script is built.
std::string plot_script(const std::vector<TrackSummary> &summaries, const std::string &svg_path) {
  // One data block per variable count (and plug-in), rows sorted by the clause ratio.
  std::map<std::pair<uint64_t, std::string>, std::vector<const TrackSummary *>> blocks;
  // Starting from the opposite infinities lets the first value set both bounds; if none comes, low
  // stays above high and range() substitutes its default.
  double low_ratio = INFINITY, high_ratio = -INFINITY, low_fuel = INFINITY, high_fuel = -INFINITY;
  for (const TrackSummary &s : summaries) {
    blocks[{s.variable_count, s.plugin}].push_back(&s);
    low_ratio = std::min(low_ratio, s.clause_ratio_permille / 1000.0);
    high_ratio = std::max(high_ratio, s.clause_ratio_permille / 1000.0);
    // A logarithmic axis has no place for zero, so a median of zero is kept out of the bounds here
    // and written as NaN below, which gnuplot leaves undrawn.
    if (s.fuel_median && s.fuel_median->value > 0) {
      low_fuel = std::min(low_fuel, static_cast<double>(s.fuel_median->value));
      high_fuel = std::max(high_fuel, static_cast<double>(s.fuel_median->value));
    }
  }
  std::string script = terminal(svg_path, 900, 560);
  std::size_t block = 0;
  for (auto &[key, rows] : blocks) {
    std::sort(rows.begin(), rows.end(), [](const TrackSummary *a, const TrackSummary *b) {
      return a->clause_ratio_permille < b->clause_ratio_permille;
    });
    script += "$n" + std::to_string(block++) + " << EOD\n";
    for (const TrackSummary *s : rows) {
      char line[128];
      const bool fuel = s->fuel_median && s->fuel_median->value > 0;
      // The rows are ratio, percent solved and fuel: a ratio of 4260 permille, half solved, with
      // median 1200 gives "4.260 50.00 1200". The string behind c_str() lives until the end of
      // this statement, long enough for snprintf to copy it.
      std::snprintf(line, sizeof line, "%.3f %.2f %s\n", s->clause_ratio_permille / 1000.0,
                    100 * s->solve_rate(),
                    fuel ? std::to_string(s->fuel_median->value).c_str() : "NaN");
      script += line;
    }
    script += "EOD\n";
  }
  // The left range ends at 105 so that points at 100% stay clear of the frame, and "nomirror"
  // keeps the left tics off the right side, which carries the fuel scale.
  script +=
      "set title 'drovane: solve rate and median fuel against the clause ratio'\n"
      "set xlabel 'clauses per variable'\n"
      "set ylabel 'solved (%)'\n"
      "set yrange [0:105]\n"
      "set y2label 'median fuel'\n"
      "set logscale y2\n"
      "set y2tics\n"
      "set ytics nomirror\n"
      "set key below\n"
      "set grid\n";
  script += range("x", low_ratio, high_ratio, false) + range("y2", low_fuel, high_fuel, true);
  script += "plot ";
  // The numbering starts again and walks the same map in the same order, so $n0, $n1 and so on
  // name the blocks written above.
  block = 0;
  for (const auto &[key, rows] : blocks) {
    const std::string data = "$n" + std::to_string(block);
    const std::string n = "n=" + std::to_string(key.first) + plugin_suffix(key.second);
    if (block != 0) script += ", \\\n     ";
    // Both curves of a block share a colour, and the dashes mark the fuel. Columns 2 and 3 are the
    // percent and the median of the rows above.
    script += data + " using 1:2 with linespoints lw 2 pt 7 lc " + std::to_string(block + 1) +
              " title 'solved, " + n + "', \\\n     " + data +
              " using 1:3 axes x1y2 with linespoints dt 2 pt 6 lc " + std::to_string(block + 1) +
              " title 'median fuel, " + n + "'";
    ++block;
  }
  script += "\n";
  return script;
}

// Writes one data block per group, with the rank in column 1, then fuel, time in the plug-in and,
// if present, processor time; each panel then plots its own column against the rank.
std::string cactus_script(const std::vector<BenchRecord> &records, const std::string &path) {
  const std::vector<RunGroup> groups = run_groups(records);
  // Processor time as the kernel counted it, when every run has it (lines of an older orvel
  // do not).
  const bool cpu = !records.empty() &&
                   std::all_of(records.begin(), records.end(),
                               [](const BenchRecord &r) { return r.cpu_seconds.has_value(); });
  const int panels = cpu ? 3 : 2;
  std::string script = terminal(path, cpu ? 1500 : 1200, 560);
  // Per panel: fuel, time in the plug-in, processor time.
  double most[3] = {1, 1e-6, 1e-6}, least[3] = {INFINITY, INFINITY, INFINITY};
  std::size_t most_solved = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // Each cost sorted on its own: the k-th point is the k-th cheapest run in that cost.
    std::vector<double> cost[3];
    for (const BenchRecord *r : groups[g].runs)
      if (r->solved && r->fuel_consumed) {
        // The floors keep a zero off the logarithmic axis: fuel 0 is drawn as 1 and a time of 0 as
        // 1e-7.
        cost[0].push_back(std::max(1.0, static_cast<double>(*r->fuel_consumed)));
        cost[1].push_back(std::max(1e-7, r->plugin_seconds));
        cost[2].push_back(std::max(1e-7, r->cpu_seconds.value_or(0)));
      }
    for (int panel = 0; panel < 3; ++panel) {
      std::vector<double> &c = cost[panel];
      std::sort(c.begin(), c.end());
      // Costs that will not be drawn must not stretch the axes: the fuel of an unmetered group,
      // and processor time when the third panel is absent.
      if (c.empty() || (panel == 0 && groups[g].unmetered) || (panel == 2 && !cpu)) continue;
      least[panel] = std::min(least[panel], c.front());
      most[panel] = std::max(most[panel], c.back());
    }
    script += "$g" + std::to_string(g) + " << EOD\n";
    // Costs 5, 2 and 9 give the rows "1 2", "2 5" and "3 9": three runs are solved if each may
    // cost up to 9.
    for (std::size_t i = 0; i < cost[0].size(); ++i)
      script += std::to_string(i + 1) + " " + (groups[g].unmetered ? "NaN" : number(cost[0][i])) +
                " " + number(cost[1][i]) + (cpu ? " " + number(cost[2][i]) : "") + "\n";
    // An empty block would make gnuplot warn: a line with no point instead.
    if (cost[0].empty()) script += cpu ? "0 NaN NaN NaN\n" : "0 NaN NaN\n";
    script += "EOD\n";
    most_solved = std::max(most_solved, cost[0].size());
  }
  script += "set multiplot layout 1," + std::to_string(panels) +
            " title 'cactus plot: the solved runs of each line sorted by their cost'\n"
            "set xlabel 'runs solved'\n"
            "set logscale y\n"
            "set key top left\n"
            "set grid\n";
  // Set once before the panels, so they share one horizontal axis that reaches the longest curve,
  // and at least 1 when nothing was solved.
  script += range("x", 0, static_cast<double>(std::max<std::size_t>(most_solved, 1)), false);
  const char *const labels[3] = {"fuel", "time in the plug-in (s)",
                                 "processor time, counted by the kernel (s)"};
  for (int panel = 0; panel < panels; ++panel) {
    // gnuplot keeps settings from one plot to the next, so each panel sets its own label and
    // range.
    script += std::string("set ylabel '") + labels[panel] + "'\n" +
              decade_range("y", least[panel], most[panel]);
    script += "plot ";
    bool first = true;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      // A plug-in without metering has no fuel to draw; an empty panel still gets one line.
      const bool last = g + 1 == groups.size();
      // Skips the unmetered groups of the fuel panel, except when the last group is reached with
      // nothing drawn yet: its rows of NaN then give "plot" the argument it needs.
      if (panel == 0 && groups[g].unmetered && !(first && last)) continue;
      if (!first) script += ", \\\n     ";
      first = false;
      // Panel 0 reads column 2, as column 1 is the rank. The dash type follows the plug-in, so
      // that the lines of one plug-in look alike.
      script += "$g" + std::to_string(g) + " using 1:" + std::to_string(panel + 2) +
                " with linespoints pt 7 ps 0.4 dt " + std::to_string(groups[g].plugin + 1) +
                " title " + title(groups[g].name);
    }
    script += "\n";
  }
  script += "unset multiplot\n";
  return script;
}

namespace {

// A step per solved run: the fraction of all runs of the line solved within that cost, in fuel,
// or in time in the plug-in when no line is metered. A line of an unmetered plug-in is left out
// of a fuel plot.
std::string run_length_lines(const std::vector<RunGroup> &groups, const std::string &path,
                             const std::string &what) {
  const bool by_time =
      std::all_of(groups.begin(), groups.end(), [](const RunGroup &g) { return g.unmetered; });
  std::string script = terminal(path, 900, 560);
  double least = INFINITY, most = by_time ? 1e-6 : 1;
  // Indices of the groups that got a data block. The plot command goes through these, since naming
  // a block that was skipped would be an error in gnuplot.
  std::vector<std::size_t> drawn;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (!by_time && groups[g].unmetered) continue;
    std::vector<double> cost;
    for (const BenchRecord *r : groups[g].runs)
      if (r->solved && (by_time || r->fuel_consumed))
        cost.push_back(by_time ? std::max(1e-7, r->plugin_seconds)
                               : std::max(1.0, static_cast<double>(*r->fuel_consumed)));
    std::sort(cost.begin(), cost.end());
    script += "$g" + std::to_string(g) + " << EOD\n";
    // The divisor counts unsolved runs too, so a curve ends at its solve rate and not at 1: with 4
    // of 10 runs solved the steps are 0.1, 0.2, 0.3 and 0.4.
    const double runs = static_cast<double>(groups[g].runs.size());
    for (std::size_t i = 0; i < cost.size(); ++i)
      script += number(cost[i]) + " " + number((i + 1) / runs) + "\n";
    // Keeps the block from being empty, so the group still has its entry in the key.
    if (cost.empty()) script += "NaN NaN\n";
    script += "EOD\n";
    if (!cost.empty()) least = std::min(least, cost.front()), most = std::max(most, cost.back());
    drawn.push_back(g);
  }
  const std::string budget = by_time ? "time in the plug-in" : "fuel budget";
  script += "set title " +
            title("run-length distribution" + what + ": the fraction of runs " +
                  "solved within a " + budget) +
            "\n"
            "set xlabel " +
            title(by_time ? "time in the plug-in (s)" : "fuel budget") +
            "\n"
            "set ylabel 'fraction solved'\n"
            "set logscale x\n"
            "set yrange [0:1.05]\n"
            "set grid\n";
  // Hundreds of files would leave no room for the curves in a key.
  script += drawn.size() > 16 ? "set key off\n" : "set key bottom right\n";
  script += decade_range("x", least, most);
  script += "plot ";
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    const RunGroup &group = groups[drawn[i]];
    if (i != 0) script += ", \\\n     ";
    // "steps" holds the fraction level until the next cost, because nothing more is solved between
    // two costs.
    script += "$g" + std::to_string(drawn[i]) + " using 1:2 with steps lw 2 dt " +
              std::to_string(group.plugin + 1) + " title " + title(group.name);
  }
  script += "\n";
  return script;
}

}  // namespace

std::string run_length_script(const std::vector<BenchRecord> &records, const std::string &path) {
  return run_length_lines(run_groups(records), path, "");
}

std::string instance_run_length_script(const std::vector<BenchRecord> &records,
                                       const std::string &path) {
  return run_length_lines(instance_groups(records), path, " per instance");
}

// Draws a point per run that both plug-ins made, with A across and B up, so a point below the
// diagonal is a run where B was cheaper. Returns an empty script unless the records name exactly
// two plug-ins; draw_plots makes the same test before it calls.
std::string scatter_script(const std::vector<BenchRecord> &records, const std::string &path) {
  const auto labels = plugin_labels(records);
  if (labels.size() != 2) return "";
  const std::vector<RunPair> pairs = paired_runs(records, labels[0].first, labels[1].first);
  const std::vector<std::string> unmetered = unmetered_plugins(records);
  // A ratio of fuels needs both sides metered, so one unmetered plug-in removes the fuel panel and
  // leaves the time panel alone.
  const bool fuel = unmetered.empty();
  struct Panel {
    std::string name, axis;
    double (*cost)(const BenchRecord &);
  };
  std::vector<Panel> panels;
  if (fuel)
    panels.push_back({"fuel", "fuel", [](const BenchRecord &r) {
                        return std::max(1.0, static_cast<double>(r.fuel_consumed.value_or(0)));
                      }});
  panels.push_back({"time", "time in the plug-in (s)",
                    [](const BenchRecord &r) { return std::max(1e-7, r.plugin_seconds); }});
  // The width follows the number of panels: 640 for one, 1200 for two.
  std::string script = terminal(path, 560 * static_cast<int>(panels.size()) + 80, 560);
  script += "set multiplot layout 1," + std::to_string(panels.size()) + " title " +
            title(
                "A against B, one point per (instance, seed) run; unsolved runs at the "
                "border") +
            "\n"
            "set logscale xy\n"
            "set size ratio -1\n"
            "set grid\n"
            "set key bottom right\n"
            "set samples 200\n";
  for (std::size_t p = 0; p < panels.size(); ++p) {
    const Panel &panel = panels[p];
    // The axes end at the decade above every cost; a run one plug-in did not solve sits there.
    double least = INFINITY, most = 0;
    for (const RunPair &pair : pairs)
      if (pair.a && pair.b)
        for (const BenchRecord *r : {pair.a, pair.b}) {
          // Unsolved runs count here with their real cost, although they are drawn at the border,
          // so the border does not fall below what they used.
          least = std::min(least, panel.cost(*r));
          most = std::max(most, panel.cost(*r));
        }
    // Without a single pair the bounds become 1, and the panel is drawn empty from 1 to 10.
    if (!(least <= most)) least = most = 1;
    // Costs from 250 to 3000 give a low end of 100 and a border of 10000.
    const double low = std::pow(10.0, std::floor(std::log10(least)));
    double border = std::pow(10.0, std::ceil(std::log10(most)));
    // If the costs are one same power of ten, both ends round to it; the border then moves up a
    // decade to keep the axis from being empty.
    if (border <= low) border = low * 10;
    std::string both, either;
    for (const RunPair &pair : pairs) {
      if (!pair.a || !pair.b) continue;
      // The cost of an unsolved run is only what it had used when it stopped, not the price of a
      // solution, so the border takes its place. A run that only B solved, at 300, lies at
      // (border, 300).
      const double a = pair.a->solved ? panel.cost(*pair.a) : border;
      const double b = pair.b->solved ? panel.cost(*pair.b) : border;
      ((pair.a->solved && pair.b->solved) ? both : either) += number(a) + " " + number(b) + "\n";
    }
    // Panel name and index together keep the blocks apart, as in $fuel0both and $time1either.
    const std::string block = "$" + panel.name + std::to_string(p);
    script += block + "both << EOD\n" + (both.empty() ? "NaN NaN\n" : both) + "EOD\n";
    script += block + "either << EOD\n" + (either.empty() ? "NaN NaN\n" : either) + "EOD\n";
    // Both axes get the same range, which together with the equal scaling set above puts B = A on
    // the true diagonal.
    script += "set title " + title(panel.name) + "\n" + "set xlabel " + title("A: " + panel.axis) +
              "\n" + "set ylabel " + title("B: " + panel.axis) + "\n" + "set xrange [" +
              number(low) + ":" + number(border) + "]\n" + "set yrange [" + number(low) + ":" +
              number(border) + "]\n";
    // On logarithmic axes a constant factor is a parallel shift, so the lines for 2A and A/2 run
    // beside the diagonal and show at a glance which runs differ by more than a factor of two.
    script +=
        "plot x with lines lc 'black' title 'B = A', \\\n"
        "     2*x with lines dt 2 lc 'gray40' title 'B = 2A', \\\n"
        "     x/2 with lines dt 3 lc 'gray40' title 'B = A/2', \\\n"
        "     " +
        block + "both using 1:2 with points pt 7 ps 0.5 lc 1 title 'solved by both', \\\n" +
        "     " + block +
        "either using 1:2 with points pt 6 ps 0.8 lc 7 title 'unsolved by one or both "
        "(at the border)'\n";
  }
  script += "unset multiplot\n";
  return script;
}

// Feeds the script through a pipe and returns once gnuplot has exited. Throws std::runtime_error
// if gnuplot is missing, the pipe cannot be made or the exit status is not 0.
void run_gnuplot(const std::string &script, const std::string &path) {
  if (!gnuplot_available())
    throw std::runtime_error(
        "--plot needs gnuplot, which is not installed (on Debian: apt-get install gnuplot-nox)");
  int input[2];
  // Close-on-exec matters for the write end: if gnuplot inherited it, its own copy would hold its
  // standard input open and it would wait forever for the end of the script. The copy that dup2
  // makes on standard input does not carry the flag and survives the exec.
  if (::pipe2(input, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  // Optional, so that the child can be started inside the try block and still be waited for after
  // it.
  std::optional<ChildProcess> gnuplot;
  try {
    gnuplot.emplace(
        [&] {
          ::dup2(input[0], STDIN_FILENO);
          const int null = ::open("/dev/null", O_WRONLY);
          // If /dev/null cannot be opened, gnuplot still runs, with the standard output it
          // inherited.
          if (null >= 0) ::dup2(null, STDOUT_FILENO);
          ::execlp("gnuplot", "gnuplot", static_cast<char *>(nullptr));
          ::_exit(127);
        },
        false);
  } catch (...) {
    ::close(input[0]);
    ::close(input[1]);
    // No child took over the pipe, so both ends are closed here before the error goes on to the
    // caller.
    throw;
  }
  ::close(input[0]);
  std::size_t written = 0;
  while (written < script.size()) {
    // A write may take only part of the script, as a pipe holds a limited amount, so the loop
    // continues from what was accepted.
    const ssize_t n = ::write(input[1], script.data() + written, script.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A failed write only ends the feeding; whether the plot succeeded is judged by the exit
    // status below.
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(input[1]);
  // The write end has to be closed before this wait, as gnuplot reads until the end of its input.
  // The 127 of a failed exec is reported here as well.
  if (!gnuplot->wait().exited_with(0))
    throw std::runtime_error("gnuplot failed to draw " + path + " (see its message above)");
}

// Draws the images that fit the records, one gnuplot run after another, and returns a line for
// each. If one fails, the exception ends the series, and images already drawn stay on disk.
std::vector<std::string> draw_plots(const std::vector<TrackSummary> &summaries,
                                    const std::vector<BenchRecord> &records,
                                    const PlotFiles &files) {
  // A single record with a file name makes the whole batch a file batch. The summary plot is then
  // left out and the cactus plot takes the main name, so files.cactus is not written.
  const bool tracks = std::all_of(records.begin(), records.end(),
                                  [](const BenchRecord &r) { return r.file.empty(); });
  std::vector<std::string> said;
  if (tracks) {
    run_gnuplot(plot_script(summaries, files.main), files.main);
    said.push_back("plot written to " + files.main);
    run_gnuplot(cactus_script(records, files.cactus), files.cactus);
    said.push_back("cactus plot written to " + files.cactus);
  } else {
    run_gnuplot(cactus_script(records, files.main), files.main);
    said.push_back("cactus plot written to " + files.main);
  }
  run_gnuplot(run_length_script(records, files.run_length), files.run_length);
  said.push_back("run-length distribution written to " + files.run_length);
  if (!tracks) {
    run_gnuplot(instance_run_length_script(records, files.instance_run_length),
                files.instance_run_length);
    said.push_back("run-length distribution per instance written to " + files.instance_run_length);
  }
  // The same condition as in scatter_script, so its empty script never reaches gnuplot.
  if (plugin_labels(records).size() == 2) {
    run_gnuplot(scatter_script(records, files.scatter), files.scatter);
    said.push_back("scatter plot of A against B written to " + files.scatter);
  }
  return said;
}

}  // namespace orvel
