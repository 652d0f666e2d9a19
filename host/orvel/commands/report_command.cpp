// orvel report: the result lines of orvel bench as one HTML page a person reads, read under the
// same rules as --from (lines of other settings are refused, a run counts once, a cut-off last
// line is skipped, every recorded solution is checked against its instance, a batch with runs
// missing is said to be one) and summarised with the same figures.
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/formats/input_text.h"
#include "host/orvel/bench/batch_completeness.h"
#include "host/orvel/bench/recorded_solutions.h"
#include "host/orvel/bench/result_lines.h"
#include "host/orvel/commands/subcommands.h"
#include "host/orvel/inputs/challenge_input.h"
#include "host/orvel/report/report_page.h"
#include "host/orvel/support/file_digest.h"
#include "host/orvel/support/output_file.h"
#include "host/orvel/support/usage_error.h"
#include "host/orvel/support/version.h"

namespace orvel {
namespace {

struct ReportSettings {
  std::vector<std::string> files;
  std::string html;
  InputLimit input_limit;
};

bool same_file(const std::string &a, const std::string &b) {
  struct stat first {
  }, second{};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The files in the order read, with the result lines counted from each: the records come file
// by file, each source "NAME:LINE".
std::vector<ReportSource> report_sources(const std::vector<std::string> &files,
                                         const ResultLines &lines) {
  std::vector<ReportSource> sources;
  std::size_t next = 0;
  for (const std::string &file : files) {
    ReportSource source;
    source.name = formats::display_name(file);
    const std::string prefix = source.name + ":";
    while (next < lines.sources.size() && lines.sources[next].rfind(prefix, 0) == 0 &&
           lines.sources[next].find(':', prefix.size()) == std::string::npos) {
      ++source.lines;
      ++next;
    }
    if (file != "-") {
      try {
        source.sha256 = file_sha256_hex(file);
      } catch (const std::runtime_error &) {
        // Read once already; a file that went away since is shown without its digest.
      }
    }
    sources.push_back(std::move(source));
  }
  return sources;
}

int run_report(const ReportSettings &settings) {
  const bool to_stdout = settings.html == "-";
  for (const std::string &file : settings.files)
    if (!to_stdout && file != "-" && same_file(file, settings.html))
      throw UsageError("--html " + settings.html + " is the result file " + file +
                       ", which the report would overwrite");
  const ResultLines lines = read_result_files(settings.files, stderr);
  if (lines.records.empty())
    throw UsageError("no result lines in " + formats::display_name(settings.files.front()) +
                     (settings.files.size() > 1 ? " and the other files" : "") +
                     ": there is nothing to report");
  verify_recorded_solutions(lines, settings.input_limit);
  const std::optional<std::string> missing = missing_runs(lines, stderr);
  const std::vector<ReportSource> sources = report_sources(settings.files, lines);
  const std::size_t runs = lines.records.size();
  const std::string page = report_html(report_runs(lines.records, lines.lines), sources,
                                       std::string("orvel ") + kOrvelVersion, missing.value_or(""));
  OutputFile out(to_stdout ? std::nullopt : std::optional(settings.html));
  out.write(page);
  out.close();
  if (!to_stdout)
    std::fprintf(stderr, "orvel: report of %zu runs written to %s\n", runs, settings.html.c_str());
  if (!missing) return 0;
  // As --from: the page shows what the lines hold, and says that it is not the whole batch.
  std::fprintf(stderr,
               "orvel: error: runs are missing: the report is of the runs the lines hold, not of "
               "the whole batch.\n%s",
               missing->c_str());
  return kExitBatchIncomplete;
}

}  // namespace

Subcommand add_report_command(CLI::App &orvel) {
  auto settings = std::make_shared<ReportSettings>();
  CLI::App *command = orvel.add_subcommand(
      "report", "Write the result lines of orvel bench as one HTML page to read in a browser");
  command->footer(
      "The page is one file that needs nothing else (its style, script and data are inline; it\n"
      "fetches nothing): the summary table of orvel bench --from and the comparison of two\n"
      "plug-ins, the cactus, run-length and (for two plug-ins) scatter plots, a table of every\n"
      "run that sorts and filters, and the provenance (the files read, the plug-ins and the\n"
      "settings). The lines are read as --from reads them: lines of other settings are refused,\n"
      "a run counts once and a cut-off last line is skipped.\n"
      "Exit status: 0 written, 2 bad arguments or lines (also a solved run whose recorded\n"
      "assignment does not satisfy its instance), 7 the page could not be written, 8 written\n"
      "but runs of the batch are missing from the lines (the page says so at its top).\n"
      "Examples:\n"
      "  orvel report results.jsonl --html report.html\n"
      "  orvel report shard-*.jsonl --html all.html\n"
      "  orvel report compare.jsonl --html - > compare.html");
  command
      ->add_option("FILE", settings->files,
                   "Result lines written by orvel bench --output ('-' for standard input).\n"
                   "Example: orvel report runs.jsonl --html runs.html")
      ->type_name("FILE.jsonl")
      ->required()
      ->expected(1, -1);
  command
      ->add_option("--html", settings->html,
                   "Write the page to OUT ('-' for standard output). An existing OUT is\n"
                   "overwritten in place, never removed. Example: --html report.html")
      ->type_name("OUT.html")
      ->required();
  add_input_limit_option(command, settings->input_limit);
  return Subcommand{command, [settings] { return run_report(*settings); }};
}

}  // namespace orvel
