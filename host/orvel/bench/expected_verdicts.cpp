// Instances are matched the way a person writes a list of expected answers: by the path used on
// the command line, by the path from the list's own directory, by file name, or by the SHA-256
// that a result line records.
#include "host/orvel/bench/expected_verdicts.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/orvel/support/usage_error.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

std::string upper(std::string_view word) {
  std::string text(word);
  // The lambda takes an unsigned char because std::toupper is undefined for a negative value,
  // which a non-ASCII byte would be where char is signed.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// With the error_code overload, a listed word that names no existing file, such as a digest,
// compares as different instead of throwing.
bool same_file(const fs::path &a, const fs::path &b) {
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

}  // namespace

std::optional<std::string> verdict_of_word(std::string_view word) {
  const std::string w = upper(word);
  if (w == "SAT" || w == "SATISFIABLE") return "SAT";
  if (w == "UNSAT" || w == "UNSATISFIABLE") return "UNSAT";
  return std::nullopt;
}

std::optional<std::string> status_comment(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) continue;
    line.remove_prefix(first);
    // Passing over the header line lets a status comment between it and the first clause still
    // count.
    if (line[0] == 'p') continue;
    if (line[0] != 'c') return std::nullopt;  // the clauses begin
    std::istringstream words{std::string(line.substr(1))};
    std::string key, value;
    // Only the start of the word is compared, because a separator or even the verdict may be
    // attached to it: "status:SAT" is one word, whose rest ":SAT" becomes "SAT" below. "status:
    // SAT" leaves an empty rest, so the next word is the value.
    if (!(words >> key) || upper(key).rfind("STATUS", 0) != 0) continue;
    // "status SAT", "status: SAT", "status = SAT", "status:SAT"
    std::string rest = key.substr(6);
    if (!rest.empty() && (rest[0] == ':' || rest[0] == '=')) rest.erase(0, 1);
    if (!rest.empty() && rest != ":" && rest != "=") {
      value = rest;
    } else if (!(words >> value)) {
      continue;
    }
    // For "status = SAT" the word just read is the separator, so the verdict is the one after it.
    if (value == ":" || value == "=") words >> value;
    // The first status line with a value decides, even when its word names no verdict; later ones
    // are not consulted.
    return verdict_of_word(value);
  }
  return std::nullopt;
}

std::vector<ExpectedVerdict> read_expected_verdicts(const std::string &path) {
  std::ifstream in(path);
  if (!in) throw UsageError("--expected " + path + ": cannot read the file");
  std::vector<ExpectedVerdict> verdicts;
  std::string line;
  // Blank and comment lines are counted too, so that the number in `source` is the line's place in
  // the file.
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    std::istringstream words(line);
    std::string instance, verdict, extra;
    if (!(words >> instance) || instance[0] == '#') continue;
    const std::string source = path + ":" + std::to_string(number);
    // Exactly two words must be present, so an instance path containing white space is refused.
    if (!(words >> verdict) || (words >> extra))
      throw UsageError(source + ": expected 'instance verdict' (SAT, UNSAT or UNKNOWN), got '" +
                       line + "'");
    const std::optional<std::string> known = verdict_of_word(verdict);
    if (!known && upper(verdict) != "UNKNOWN")
      throw UsageError(source + ": '" + verdict +
                       "' is not a verdict (SAT, UNSAT or UNKNOWN, also SATISFIABLE and "
                       "UNSATISFIABLE)");
    // An UNKNOWN line is checked but leaves no entry, so it also cannot make a file name ambiguous
    // in expected_verdict_of.
    if (known) verdicts.push_back(ExpectedVerdict{instance, *known, source});
  }
  return verdicts;
}

// Two passes: a match by path, digest or same file on disk wins over any match by bare name, and
// among such matches the earliest line wins. The result points into `verdicts`, so it is valid
// only while that vector is unchanged.
const ExpectedVerdict *expected_verdict_of(const std::vector<ExpectedVerdict> &verdicts,
                                           const std::string &expected_file,
                                           const std::string &path,
                                           const std::string &content_sha256,
                                           const std::string &clauses_sha256) {
  const fs::path base = fs::path(expected_file).parent_path();
  for (const ExpectedVerdict &v : verdicts)
    if (v.instance == path || v.instance == content_sha256 || v.instance == clauses_sha256 ||
        same_file(base / v.instance, path))
      return &v;
  // By file name alone, when one line names it so.
  const std::string name = fs::path(path).filename().string();
  const ExpectedVerdict *found = nullptr;
  for (const ExpectedVerdict &v : verdicts)
    if (fs::path(v.instance).filename().string() == name) {
      if (found) return nullptr;  // two lines of that name: which one is meant is not known
      found = &v;
    }
  return found;
}

}  // namespace orvel
