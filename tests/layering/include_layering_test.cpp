// Every #include of the sources follows the table of allowed directory pairs in README.md
// ("Dependencies" under "Layout"), so that the layering written there stays true.
//
// The table lists the directories bottom up; a row may name only directories of rows above it,
// which keeps the dependencies acyclic by construction. A source file includes headers of its own
// directory and of the directories its row names, nothing else of ours.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = DROVANE_SOURCE_DIR;
const fs::path kBinaryDir = DROVANE_BINARY_DIR;

constexpr const char *kTableHeading = "| directory | may include |";
constexpr const char *kEveryDirectoryAbove = "every directory above";

struct Row {
  std::string directory;              // relative to the source root, ending in '/'
  std::set<std::string> may_include;  // directories of earlier rows
};

struct Table {
  std::vector<Row> rows;
  std::vector<std::string> problems;  // what makes the table itself unusable
};

std::vector<std::string> backticked(const std::string &cell) {
  static const std::regex quoted("`([^`]+)`");
  std::vector<std::string> names;
  for (std::sregex_iterator it(cell.begin(), cell.end(), quoted), end; it != end; ++it)
    names.push_back((*it)[1]);
  return names;
}

std::vector<std::string> cells(const std::string &line) {
  std::vector<std::string> parts;
  std::stringstream in(line);
  std::string part;
  while (std::getline(in, part, '|')) parts.push_back(part);
  // "| a | b |" splits into "", " a ", " b ".
  if (!parts.empty()) parts.erase(parts.begin());
  return parts;
}

Table read_table(const fs::path &readme) {
  Table table;
  std::ifstream in(readme);
  if (!in) {
    table.problems.push_back("cannot read " + readme.string());
    return table;
  }
  std::string line;
  while (std::getline(in, line) && line != kTableHeading) {
  }
  if (line != kTableHeading) {
    table.problems.push_back(readme.string() + " has no line \"" + kTableHeading + "\"");
    return table;
  }
  std::getline(in, line);  // the separator row
  std::set<std::string> above;
  while (std::getline(in, line) && line.rfind('|', 0) == 0) {
    const std::vector<std::string> row_cells = cells(line);
    const std::vector<std::string> directory =
        row_cells.empty() ? std::vector<std::string>{} : backticked(row_cells[0]);
    if (row_cells.size() != 2 || directory.size() != 1) {
      table.problems.push_back("row \"" + line + "\" is not | `directory/` | `a/`, `b/` |");
      continue;
    }
    Row row{directory[0], {}};
    if (row_cells[1].find(kEveryDirectoryAbove) != std::string::npos) {
      row.may_include = above;
    } else {
      for (const std::string &name : backticked(row_cells[1])) {
        if (!above.count(name))
          table.problems.push_back(row.directory + " may include " + name +
                                   ", which is not a row above it");
        row.may_include.insert(name);
      }
    }
    if (row.directory.empty() || row.directory.back() != '/')
      table.problems.push_back("directory " + row.directory + " does not end in '/'");
    if (!fs::is_directory(kSourceDir / row.directory))
      table.problems.push_back("directory " + row.directory + " does not exist");
    if (!above.insert(row.directory).second)
      table.problems.push_back("directory " + row.directory + " has two rows");
    table.rows.push_back(std::move(row));
  }
  if (table.rows.empty()) table.problems.push_back("the table has no rows");
  return table;
}

const Table &table() {
  static const Table read = read_table(kSourceDir / "README.md");
  return read;
}

// The row of the longest directory that contains `relative` (a path below the source root).
const Row *row_of(const std::string &relative) {
  const Row *best = nullptr;
  for (const Row &row : table().rows)
    if (relative.rfind(row.directory, 0) == 0 &&
        (best == nullptr || row.directory.size() > best->directory.size()))
      best = &row;
  return best;
}

bool allowed(const std::string &from, const std::string &to) {
  const Row *source = row_of(from);
  const Row *target = row_of(to);
  if (source == nullptr || target == nullptr) return false;
  return source == target || source->may_include.count(target->directory) != 0;
}

bool is_source(const fs::path &path) {
  static const std::set<std::string> extensions = {".h", ".hpp", ".c", ".cc", ".cpp", ".inc"};
  return extensions.count(path.extension().string()) != 0;
}

