// The clause text is written in pieces of about 64 KiB straight into the hash, so that a large
// instance costs no second copy of its clauses.
#include "host/orvel/bench/instance_identity.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "host/orvel/support/file_digest.h"

namespace orvel {
namespace {

namespace sat = orvel_challenges::satisfiability;

void write_clause_text(const sat::Challenge &challenge, const ByteSink &sink) {
  std::string piece;
  piece.reserve(1 << 16);
  // The longest int32_t, -2147483648, takes 11 characters, so to_chars always has room and its
  // error code needs no check.
  char number[16];
  for (uint64_t c = 0; c < challenge.clauses.size(); ++c) {
    // The separator goes before every clause but the first, so the text has no trailing space; an
    // empty clause is written as a bare 0.
    if (c != 0) piece += ' ';
    for (const int32_t literal : challenge.clauses[c]) {
      const auto end = std::to_chars(number, number + sizeof number, literal).ptr;
      piece.append(number, end);
      piece += ' ';
    }
    piece += '0';
    // Checked once per clause, so a clause of up to 256 characters fits in the reserved 64 KiB and
    // a longer one just grows the string. The sink must be done with the bytes when it returns,
    // since the buffer is reused.
    if (piece.size() >= (1 << 16) - 256) {
      sink(piece);
      piece.clear();
    }
  }
  sink(piece);
}

}  // namespace

std::string normal_clause_text(const sat::Challenge &challenge) {
  std::string text;
  write_clause_text(challenge, [&](std::string_view piece) { text += piece; });
  return text;
}

std::string clauses_sha256(const sat::Challenge &challenge) {
  return sha256_hex_of_written([&](const ByteSink &sink) { write_clause_text(challenge, sink); });
}

std::vector<std::string> same_instance_notes(const std::vector<BenchRecord> &records) {
  // Being a sorted map, it yields the notes in digest order, while the files within a note keep
  // the order of the records.
  std::map<std::string, std::vector<std::string>> files_of;  // clause digest -> files, in order
  for (const BenchRecord &r : records) {
    if (r.file.empty() || !r.clauses_sha256) continue;
    std::vector<std::string> &files = files_of[*r.clauses_sha256];
    // A file usually has several runs; listing it once keeps it from being reported as a duplicate
    // of itself.
    if (std::find(files.begin(), files.end(), r.file) == files.end()) files.push_back(r.file);
  }
  std::vector<std::string> notes;
  for (const auto &[digest, files] : files_of) {
    if (files.size() < 2) continue;
    std::string names;
    // Three files read "a, b and c".
    for (std::size_t i = 0; i < files.size(); ++i)
      names += (i == 0 ? "" : i + 1 == files.size() ? " and " : ", ") + files[i];
    notes.push_back(names + " are one instance (clauses SHA-256 " + digest.substr(0, 16) +
                    "...); the runs of each count in their own rows");
  }
  return notes;
}

}  // namespace orvel
