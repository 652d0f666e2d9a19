// Every record is checked against the first one read: the settings that decide a run's figures
// must be the same, and every file must hold the same plug-ins (a comparison holds two, each
// line naming its own).
#include "host/orvel/bench/result_lines.h"

#include <set>
#include <unordered_map>

#include "host/formats/input_error.h"
#include "host/formats/input_text.h"
#include "host/orvel/support/usage_error.h"

namespace orvel {

// The plug-in is compared first, then whether settings were recorded at all, and only then the
// single settings, so a line without recorded settings is reported as that and not as a difference
// in some value.
std::optional<std::string> settings_difference(const RunSettings &first, const RunSettings &second,
                                               bool with_plugin) {
  if (with_plugin && first.plugin_sha256 != second.plugin_sha256)
    return "plugin_sha256: " + first.plugin_sha256 + " (" + first.plugin + ") and " +
           second.plugin_sha256 + " (" + second.plugin + ")";
  if (first.recorded != second.recorded)
    return std::string("settings: recorded in one and not in the other (a line of an older orvel)");
  // The two lists are compared position by position, so comparable_settings must give the same
  // settings in the same order for both.
  const auto a = comparable_settings(first), b = comparable_settings(second);
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].second != b[i].second)
      return a[i].first + ": " + a[i].second.dump() + " and " + b[i].second.dump();
  return std::nullopt;
}

namespace {

// A std::set iterates in sorted order, so the list does not depend on the order of the lines.
std::string plugin_list(const std::set<std::string> &plugins) {
  std::string text;
  for (const std::string &sha : plugins) text += (text.empty() ? "" : ", ") + sha;
  return text;
}

}  // namespace

// Run keys, the first plug-in set and the records carry over from file to file, so duplicates and
// differences are found across files as well as within one. A problem that throws discards
// everything read so far.
ResultLines read_result_files(const std::vector<std::string> &files, std::FILE *warnings) {
  ResultLines result;
  std::unordered_map<std::string, std::string> first_source;  // run key -> "FILE:LINE"
  std::optional<std::set<std::string>> first_plugins;
  std::string first_file;
  std::size_t dropped = 0;
  for (const std::string &file : files) {
    const std::string name = formats::display_name(file);
    std::string text;
    try {
      text = formats::read_input(file);
    } catch (const formats::InputError &error) {
      throw UsageError(error.what());
    }
    std::set<std::string> plugins;
    std::size_t line_number = 0, pos = 0;
    // Reset for each file, so that on return these three describe the last file of the list.
    result.cut_off = false;
    result.whole_lines_size = 0;
    result.unterminated = false;
    while (pos < text.size()) {
      std::size_t end = text.find('\n', pos);
      // A line counts as whole only if its newline was found. Without one, `end` is the size of
      // the text and `pos` moves past it, which ends the loop.
      const bool whole = end != std::string::npos;
      if (!whole) end = text.size();
      const std::string line = text.substr(pos, end - pos);
      pos = end + 1;
      ++line_number;
      const std::string source = name + ":" + std::to_string(line_number);
      // Blank lines are skipped but still numbered, so the sources match what an editor shows.
      if (line.find_first_not_of(" \t\r") == std::string::npos) {
        if (whole) result.whole_lines_size = pos;
        continue;
      }
      BenchRecord record;
      std::optional<RecordedPlan> plan;
      nlohmann::json object;
      try {
        object = nlohmann::json::parse(line);
        record = bench_record_from_json(object);
        // The plan is parsed inside the same try, so a malformed plan is treated like any other
        // malformed line.
        if (object.contains("batch_plan")) plan = plan_from_json(object["batch_plan"]);
      } catch (const std::exception &error) {
        // Only a last line without its newline is excused. After one whole line of 300 bytes,
        // newline included, and 40 bytes of a broken one, whole_lines_size stays at 300 and
        // cut_off is set.
        if (!whole) {
          // An interrupted run stops in the middle of a line; the runs before it are intact.
          std::fprintf(
              warnings,
              "orvel: warning: %s: the last line is cut off (an interrupted run?); skipped\n",
              source.c_str());
          result.cut_off = true;
          break;
        }
        throw UsageError(source + ": not a result line of orvel bench: " + error.what());
      }
      if (whole) result.whole_lines_size = pos;
      // A last line that parses but lacks its newline is kept as a record, yet whole_lines_size
      // still ends before it.
      result.unterminated = !whole;
      // The first plan seen for a batch is written out again and hashed, and must give the
      // batch_sha256 of the line that carries it. Plans are stored once per digest.
      if (plan && !result.plans.count(record.batch)) {
        if (plan_digest(*plan) != record.batch)
          throw UsageError(source +
                           ": the batch plan it carries is not the plan of its batch_sha256 " +
                           record.batch + " (the line was changed)");
        result.plans.emplace(record.batch, std::move(*plan));
      }
      // The plug-in is left out here because a comparison holds two; the set of each file is
      // checked below instead. This runs before duplicates are dropped, so a repeated run with
      // other settings is an error and not a warning.
      if (!result.records.empty()) {
        if (const auto difference =
                settings_difference(result.records.front().settings, record.settings, false))
          throw UsageError(
              result.sources.front() + " and " + source +
              " were run with different settings, which cannot be summarised together: " +
              *difference);
      }
      // Added before the duplicate test, so a file made up entirely of repeated runs still has its
      // plug-ins compared.
      plugins.insert(record.settings.plugin_sha256);
      // try_emplace leaves an existing entry alone, so `it` names the place where the run was
      // first counted.
      const auto [it, added] = first_source.try_emplace(run_key(record), source);
      if (!added) {
        // The first ten duplicates are named one by one and the rest only counted: twelve give ten
        // warnings and a closing one that says 12.
        if (++dropped <= 10) {
          const std::string instance = record.file.empty() ? record.track : record.file;
          const std::string seed =
              record.seed_index ? "seed " + std::to_string(*record.seed_index) : "its own seed";
          std::fprintf(
              warnings,
              "orvel: warning: %s: the run of %s with %s is already counted (%s); skipped\n",
              source.c_str(), instance.c_str(), seed.c_str(), it->second.c_str());
        }
        continue;
      }
      // The three vectors grow together, after every check has passed, so one index finds a
      // record, its source and its line.
      result.records.push_back(std::move(record));
      result.sources.push_back(source);
      result.lines.push_back(std::move(object));
    }
    // A file without any result line has no plug-ins to compare and is let through.
    if (!plugins.empty()) {
      if (!first_plugins) {
        first_plugins = plugins;
        first_file = name;
      } else if (plugins != *first_plugins) {
        throw UsageError(first_file + " and " + name +
                         " hold the runs of different plug-ins, which cannot be summarised "
                         "together: plugin_sha256: " +
                         plugin_list(*first_plugins) + " and " + plugin_list(plugins) +
                         " (to compare plug-ins, run them in one batch: --plugin A --plugin B)");
      }
    }
  }
  if (dropped > 10)
    std::fprintf(warnings,
                 "orvel: warning: %zu results of runs already counted were skipped in all\n",
                 dropped);
  return result;
}

}  // namespace orvel
