// Files are compared by their canonical path, so that "a.cnf", "./a.cnf" and a directory holding
// a.cnf name one instance; each is parsed here once for its counts and seed (and dropped again,
// so that a batch of large files is never held in memory at once). A pipe such as <(xzcat x.xz)
// can be read only once: its bytes are kept for the runs.
#include "host/orvel/bench/bench_inputs.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include "host/orvel/bench/expected_verdicts.h"
#include "host/orvel/bench/instance_identity.h"
#include "host/orvel/inputs/challenge_input.h"
#include "host/orvel/support/file_digest.h"
#include "host/orvel/support/usage_error.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

bool is_instance_name(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  for (const char *compression : {".gz", ".xz", ".bz2", ".lzma"}) {
    const std::string suffix = compression;
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      name.resize(name.size() - suffix.size());
      break;
    }
  }
  for (const std::string suffix : {".cnf", ".dimacs"})
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      return true;
  return false;
}

// A relative path in a list names a file beside the list, as it does in the lists of other
// runners, so that a list and its instances move together; a list on standard input is read
// against the working directory.
std::vector<std::string> read_list(const std::string &list, const InputLimit &limit) {
  const fs::path base = list == "-" ? fs::path() : fs::path(list).parent_path();
  std::string text;
  try {
    text = read_input_text(list, limit);
  } catch (const UsageError &error) {
    throw UsageError(std::string("--files: ") + error.what());
  }
  std::vector<std::string> paths;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.pop_back();
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    const fs::path listed = line.substr(first);
    paths.push_back(listed.is_absolute() || base.empty() ? listed.string()
                                                         : (base / listed).string());
  }
  return paths;
}

}  // namespace

orvel_challenges::satisfiability::Challenge read_instance_file(const InstanceFile &file,
                                                               const InputLimit &limit) {
  if (file.bytes) return read_challenge_bytes(file.bytes, file.path, limit);
  return read_challenge_input(file.path, limit);
}

// The file's challenge, counts, digests and "c status" comment, in one pass over its
// decompressed bytes (or the bytes kept of a pipe): the reader hands every piece to the digest
// as well, and the first piece, where the comments are, is searched for the status line.
void take_instance(InstanceFile &file, const InputLimit &limit) {
  constexpr std::size_t kCommentHead = std::size_t{1} << 16;
  std::string head;
  orvel_challenges::satisfiability::Challenge challenge;
  file.identity.content_sha256 = sha256_hex_of_written([&](const ByteSink &sink) {
    const InputWatcher watcher = [&](std::string_view piece) {
      if (head.size() < kCommentHead)
        head.append(piece.substr(0, std::min(piece.size(), kCommentHead - head.size())));
      sink(piece);
    };
    challenge = file.bytes ? read_challenge_bytes(file.bytes, file.path, limit, watcher)
                           : read_challenge_input(file.path, limit, watcher);
  });
  file.variable_count = challenge.variable_count;
  file.clause_count = challenge.clauses.size();
  file.seed = challenge.seed;
  file.identity.clauses_sha256 = clauses_sha256(challenge);
  file.expected = status_comment(head);
}

std::vector<InstanceFile> collect_instance_files(const std::vector<std::string> &arguments,
                                                 const std::optional<std::string> &list,
                                                 const InputLimit &limit, std::FILE *warnings,
                                                 std::vector<std::string> *skipped) {
  std::vector<std::pair<std::string, std::string>> named;  // (path, directory)
  std::vector<std::string> given = arguments;
  if (list) {
    const std::vector<std::string> listed = read_list(*list, limit);
    given.insert(given.end(), listed.begin(), listed.end());
  }
  // Every input that cannot be read, so that one pass over a corpus names them all.
  std::vector<std::string> unreadable;
  for (const std::string &argument : given) {
    std::error_code error;
    if (fs::is_directory(argument, error)) {
      std::vector<std::string> found;
      fs::recursive_directory_iterator it(argument, fs::directory_options::skip_permission_denied,
                                          error),
          end;
      for (; !error && it != end; it.increment(error))
        if (it->is_regular_file(error) && is_instance_name(it->path().filename().string()))
          found.push_back(it->path().string());
      if (error) {
        unreadable.push_back(argument + ": cannot list the directory: " + error.message());
        continue;
      }
      if (found.empty()) {
        unreadable.push_back(
            argument +
            ": the directory holds no instance file (*.cnf or *.dimacs, maybe compressed)");
        continue;
      }
      std::sort(found.begin(), found.end());
      for (const std::string &path : found) named.emplace_back(path, argument);
    } else if (fs::exists(argument, error)) {
      named.emplace_back(argument, "");
    } else {
      unreadable.push_back(argument + ": no such file or directory");
    }
  }
  std::vector<InstanceFile> files;
  // A file reached twice within one row runs once; a file named and also found in a named
  // directory belongs to both rows, and each keeps it.
  std::map<std::pair<std::string, std::string>, std::string> seen;         // (row, file) -> path
  std::map<std::string, std::pair<std::string, std::string>> first_place;  // file -> (path, dir)
  for (const auto &[path, directory] : named) {
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(path, error);
    const std::string file = error ? path : canonical.string();
    const auto [it, added] = seen.try_emplace({directory, file}, path);
    if (!added) {
      std::fprintf(warnings, "orvel: warning: %s is the same file as %s; it runs once\n",
                   path.c_str(), it->second.c_str());
      continue;
    }
    const auto [place, first] = first_place.try_emplace(file, path, directory);
    if (!first) {
      const auto where = [](const std::string &p, const std::string &d) {
        return d.empty() ? p + " (named itself)" : p + " (in directory " + d + ")";
      };
      std::fprintf(warnings,
                   "orvel: warning: %s is the same file as %s; it runs in both rows, each of "
                   "which keeps it\n",
                   where(path, directory).c_str(),
                   where(place->second.first, place->second.second).c_str());
    }
    try {
      InstanceFile file{path, directory, 0, 0, {}, nullptr, {}, std::nullopt};
      struct stat status {};
      if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
        file.bytes = std::make_shared<const std::string>(read_input_bytes(path, limit));
      take_instance(file, limit);
      files.push_back(std::move(file));
    } catch (const UsageError &error) {
      unreadable.push_back(error.what());
    }
  }
  if (!unreadable.empty()) {
    if (!skipped) {
      std::string text = unreadable.size() == 1
                             ? unreadable.front()
                             : std::to_string(unreadable.size()) + " inputs cannot be read:";
      if (unreadable.size() > 1)
        for (const std::string &reason : unreadable) text += "\n  " + reason;
      throw UsageError(text + "\n(--skip-unreadable runs the rest and lists what it skipped)");
    }
    *skipped = unreadable;
  }
  if (files.empty()) throw UsageError("no instance file to run");
  return files;
}

}  // namespace orvel
