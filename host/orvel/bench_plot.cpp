// gnuplot is run as a child with the script on its standard input; it is a Debian package
// (gnuplot-nox), not something orvel links.
#include "host/orvel/bench_plot.h"

#include "host/orvel/child_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace orvel {

// Draws track summaries by writing a gnuplot script and piping it to a gnuplot child. draw_plot
// first looks for an executable on PATH, then builds the whole script in memory, starts the child,
// sends the text, closes the pipe and waits; the exit status alone decides success. plot_script
// starts no process and opens no file, it only returns text. In the PATH search an empty entry
// between two colons means the current directory, and an unset PATH counts as not found.
bool gnuplot_available() {
  const char *path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::stringstream directories(path);
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    if (directory.empty()) directory = ".";
    if (::access((directory + "/gnuplot").c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string plot_script(const std::vector<TrackSummary> &summaries, const std::string &svg_path) {
  // One data block per variable count, rows sorted by the clause ratio.
  std::map<uint64_t, std::vector<const TrackSummary *>> by_size;
  // The map iterates by ascending variable count, and both loops below rely on that same order to
  // pair a block number with its count.
  for (const TrackSummary &s : summaries) by_size[s.variable_count].push_back(&s);
  std::string script;
  std::string quoted_path = svg_path;
  // Stepping by two passes the inserted backslash and the quote itself; a smaller step would find
  // the same quote again and never end. For a"b the quote is at 1, the text becomes a\"b and the
  // search resumes at 3.
  for (std::size_t at = 0; (at = quoted_path.find('"', at)) != std::string::npos; at += 2) quoted_path.insert(at, "\\");
  // SVG unless the name asks for PNG.
  const bool png = svg_path.size() >= 4 && svg_path.compare(svg_path.size() - 4, 4, ".png") == 0;
  // The suffix match is case-sensitive, so a name ending in .PNG still gets the SVG terminal.
  script += png ? "set terminal pngcairo size 900,560 enhanced font 'sans,11'\n"
                : "set terminal svg size 900,560 dynamic enhanced font 'sans,12'\n";
  script += "set output \"" + quoted_path + "\"\n";
  std::size_t block = 0;
  for (auto &[n, rows] : by_size) {
    std::sort(rows.begin(), rows.end(),
              [](const TrackSummary *a, const TrackSummary *b) { return a->clause_ratio_permille < b->clause_ratio_permille; });
    // The data block name uses a running number, so the first variable count is $n0 whatever its
    // value.
    script += "$n" + std::to_string(block++) + " << EOD\n";
    for (const TrackSummary *s : rows) {
      char line[128];
      // The columns are ratio, percent solved and median fuel: 4200 permille with half the runs
      // solved gives "4.200 50.00". NaN keeps the third column present while gnuplot draws no
      // point for it.
      std::snprintf(line, sizeof line, "%.3f %.2f %s\n", s->clause_ratio_permille / 1000.0, 100 * s->solve_rate(),
                    s->fuel_median ? std::to_string(*s->fuel_median).c_str() : "NaN");
      script += line;
    }
    script += "EOD\n";
  }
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
  script += "plot ";
  block = 0;
  for (const auto &[n, rows] : by_size) {
    const std::string data = "$n" + std::to_string(block);
    if (block != 0) script += ", \\\n     ";
    // Each count adds two curves from one block in the same colour, the rate on the left axis and
    // the fuel on the right.
    script += data + " using 1:2 with linespoints lw 2 pt 7 lc " + std::to_string(block + 1) + " title 'solved, n=" +
              std::to_string(n) + "', \\\n     " + data + " using 1:3 axes x1y2 with linespoints dt 2 pt 6 lc " +
              std::to_string(block + 1) + " title 'median fuel, n=" + std::to_string(n) + "'";
    ++block;
  }
  script += "\n";
  return script;
}

void draw_plot(const std::vector<TrackSummary> &summaries, const std::string &svg_path) {
  if (!gnuplot_available())
    throw std::runtime_error("--plot needs gnuplot, which is not installed (on Debian: apt-get install gnuplot-nox)");
  const std::string script = plot_script(summaries, svg_path);
  int input[2];
  // Close-on-exec drops both pipe ends when gnuplot starts, while the copy dup2 puts on standard
  // input stays open. If the child kept the write end, it would never see the end of its own
  // input.
  if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  std::optional<ChildProcess> gnuplot;
  try {
    // The _exit is reached only when execlp fails, and its 127 then shows up as a failed exit
    // status in the wait below.
    gnuplot.emplace(
        [&] {
          ::dup2(input[0], STDIN_FILENO);
          ::execlp("gnuplot", "gnuplot", static_cast<char *>(nullptr));
          ::_exit(127);
        },
        false);
  } catch (...) {
    ::close(input[0]);
    ::close(input[1]);
    throw;
  }
  ::close(input[0]);
  std::size_t written = 0;
  while (written < script.size()) {
    // A write may accept only part of the script, so the loop continues from the count already
    // written.
    const ssize_t n = ::write(input[1], script.data() + written, script.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(input[1]);
  // The write end has to be closed before this wait, because gnuplot reads until end of input and
  // both processes would otherwise wait for each other.
  if (!gnuplot->wait().exited_with(0))
    throw std::runtime_error("gnuplot failed to draw " + svg_path + " (see its message above)");
}

}  // namespace orvel
