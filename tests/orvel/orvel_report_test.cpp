// orvel report: the page it writes is loaded in headless Chromium, and what the browser shows
// (the table of runs after the page's script ran, the summary, the plots' points) is checked
// against the JSON lines it was made from; a screenshot of it is kept in the build tree. Text
// from the lines that is hostile markup must show as text. Without Chromium these tests skip.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/dom_elements.h"
#include "tests/support/headless_chromium.h"
#include "tests/support/orvel_process.h"

namespace {

using orvel_test::contains;
using orvel_test::dom_element_by_id;
using orvel_test::dom_elements;
using orvel_test::dom_text;
using orvel_test::DomElement;
using orvel_test::HeadlessChromium;
using orvel_test::ProcessResult;
using orvel_test::read_file;
using orvel_test::ScratchDirectory;
using orvel_test::write_file;

const std::string kOrvel = ORVEL_PATH;
const std::string kPluginA = DROVANE_PLUGIN_PATH;
const std::string kPluginB = REFERENCE_PLUGIN_PATH;
const std::string kArtefacts = REPORT_ARTEFACT_DIR;

// A file name that is markup; a file name may hold anything but '/' and NUL.
const std::string kHostileFile =
    "<img src=x onerror=\"document.documentElement.dataset.pwned=1\"> & 'q'.cnf";

#define SKIP_WITHOUT_CHROMIUM(browser)                                                      \
  const std::optional<std::string> browser##_path = orvel_test::find_chromium();            \
  if (!browser##_path)                                                                      \
    GTEST_SKIP() << "Chromium is not installed (not on PATH, and CHROMIUM is not set); "    \
                    "scripts/install-dependencies.sh installs Debian's chromium, which CI " \
                    "has, so the page is checked in a browser there";                       \
  const HeadlessChromium browser(*browser##_path)

std::vector<nlohmann::json> json_lines(const std::string &text) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

std::string squeezed_line(const std::string &line) {
  std::string out;
  for (char c : line)
    if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The rows of an HTML table as text cells (th and td alike).
std::vector<std::vector<std::string>> table_cells(const DomElement &table) {
  std::vector<std::vector<std::string>> rows;
  for (const DomElement &tr : dom_elements(table.inner, "tr")) {
    std::vector<std::string> cells;
    for (const char *cell : {"th", "td"})
      for (const DomElement &element : dom_elements(tr.inner, cell))
        cells.push_back(dom_text(element.inner));
    rows.push_back(std::move(cells));
  }
  return rows;
}

// The rows of the table of runs: the run each stands for, and its cells by column key.
struct RunRow {
  std::size_t run = 0;
  std::map<std::string, DomElement> cells;
};

std::vector<RunRow> run_rows(const std::string &dom) {
  std::vector<std::string> keys;
  for (const DomElement &th :
       dom_elements(dom_element_by_id(dom, "thead", "runs-head").inner, "th"))
    keys.push_back(th.attribute("data-key"));
  std::vector<RunRow> rows;
  for (const DomElement &tr :
       dom_elements(dom_element_by_id(dom, "tbody", "runs-body").inner, "tr")) {
    RunRow row;
    row.run = std::stoul(tr.attribute("data-run"));
    const std::vector<DomElement> cells = dom_elements(tr.inner, "td");
    EXPECT_EQ(cells.size(), keys.size());
    for (std::size_t i = 0; i < cells.size() && i < keys.size(); ++i) row.cells[keys[i]] = cells[i];
    rows.push_back(std::move(row));
  }
  return rows;
}

struct PlotPoint {
  double x = 0, y = 0, cx = 0, cy = 0;
  std::size_t run = 0;  // SIZE_MAX for a point that is no run (a track's figure)
};

// The series of a chart by name, each with its points in drawing order.
std::map<std::string, std::vector<PlotPoint>> chart_series(const std::string &dom,
                                                           const std::string &id) {
  std::map<std::string, std::vector<PlotPoint>> series;
  const DomElement svg = dom_element_by_id(dom, "svg", id);
  for (const DomElement &g : dom_elements(svg.inner, "g")) {
    if (g.attribute("class") != "series") continue;
    std::vector<PlotPoint> &points = series[g.attribute("data-name")];
    for (const DomElement &circle : dom_elements(g.inner, "circle"))
      points.push_back(PlotPoint{std::strtod(circle.attribute("data-x").c_str(), nullptr),
                                 std::strtod(circle.attribute("data-y").c_str(), nullptr),
                                 std::strtod(circle.attribute("cx").c_str(), nullptr),
                                 std::strtod(circle.attribute("cy").c_str(), nullptr),
                                 circle.attribute("data-run").empty()
                                     ? SIZE_MAX
                                     : std::stoul(circle.attribute("data-run"))});
  }
  return series;
}

std::string label_of(const nlohmann::json &line) {
  return line.value("plugin_position", 0) == 0 ? "A" : "B";
}

double fuel_of(const nlohmann::json &line) { return line["fuel_consumed"].get<double>(); }

// A small comparison run for real once for the suite: four files (one named as markup, one
// refuted by its unit clauses, so that some runs are not solved), three seeds each, the metered
// plug-in against its reference build.
class OrvelReportPage : public ::testing::Test {
 protected:
  // A failure here fails every test of the suite (a fatal failure in SetUpTestSuite would show
  // as skipped tests instead).
  static void SetUpTestSuite() {
    scratch_ = new ScratchDirectory("orvel-report");
    from_table_ = new std::string;
    lines_ = new std::vector<nlohmann::json>;
    setup_error_ = new std::string(prepare());
  }
  static std::string prepare() {
    const std::string set = set_path();
    ::mkdir(set.c_str(), 0755);
    const char *seeds[] = {"01", "02", "03"};
    const std::string names[] = {"uf30-1.cnf", "uf30-2.cnf", "uf30-3.cnf"};
    for (int i = 0; i < 3; ++i) {
      const ProcessResult generated = orvel_test::run_process(
          *scratch_, kOrvel,
          {"generate", "--seed", std::string(seeds[i]) + std::string(62, '0'), "--track",
           "variable_count=30,clause_ratio_permille=3000", "--output", set + "/" + names[i]});
      if (generated.status != 0) return "orvel generate: " + generated.err;
    }
    // The shell that runs orvel would not take the name as an argument; the directory gives it.
    std::filesystem::rename(set + "/uf30-3.cnf", set + "/" + kHostileFile);
    write_file(set + "/refuted.cnf", "p cnf 3 3\n1 0\n-1 0\n2 3 0\n");
    const ProcessResult bench = orvel_test::run_process(
        *scratch_, kOrvel,
        {"bench", set, "--seeds", "1..3", "--plugin", kPluginA, "--plugin", kPluginB, "--output",
         scratch_->path("runs.jsonl"), "--jobs", "2"});
    if (bench.status != 0) return "orvel bench: " + bench.err;
    const ProcessResult from = orvel_test::run_process(
        *scratch_, kOrvel, {"bench", "--from", scratch_->path("runs.jsonl")});
    if (from.status != 0) return "orvel bench --from: " + from.err;
    *from_table_ = from.out;
    const ProcessResult report = orvel_test::run_process(
        *scratch_, kOrvel,
        {"report", scratch_->path("runs.jsonl"), "--html", scratch_->path("page.html")});
    if (report.status != 0) return "orvel report: " + report.err;
    *lines_ = json_lines(read_file(scratch_->path("runs.jsonl")));
    return "";
  }
  static void TearDownTestSuite() {
    delete scratch_;
    delete from_table_;
    delete lines_;
    delete setup_error_;
  }

  static std::string set_path() { return scratch_->path("set"); }
  static std::string url(const std::string &fragment = "") {
    return "file://" + scratch_->path("page.html") + fragment;
  }
  static std::string dump(const HeadlessChromium &browser, const std::string &fragment = "") {
    const ProcessResult loaded = browser.dump_dom(*scratch_, url(fragment));
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    return loaded.out;
  }

  static ScratchDirectory *scratch_;
  static std::string *from_table_;
  static std::vector<nlohmann::json> *lines_;
  static std::string *setup_error_;
};

ScratchDirectory *OrvelReportPage::scratch_ = nullptr;
std::string *OrvelReportPage::from_table_ = nullptr;
std::vector<nlohmann::json> *OrvelReportPage::lines_ = nullptr;
std::string *OrvelReportPage::setup_error_ = nullptr;

// Chromium is there (else the test skips) and the page was made.
#define PAGE_READY(browser)       \
  SKIP_WITHOUT_CHROMIUM(browser); \
  ASSERT_EQ(*setup_error_, "")

TEST_F(OrvelReportPage, TheTableOfRunsShowsEveryLine) {
  PAGE_READY(browser);
  const std::vector<nlohmann::json> &lines = *lines_;
  ASSERT_EQ(lines.size(), 24u);
  const std::string dom = dump(browser);
  const std::vector<RunRow> rows = run_rows(dom);
  ASSERT_EQ(rows.size(), lines.size());
  std::vector<bool> seen(lines.size(), false);
  for (const RunRow &row : rows) {
    ASSERT_LT(row.run, lines.size());
    EXPECT_FALSE(seen[row.run]);
    seen[row.run] = true;
    const nlohmann::json &line = lines[row.run];
    auto text = [&](const char *key) { return dom_text(row.cells.at(key).inner); };
    EXPECT_EQ(text("instance"), line["file"].get<std::string>());
    EXPECT_EQ(text("seed_index"), std::to_string(line["seed_index"].get<uint64_t>()));
    EXPECT_EQ(text("plugin"), label_of(line));
    EXPECT_EQ(text("outcome"), line["outcome"].get<std::string>());
    EXPECT_EQ(text("fuel_consumed"), line["fuel_consumed"].dump());
    EXPECT_EQ(std::strtod(row.cells.at("plugin_seconds").attribute("data-value").c_str(), nullptr),
              line["plugin_seconds"].get<double>());
    EXPECT_EQ(std::strtod(row.cells.at("wall_seconds").attribute("data-value").c_str(), nullptr),
              line["wall_seconds"].get<double>());
    EXPECT_EQ(text("max_memory_usage"), line["max_memory_usage"].dump() + " B");
  }
  // Some runs were solved and some not, so that both kinds are drawn below.
  EXPECT_TRUE(
      std::any_of(lines.begin(), lines.end(), [](const auto &l) { return l["solved"] == true; }));
  EXPECT_TRUE(
      std::any_of(lines.begin(), lines.end(), [](const auto &l) { return l["solved"] == false; }));
}

TEST_F(OrvelReportPage, TheSummaryIsTheTableOfBenchFrom) {
  PAGE_READY(browser);
  const std::string dom = dump(browser);
  std::vector<std::string> expected;
  {
    std::istringstream in(*from_table_);
    bool table = false;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("directory ", 0) == 0) table = true;
      if (table && line.empty()) break;
      if (table) expected.push_back(squeezed_line(line));
    }
  }
  ASSERT_EQ(expected.size(), 3u) << *from_table_;  // the header and a row per plug-in
  std::vector<std::string> shown;
  for (const std::vector<std::string> &row :
       table_cells(dom_element_by_id(dom, "table", "summary-table"))) {
    std::string joined;
    for (const std::string &cell : row) joined += (joined.empty() ? "" : " ") + cell;
    shown.push_back(joined);
  }
  EXPECT_EQ(shown, expected);
  // The comparison's figures are those of --from too.
  const auto comparison = table_cells(dom_element_by_id(dom, "table", "comparison-table"));
  ASSERT_FALSE(comparison.empty());
  std::string overall;
  for (const std::string &cell : comparison.back()) overall += (overall.empty() ? "" : " ") + cell;
  EXPECT_EQ(overall.rfind("all 12 ", 0), 0u) << overall;
  std::istringstream in(*from_table_);
  bool found = false;
  for (std::string line; std::getline(in, line);) found = found || squeezed_line(line) == overall;
  EXPECT_TRUE(found) << overall;
}

TEST_F(OrvelReportPage, EveryPlotPointIsARunOfTheLines) {
  PAGE_READY(browser);
  const std::vector<nlohmann::json> &lines = *lines_;
  const std::string dom = dump(browser);

  // Cactus: per line (the directory, per plug-in), the solved runs' fuel in order, at ranks
  // 1, 2, ...; a larger value is drawn higher.
  const auto cactus = chart_series(dom, "cactus-fuel_consumed");
  ASSERT_EQ(cactus.size(), 2u);
  for (const char *plugin : {"A", "B"}) {
    const std::string name = set_path() + " [" + plugin + "]";
    ASSERT_TRUE(cactus.count(name)) << name;
    std::vector<double> expected;
    for (const nlohmann::json &line : lines)
      if (label_of(line) == plugin && line["solved"] == true) expected.push_back(fuel_of(line));
    std::sort(expected.begin(), expected.end());
    const std::vector<PlotPoint> &points = cactus.at(name);
    ASSERT_EQ(points.size(), expected.size());
    for (std::size_t k = 0; k < points.size(); ++k) {
      EXPECT_EQ(points[k].x, static_cast<double>(k + 1));
      EXPECT_EQ(points[k].y, expected[k]);
      const nlohmann::json &line = lines.at(points[k].run);
      EXPECT_TRUE(line["solved"] == true && label_of(line) == plugin &&
                  fuel_of(line) == points[k].y);
      if (k > 0) {
        EXPECT_GT(points[k].cx, points[k - 1].cx);
        if (points[k].y > points[k - 1].y) EXPECT_LT(points[k].cy, points[k - 1].cy);
      }
    }
  }

  // Run-length distribution: the k-th cheapest solved run of a line at (its fuel, k / runs).
  const auto run_length = chart_series(dom, "run-length");
  for (const auto &[name, points] : run_length) {
    ASSERT_FALSE(points.empty()) << name;
    for (std::size_t k = 0; k < points.size(); ++k) {
      EXPECT_DOUBLE_EQ(points[k].y, static_cast<double>(k + 1) / 12.0);
      EXPECT_EQ(points[k].x, fuel_of(lines.at(points[k].run)));
    }
  }
  // Per instance: each file and plug-in is a line of its three seeds.
  const auto per_instance = chart_series(dom, "instance-run-length");
  EXPECT_EQ(per_instance.size(), 8u);
  EXPECT_TRUE(per_instance.count(set_path() + "/" + kHostileFile + " [A]"));

  // Scatter: one point per (file, seed), A's fuel across and B's up, an unsolved run at
  // infinity (the band beyond the axis).
  const auto scatter = chart_series(dom, "scatter-fuel_consumed");
  ASSERT_EQ(scatter.size(), 1u);
  const std::vector<PlotPoint> &points = scatter.begin()->second;
  EXPECT_EQ(points.size(), 12u);
  std::size_t at_border = 0;
  for (const PlotPoint &point : points) {
    const nlohmann::json &a = lines.at(point.run);
    EXPECT_EQ(label_of(a), "A");
    const auto b = std::find_if(lines.begin(), lines.end(), [&](const nlohmann::json &l) {
      return label_of(l) == "B" && l["file"] == a["file"] && l["seed"] == a["seed"];
    });
    ASSERT_NE(b, lines.end());
    EXPECT_EQ(point.x, a["solved"] == true ? fuel_of(a) : INFINITY);
    EXPECT_EQ(point.y, (*b)["solved"] == true ? fuel_of(*b) : INFINITY);
    at_border += std::isinf(point.x);
  }
  EXPECT_EQ(at_border, 3u);  // the refuted file, three seeds
  EXPECT_TRUE(dom_element_by_id(dom, "svg", "scatter-plugin_seconds").inner.size() > 0);
}

TEST_F(OrvelReportPage, TheAddressSortsAndFiltersTheTable) {
  PAGE_READY(browser);
  const std::vector<nlohmann::json> &lines = *lines_;
  // The solved runs of uf30-2.cnf by fuel, the largest first (ties in line order).
  const std::string dom = dump(browser, "#q=UF30-2&outcome=solved&sort=fuel_consumed&desc=1");
  std::vector<std::size_t> expected;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (contains(lines[i]["file"].get<std::string>(), "uf30-2") && lines[i]["outcome"] == "solved")
      expected.push_back(i);
  std::stable_sort(expected.begin(), expected.end(), [&](std::size_t a, std::size_t b) {
    return fuel_of(lines[a]) > fuel_of(lines[b]);
  });
  ASSERT_EQ(expected.size(), 6u);
  std::vector<std::size_t> shown;
  for (const RunRow &row : run_rows(dom)) shown.push_back(row.run);
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(dom_text(dom_element_by_id(dom, "span", "runs-count").inner), "6 of 24 runs");
  bool sorted_header = false;
  for (const DomElement &th : dom_elements(dom, "th"))
    sorted_header = sorted_header || (th.attribute("data-key") == "fuel_consumed" &&
                                      th.attribute("aria-sort") == "descending");
  EXPECT_TRUE(sorted_header);
}

TEST_F(OrvelReportPage, AFileNamedAsMarkupShowsAsText) {
  PAGE_READY(browser);
  const std::string dom = dump(browser);
  // No element came from the name: the only <img> would be the name's, and its handler would
  // have marked the document.
  EXPECT_FALSE(contains(dom, "<img"));
  EXPECT_FALSE(contains(dom, "data-pwned"));
  std::size_t shown = 0;
  for (const RunRow &row : run_rows(dom))
    shown += dom_text(row.cells.at("instance").inner) == set_path() + "/" + kHostileFile;
  EXPECT_EQ(shown, 6u);
  // In the plots' hover texts as well.
  EXPECT_TRUE(contains(dom_text(dom_element_by_id(dom, "svg", "instance-run-length").inner),
                       set_path() + "/" + kHostileFile + " [A]"));
}

TEST_F(OrvelReportPage, AScreenshotIsKeptInTheBuildTree) {
  PAGE_READY(browser);
  std::filesystem::create_directories(kArtefacts);
  const std::string png = kArtefacts + "/report.png";
  std::filesystem::remove(png);
  const ProcessResult shot = browser.screenshot(*scratch_, url(), png, 1400, 3400);
  ASSERT_EQ(shot.status, 0) << shot.err;
  const std::string bytes = read_file(png);
  ASSERT_GT(bytes.size(), 24u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // IHDR: the width and height, big-endian, from byte 16.
  auto word = [&](std::size_t at) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
  };
  EXPECT_EQ(word(16), 1400u);
  EXPECT_EQ(word(20), 3400u);
}

// Texts that are markup, in the paths of instance files, the plug-in's path and a message.
const std::string kScriptName =
    "</script><script>document.documentElement.dataset.pwned=3</script><!--.cnf";
const std::string kSvgName = "<svg onload=\"document.documentElement.dataset.pwned=4\">/x.cnf";
const std::string kPluginPath = "/opt/\"><iframe srcdoc=\"<b>x</b>\"></iframe>/libdrovane.so";
const std::string kMessage = "<b onmouseover=alert(1)>crashed</b> & gone";

// A line as orvel bench writes it, of a run that did not solve its instance (a solved one would
// need its assignment, checked against the instance).
nlohmann::ordered_json written_line(const std::string &file, uint64_t seed, uint64_t fuel,
                                    double seconds) {
  nlohmann::ordered_json line;
  line["file"] = file;
  line["variable_count"] = 3;
  line["clause_count"] = 2;
  line["seed_index"] = seed;
  line["seed"] = std::to_string(seed % 10) + std::string(63, '0');
  line["outcome"] = "crashed";
  line["solved"] = false;
  line["fuel_consumed"] = fuel;
  line["runtime_signature"] = 18446744073709551615ULL;
  line["total_memory_usage"] = 100;
  line["curr_memory_usage"] = 0;
  line["max_memory_usage"] = 64;
  line["reports"] = 1;
  line["plugin_seconds"] = seconds;
  line["wall_seconds"] = seconds * 3;
  line["message"] = kMessage;
  line["plugin"] = kPluginPath;
  line["plugin_sha256"] = std::string(64, 'a');
  line["fuel_budget"] = 9223372036854775807LL;
  line["timeout_seconds"] = nullptr;
  line["cpu_limit_seconds"] = nullptr;
  line["memory_limit_mib"] = nullptr;
  line["hyperparameters"] = nullptr;
  line["orvel_version"] = "0.1.0";
  return line;
}

std::vector<nlohmann::ordered_json> written_lines() {
  return {written_line(kScriptName, 1, 1000, 0.001), written_line(kSvgName, 1, 2000, 0.004),
          written_line(kSvgName, 2, 500, 0.002)};
}

template <class Json>
std::string as_text(const std::vector<Json> &lines) {
  std::string text;
  for (const auto &line : lines) text += line.dump() + "\n";
  return text;
}

// A real batch over files whose paths are markup (one named, one in a directory), its lines then
// given the fields of a newer orvel (CPU time, the expected verdict, a field no column names), a
// plug-in path and a message that are markup too.
TEST(OrvelReport, HostileLinesShowAsTextWithTheirNewerFields) {
  SKIP_WITHOUT_CHROMIUM(browser);
  ScratchDirectory scratch("orvel-report-hostile");
  const std::string named = scratch.path("named/" + kScriptName);
  const std::string directory = scratch.path("directory");
  for (const std::string &file : {named, directory + "/" + kSvgName}) {
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    write_file(file, "p cnf 3 2\n1 2 0\n-1 3 0\n");
  }
  write_file(directory + "/refuted.cnf", "p cnf 1 2\n1 0\n-1 0\n");
  const ProcessResult bench =
      orvel_test::run_process(scratch, kOrvel,
                              {"bench", named, directory, "--seeds", "1..2", "--plugin", kPluginA,
                               "--output", scratch.path("raw.jsonl")});
  ASSERT_EQ(bench.status, 0) << bench.err;
  std::vector<nlohmann::json> lines = json_lines(read_file(scratch.path("raw.jsonl")));
  ASSERT_EQ(lines.size(), 6u);
  for (nlohmann::json &line : lines) {
    line["cpu_seconds"] = 2 * line["plugin_seconds"].get<double>();
    line["expected"] = line["solved"] == true ? "SAT" : "UNSAT";
    line["max_resident_bytes"] = 12345;
    line["plugin"] = kPluginPath;
    if (line["solved"] == false) line["message"] = kMessage;
  }
  write_file(scratch.path("lines.jsonl"), as_text(lines));
  const ProcessResult report = orvel_test::run_process(
      scratch, kOrvel,
      {"report", scratch.path("lines.jsonl"), "--html", scratch.path("page.html")});
  ASSERT_EQ(report.status, 0) << report.err;
  const ProcessResult loaded = browser.dump_dom(scratch, "file://" + scratch.path("page.html"));
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  const std::string &dom = loaded.out;
  for (const char *injected :
       {"<iframe", "<svg onload", "<b onmouseover", "<b>", "data-pwned", "<script>document"})
    EXPECT_FALSE(contains(dom, injected)) << injected;

  // The page's script ran, although a path holds "</script>": every line is a row.
  const std::vector<RunRow> rows = run_rows(dom);
  ASSERT_EQ(rows.size(), lines.size());
  for (const RunRow &row : rows) {
    const nlohmann::json &line = lines.at(row.run);
    EXPECT_EQ(dom_text(row.cells.at("instance").inner), line["file"].get<std::string>());
    EXPECT_EQ(dom_text(row.cells.at("message").inner), line.value("message", "-"));
    EXPECT_EQ(dom_text(row.cells.at("expected").inner), line["expected"].get<std::string>());
    EXPECT_EQ(dom_text(row.cells.at("max_resident_bytes").inner), "12345 B");
    EXPECT_EQ(std::strtod(row.cells.at("cpu_seconds").attribute("data-value").c_str(), nullptr),
              line["cpu_seconds"].get<double>());
  }
  // Written by orvel itself: the summary's rows, the plug-in's path, the plots' texts.
  const auto summary = table_cells(dom_element_by_id(dom, "table", "summary-table"));
  ASSERT_EQ(summary.size(), 3u);
  // A row per file named and per directory, in the order their first lines came.
  std::vector<std::string> row_names = {summary[1][0], summary[2][0]};
  std::sort(row_names.begin(), row_names.end());
  EXPECT_EQ(row_names, (std::vector<std::string>{directory, named}));
  const auto plugins = table_cells(dom_element_by_id(dom, "table", "plugins-table"));
  ASSERT_EQ(plugins.size(), 2u);
  EXPECT_EQ(plugins[1][1], kPluginPath);
  // CPU time, which this orvel's lines do not have, gets its own cactus plot.
  const auto cpu = chart_series(dom, "cactus-cpu_seconds");
  ASSERT_EQ(cpu.size(), 2u);
  for (const auto &[name, points] : cpu) {
    EXPECT_EQ(points.size(), 2u) << name;  // two seeds of one solved file
    for (const PlotPoint &point : points)
      EXPECT_EQ(point.y, lines.at(point.run)["cpu_seconds"].get<double>());
  }
  const nlohmann::json &svg_run =
      *std::find_if(lines.begin(), lines.end(), [&](const nlohmann::json &l) {
        return contains(l["file"].get<std::string>(), kSvgName) && l["seed_index"] == 1;
      });
  EXPECT_TRUE(contains(
      dom_text(dom_element_by_id(dom, "svg", "cactus-fuel_consumed").inner),
      svg_run["file"].get<std::string>() + ", seed 1: fuel " + svg_run["fuel_consumed"].dump()));
  // An integer beyond what JavaScript holds exactly is kept as its digits.
  EXPECT_TRUE(
      contains(dom, "\"runtime_signature\":\"" + lines[0]["runtime_signature"].dump() + "\"") ||
      lines[0]["runtime_signature"].get<uint64_t>() < (uint64_t{1} << 53));
}

// What the command refuses, without a browser: each case's lines, and what it says.
TEST(OrvelReportCommand, RefusesWhatItCannotReportAndNeverOverwritesItsInput) {
  ScratchDirectory scratch("orvel-report-command");
  const std::string good = as_text(written_lines());
  auto other_settings = written_lines();
  auto solved = written_lines();
  solved[1]["outcome"] = "solved";
  solved[1]["solved"] = true;
  for (auto &line : other_settings) line["timeout_seconds"] = 5;
  write_file(scratch.path("good.jsonl"), good);
  write_file(scratch.path("other.jsonl"), as_text(other_settings));
  write_file(scratch.path("solved.jsonl"), as_text(solved));
  write_file(scratch.path("empty.jsonl"), "");
  write_file(scratch.path("garbage.jsonl"), "{\"not\": \"a result\"}\n" + good);
  struct Case {
    std::vector<std::string> arguments;
    std::string said;
  } cases[] = {
      {{"empty.jsonl", "--html", "page.html"}, "no result lines in"},
      {{"garbage.jsonl", "--html", "page.html"}, "garbage.jsonl:1: not a result line"},
      {{"good.jsonl", "other.jsonl", "--html", "page.html"},
       "were run with different settings, which cannot be summarised together: timeout_seconds"},
      {{"good.jsonl", "--html", "good.jsonl"}, "is the result file"},
      {{"solved.jsonl", "--html", "page.html"},
       "solved.jsonl:2: a solved run without its assignment ('solution')"},
      {{"good.jsonl"}, "--html is required"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> arguments = {"report"};
    for (const std::string &argument : c.arguments)
      arguments.push_back(argument.find(".") != std::string::npos ? scratch.path(argument)
                                                                  : argument);
    const ProcessResult run = orvel_test::run_process(scratch, kOrvel, arguments);
    EXPECT_EQ(run.status, 2) << c.said;
    EXPECT_TRUE(contains(run.err, c.said)) << run.err;
    EXPECT_FALSE(orvel_test::file_exists(scratch.path("page.html"))) << c.said;
  }
  EXPECT_EQ(read_file(scratch.path("good.jsonl")), good);
}

TEST(OrvelReportCommand, ThePageNeedsNothingFromOutside) {
  ScratchDirectory scratch("orvel-report-page");
  write_file(scratch.path("lines.jsonl"), as_text(written_lines()));
  const ProcessResult to_file = orvel_test::run_process(
      scratch, kOrvel,
      {"report", scratch.path("lines.jsonl"), "--html", scratch.path("page.html")});
  ASSERT_EQ(to_file.status, 0) << to_file.err;
  EXPECT_TRUE(contains(to_file.err, "report of 3 runs written to " + scratch.path("page.html")));
  const std::string page = read_file(scratch.path("page.html"));
  // Nothing to fetch: every link is to a place in the page, the policy allows no source.
  for (const char *attribute : {" src=\"", " href=\""})
    for (std::size_t at = page.find(attribute); at != std::string::npos;
         at = page.find(attribute, at + 1))
      EXPECT_EQ(page[at + std::char_traits<char>::length(attribute)], '#') << page.substr(at, 60);
  EXPECT_TRUE(contains(page, "content=\"default-src 'none'; "));
  for (std::size_t at = page.find("http"); at != std::string::npos; at = page.find("http", at + 1))
    EXPECT_TRUE(page.compare(at, 26, "http://www.w3.org/2000/svg") == 0 ||
                page.compare(at, 10, "http-equiv") == 0)
        << page.substr(at, 60);
  // To standard output, the same page.
  const ProcessResult to_stdout = orvel_test::run_process(
      scratch, kOrvel, {"report", scratch.path("lines.jsonl"), "--html", "-"});
  ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
  EXPECT_EQ(to_stdout.out, page);
}

// For generated instances, the solve rate and the median fuel of every track against its clause
// ratio, a line per variable count; the page is read as written (its plots need no script).
TEST(OrvelReportCommand, ATrackBatchShowsItsPhasePlots) {
  ScratchDirectory scratch("orvel-report-tracks");
  const ProcessResult bench =
      orvel_test::run_process(scratch, kOrvel,
                              {"bench", "--track", "variable_count=20,clause_ratio_permille=2000",
                               "--track", "variable_count=20,clause_ratio_permille=3500", "--track",
                               "variable_count=30,clause_ratio_permille=3000", "--seeds", "1..3",
                               "--output", scratch.path("tracks.jsonl")});
  ASSERT_EQ(bench.status, 0) << bench.err;
  const ProcessResult report = orvel_test::run_process(
      scratch, kOrvel,
      {"report", scratch.path("tracks.jsonl"), "--html", scratch.path("page.html")});
  ASSERT_EQ(report.status, 0) << report.err;
  const std::string page = read_file(scratch.path("page.html"));
  const std::vector<nlohmann::json> lines = json_lines(read_file(scratch.path("tracks.jsonl")));
  // Per track: its ratio, the share solved and the nearest-rank median of its fuel.
  std::map<std::string, std::vector<std::pair<double, double>>> rates, medians;
  for (const char *track : {"variable_count=20,clause_ratio_permille=2000",
                            "variable_count=20,clause_ratio_permille=3500",
                            "variable_count=30,clause_ratio_permille=3000"}) {
    std::vector<double> fuel;
    double solved = 0, ratio = 0, variables = 0;
    for (const nlohmann::json &line : lines)
      if (line["track"] == track) {
        fuel.push_back(fuel_of(line));
        solved += line["solved"] == true;
        ratio = line["clause_ratio_permille"].get<double>() / 1000;
        variables = line["variable_count"].get<double>();
      }
    ASSERT_EQ(fuel.size(), 3u);
    std::sort(fuel.begin(), fuel.end());
    const std::string name = "n=" + std::to_string(static_cast<int>(variables));
    rates[name].emplace_back(ratio, 100 * solved / 3);
    medians[name].emplace_back(ratio, fuel[1]);
  }
  for (auto *expected : {&rates, &medians})
    for (auto &[name, points] : *expected) std::sort(points.begin(), points.end());
  auto drawn = [&](const std::string &id) {
    std::map<std::string, std::vector<std::pair<double, double>>> series;
    for (const auto &[name, points] : chart_series(page, id))
      for (const PlotPoint &point : points) series[name].emplace_back(point.x, point.y);
    return series;
  };
  EXPECT_EQ(drawn("phase-rate"), rates);
  EXPECT_EQ(drawn("phase-fuel"), medians);
}

}  // namespace