// Every source file of ours, as a path relative to the source root: build trees and hidden
// directories are skipped.
std::vector<std::string> source_files() {
  std::vector<std::string> files;
  fs::recursive_directory_iterator it(kSourceDir), end;
  for (; it != end; ++it) {
    const fs::path &path = it->path();
    if (it->is_directory()) {
      const bool hidden = path.filename().string().rfind('.', 0) == 0;
      if (hidden || fs::equivalent(path, kBinaryDir) || fs::exists(path / "CMakeCache.txt"))
        it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && is_source(path))
      files.push_back(fs::relative(path, kSourceDir).generic_string());
  }
  return files;
}

// The file of ours that `name` (as written in an #include of `file`) refers to: beside the
// including file for a quoted name, else below the source root. None for a system header.
std::optional<std::string> resolve(const std::string &file, const std::string &name, bool quoted) {
  std::vector<fs::path> candidates;
  if (quoted) candidates.push_back((kSourceDir / file).parent_path() / name);
  candidates.push_back(kSourceDir / name);
  for (const fs::path &candidate : candidates)
    if (fs::is_regular_file(candidate))
      return fs::relative(fs::weakly_canonical(candidate), kSourceDir).generic_string();
  return std::nullopt;
}

struct Include {
  std::string file;    // the including file
  unsigned line;       // its line number
  std::string target;  // the included file of ours
};

std::vector<Include> includes_of(const std::string &file) {
  static const std::regex directive(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<Include> found;
  std::ifstream in(kSourceDir / file);
  std::string line;
  for (unsigned number = 1; std::getline(in, line); ++number) {
    std::smatch match;
    if (!std::regex_search(line, match, directive)) continue;
    if (std::optional<std::string> target = resolve(file, match[2], match[1] == "\""))
      found.push_back({file, number, *target});
  }
  return found;
}

TEST(IncludeLayering, TheTableIsReadable) {
  for (const std::string &problem : table().problems) ADD_FAILURE() << "README.md: " << problem;
}

TEST(IncludeLayering, EverySourceFileLiesInADirectoryOfTheTable) {
  ASSERT_TRUE(table().problems.empty());
  const std::vector<std::string> files = source_files();
  ASSERT_FALSE(files.empty());
  for (const std::string &file : files)
    EXPECT_NE(row_of(file), nullptr) << file << " lies in no directory of README.md's table";
}

TEST(IncludeLayering, EveryIncludeFollowsTheTable) {
  ASSERT_TRUE(table().problems.empty());
  uint64_t checked = 0;
  for (const std::string &file : source_files()) {
    for (const Include &include : includes_of(file)) {
      ++checked;
      const Row *from = row_of(include.file);
      const Row *to = row_of(include.target);
      EXPECT_TRUE(allowed(include.file, include.target))
          << include.file << ":" << include.line << " includes " << include.target << ", but "
          << (from ? from->directory : include.file) << " may not include "
          << (to ? to->directory : include.target) << " (README.md, Dependencies)";
    }
  }
  EXPECT_GT(checked, 0u);
}

// The pairs the layering exists for, so that a table loosened by mistake fails here.
TEST(IncludeLayering, TheTableKeepsTheLayersApart) {
  ASSERT_TRUE(table().problems.empty());
  struct Case {
    const char *from, *to;
    bool allowed;
  };
  const Case cases[] = {
      {"platform/heap_vector.h", "metering/host_allocator.h", true},
      {"metering/host_allocator.h", "platform/failure.h", false},
      {"random/sampling.h", "platform/failure.h", false},
      {"challenges/satisfiability/literal_draws.cpp", "platform/failure.h", false},
      {"metering/host_allocator.h", "orvel-binary/src/entry_point.cpp", false},
      {"host/loader/plugin_loader.h", "abi/plugin_abi.h", true},
      {"host/orvel/commands/solve_command.cpp", "platform/failure.h", false},
      {"host/orvel/commands/solve_command.cpp",
       "orvel-algorithms/src/satisfiability/drovane/solver_state.h", false},
      {"host/loader/plugin_loader.cpp", "tests/support/checked_heap_test.h", false},
      {"abi/plugin_abi.h", "metering/memory_accounting.h", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(allowed(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
}

}  // namespace
