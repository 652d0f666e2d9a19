// Everything static (tables, plots, provenance) is written here, each text through html_escaped;
// only the table of runs is built by the page's script, from the data element.
#include "host/orvel/report/report_page.h"

#include <algorithm>
#include <map>
#include <set>

#include "challenges/satisfiability/base64.h"
#include "host/orvel/bench/bench_comparison.h"
#include "host/orvel/report/html_text.h"
#include "host/orvel/report/report_plots.h"
#include "host/orvel/report/report_script.h"
#include "host/orvel/support/file_digest.h"

namespace orvel {

namespace {

// Only the text is escaped. The tag and the attributes go in as they are, so callers must pass
// fixed markup there, never text from a result line.
std::string element(const std::string &tag, const std::string &text,
                    const std::string &attributes = "") {
  return "<" + tag + (attributes.empty() ? "" : " " + attributes) + ">" + html_escaped(text) +
         "</" + tag + ">";
}

// A table of text cells, rows[0] the header; columns from `names` on are figures.
std::string cells_table(const std::string &id, const std::vector<std::vector<std::string>> &rows,
                        std::size_t names) {
  // The id is not escaped, and rows must hold at least the header, because front() of an empty
  // vector is undefined.
  std::string html = "<div class=\"wide\"><table id=\"" + id + "\">\n<thead><tr>";
  for (const std::string &cell : rows.front()) html += element("th", cell);
  html += "</tr></thead>\n<tbody>\n";
  for (std::size_t r = 1; r < rows.size(); ++r) {
    html += "<tr>";
    // With names = 2, cells 0 and 1 are plain text and cells from 2 on get the "num" class. Rows
    // may differ in length, as each is walked to its own end.
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      html += element("td", rows[r][c], c < names ? "" : "class=\"num\"");
    html += "</tr>\n";
  }
  return html + "</tbody></table></div>\n";
}

std::string legend(const std::string &text) {
  return element("p", text, "class=\"legend\"") + "\n";
}

std::string summary_section(const ReportRuns &runs) {
  const std::vector<TrackSummary> summaries = summarize(runs.records);
  const SummaryCells cells = summary_cells(summaries);
  std::string html = "<section id=\"summary\">\n<h2>Summary</h2>\n";
  html += cells_table("summary-table", cells.rows, cells.names);
  html += legend(summary_legend(summaries));
  // The comparison is between a pair of plug-ins, so a report of one plug-in, or of three or more,
  // shows the summary alone.
  if (plugin_labels(runs.records).size() == 2) {
    const Comparison comparison = compare_plugins(runs.records);
    html += "<h3 id=\"comparison\">Comparison</h3>\n";
    html += cells_table("comparison-table", comparison_cells(comparison), 1);
    html += legend(comparison_legend(comparison));
  }
  return html + "</section>\n";
}

std::string plots_section(const ReportRuns &runs) {
  std::string html = "<section id=\"plots\">\n<h2>Plots</h2>\n<div class=\"figures\">\n";
  // The chart is inserted as finished SVG markup, while its caption is plain text and goes through
  // element.
  for (const ReportFigure &figure : report_figures(runs))
    html += "<figure>\n" + chart_svg(figure.chart) + element("figcaption", figure.caption) +
            "\n</figure>\n";
  return html + "</div>\n</section>\n";
}

// The table's head and body and the two select lists are written empty, to be filled in the
// browser; without JavaScript the noscript text stands in for them. The ids are what a script
// finds these elements by, so renaming one means changing its users as well.
std::string runs_section() {
  return "<section id=\"runs\">\n<h2>Runs</h2>\n"
         "<p class=\"legend\">One row per run (an instance with one seed, and the plug-in). Click "
         "a column's name to sort by it (again to reverse), a row to see its whole line; the view "
         "is kept in the address, so that it can be linked to.</p>\n"
         "<div class=\"controls\"><input id=\"runs-filter\" type=\"search\" size=\"40\" "
         "placeholder=\"filter: any text of a run\" aria-label=\"filter\">"
         "<select id=\"runs-outcome\" aria-label=\"outcome\"></select>"
         "<select id=\"runs-plugin\" aria-label=\"plug-in\"></select>"
         "<span id=\"runs-count\"></span>"
         "<button id=\"runs-more\" type=\"button\" hidden>show every run</button></div>\n"
         "<noscript><p>The table of runs needs JavaScript; the data is in the page's "
         "report-data element.</p></noscript>\n"
         "<table id=\"runs-table\"><thead id=\"runs-head\"></thead><tbody "
         "id=\"runs-body\"></tbody></table>\n"
         "<pre id=\"run-detail\"></pre>\n</section>\n";
}

std::string provenance_section(const ReportRuns &runs, const std::vector<ReportSource> &sources,
                               const std::string &writer) {
  std::string html = "<section id=\"provenance\">\n<h2>Provenance</h2>\n<h3>Result lines</h3>\n";
  std::vector<std::vector<std::string>> files = {{"file", "SHA-256", "result lines"}};
  for (const ReportSource &source : sources)
    files.push_back(
        {source.name, source.sha256.empty() ? "-" : source.sha256, std::to_string(source.lines)});
  html += cells_table("sources-table", files, 2);
  html += "<h3>Plug-ins</h3>\n";
  std::vector<std::vector<std::string>> plugins = {{"plug-in", "file as given", "SHA-256"}};
  // Each label is a pair: first the digest, which may be empty, then the file as given. The short
  // name in the first column appears only when there are several plug-ins to tell apart.
  const auto labels = plugin_labels(runs.records);
  for (std::size_t i = 0; i < labels.size(); ++i)
    plugins.push_back({labels.size() > 1 ? plugin_label(i) : "-", labels[i].second,
                       labels[i].first.empty() ? "not recorded" : labels[i].first});
  // With names equal to the number of columns, no cell is styled as a figure.
  html += cells_table("plugins-table", plugins, 3);
  // The batches the lines come from: the digest of each batch's plan and its shards.
  std::map<std::string, std::map<std::string, std::size_t>> batches;
  // Counts runs per plan and shard. Lines without a textual batch_sha256 belong to no batch and
  // are skipped. Two lines of one plan with shard "a" and one without a shard give the rows "a" 2
  // and "whole" 1.
  for (const nlohmann::ordered_json &run : runs.objects) {
    const auto plan = run.find("batch_sha256");
    if (plan == run.end() || !plan->is_string()) continue;
    const auto shard = run.find("shard");
    // Indexing a missing entry creates it with a count of zero, so the increment needs no check.
    ++batches[plan->get<std::string>()]
             [shard != run.end() && shard->is_string() ? shard->get<std::string>() : "whole"];
  }
  if (!batches.empty()) {
    std::vector<std::vector<std::string>> rows = {{"batch plan (SHA-256)", "shard", "runs"}};
    for (const auto &[plan, shards] : batches)
      for (const auto &[shard, count] : shards)
        rows.push_back({plan, shard, std::to_string(count)});
    html += "<h3>Batches</h3>\n" + cells_table("batches-table", rows, 2);
  }
  html += "<h3>Settings of every run</h3>\n<dl class=\"provenance\" id=\"settings\">\n";
  // The first record stands for all of them, so the heading holds only when the runs passed in
  // agree on these settings. A string value is taken by get because dump would put it in quotes.
  if (!runs.records.empty())
    for (const auto &[key, value] : comparable_settings(runs.records.front().settings))
      html += element("dt", key) +
              element("dd", value.is_string() ? value.get<std::string>() : value.dump()) + "\n";
  html += element("dt", "report written by") + element("dd", writer) + "\n</dl>\n";
  return html + "</section>\n";
}

// Builds the object held by the page's report-data element: columns, runs, outcomes and plug-in
// names. script_json takes a plain nlohmann::json, whose objects sort their keys, so the order of
// the columns survives because they are an array, not because the object here is an ordered one.
std::string page_data(const ReportRuns &runs) {
  nlohmann::ordered_json data;
  nlohmann::ordered_json columns = nlohmann::ordered_json::array();
  for (const ShownColumn &column : shown_columns(runs))
    columns.push_back({{"key", column.key}, {"label", column.label}, {"kind", column.kind}});
  data["columns"] = std::move(columns);
  data["runs"] = runs.objects;
  // The set leaves each outcome once, in sorted order.
  std::set<std::string> outcomes;
  for (const BenchRecord &r : runs.records) outcomes.insert(r.outcome);
  data["outcomes"] = outcomes;
  nlohmann::ordered_json plugins = nlohmann::ordered_json::array();
  const auto labels = plugin_labels(runs.records);
  // With a single plug-in the list stays an empty array, but the key is still written.
  if (labels.size() > 1)
    for (std::size_t i = 0; i < labels.size(); ++i) plugins.push_back(plugin_label(i));
  data["plugins"] = std::move(plugins);
  return script_json(data);
}

// The policy's hash of the page's one script: base64 of the SHA-256 of its text.
std::string script_hash(const std::string &script) {
  // A policy hash is the base64 of the digest's raw bytes, not of its hex text, so the 64 digits
  // are first turned back into 32 bytes, two at a time: "4a" becomes the byte 74.
  const std::string hex = sha256_hex(script);
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return "sha256-" + orvel_challenges::satisfiability::base64_encode(bytes);
}

}  // namespace

// Puts the whole page into one string. The lead, the title and the warning go through element; the
// sections and the data come from helpers that have escaped their own text and are joined on
// unchanged.
std::string report_html(const ReportRuns &runs, const std::vector<ReportSource> &sources,
                        const std::string &writer, const std::string &missing) {
  // Runs that share a file count as one instance, and runs without a file are told apart by track
  // alone. Four runs of one file and two of one track read "6 runs of 2 instances".
  std::set<std::string> instances;
  for (const BenchRecord &r : runs.records) instances.insert(r.file.empty() ? r.track : r.file);
  std::string lead = std::to_string(runs.records.size()) + " runs of " +
                     std::to_string(instances.size()) + " instances, from ";
  // Joins the names as a phrase: one source gives "a", two give "a and b", three give "a, b and
  // c".
  for (std::size_t i = 0; i < sources.size(); ++i)
    lead += (i == 0 ? "" : i + 1 == sources.size() ? " and " : ", ") + sources[i].name;
  // The hash in the policy must match the script element's content byte for byte, so this one
  // string serves both. Even a line break added between the tags below would make the browser
  // refuse the script.
  const std::string script = kReportScript;
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
      "'unsafe-inline'; img-src data:; script-src '" +
      script_hash(script) +
      "'\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n" +
      element("title", "orvel report: " + lead) + "\n<style>" + kReportStyle +
      "</style>\n</head>\n<body>\n<h1>orvel report</h1>\n" + element("p", lead, "id=\"lead\"") +
      "\n<nav><a href=\"#summary\">Summary</a><a href=\"#plots\">Plots</a><a "
      "href=\"#runs\">Runs</a><a href=\"#provenance\">Provenance</a></nav>\n";
  if (!missing.empty())
    html += element("p",
                    "Runs are missing: this report is of the runs the lines hold, not of the whole "
                    "batch.\n" +
                        missing,
                    "id=\"missing\" class=\"legend warning\"") +
            "\n";
  html += summary_section(runs);
  html += plots_section(runs);
  html += runs_section();
  html += provenance_section(runs, sources, writer);
  // The data element comes before the script, so it is already in the document when the script
  // runs. As a JSON block it is not executed and needs no hash in the policy.
  html += "<script type=\"application/json\" id=\"report-data\">" + page_data(runs) +
          "</script>\n<script>" + script + "</script>\n</body>\n</html>\n";
  return html;
}

}  // namespace orvel
