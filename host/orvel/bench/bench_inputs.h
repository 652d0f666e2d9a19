// The instance files of a file batch: FILE arguments, the directories among them and a --files
// list, expanded, each file named once and read once before any call, so that a file the reader
// refuses stops the batch before it starts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "challenges/satisfiability/challenge.h"
#include "host/orvel/bench/instance_identity.h"
#include "host/orvel/inputs/challenge_input.h"

namespace orvel {

struct InstanceFile {
  std::string path;       // as given, or the directory's path joined with the file's
  std::string directory;  // the directory argument it was found in; empty for a file named itself
  uint64_t variable_count = 0, clause_count = 0;
  orvel_challenges::satisfiability::Seed
      seed{};  // the file's own (all zero without a seed comment)
  // The bytes of an input that cannot be read twice (a pipe, a FIFO, a device), read once and
  // given to every run; null for a regular file, which each run reads again.
  std::shared_ptr<const std::string> bytes;
  InstanceIdentity identity;
  // "SAT" or "UNSAT": the file's own "c status" comment, or the --expected line naming it.
  std::optional<std::string> expected;
};

// The challenge of `file` for one run: from its kept bytes, or read again. Throws UsageError.
orvel_challenges::satisfiability::Challenge read_instance_file(const InstanceFile &file,
                                                               const InputLimit &limit);

// A directory contributes, recursively and sorted by path, every regular file whose name ends in
// .cnf or .dimacs, optionally followed by .gz, .xz, .bz2 or .lzma. `list` names a file with one
// path per line (blank lines and lines starting with # are skipped; a relative path is taken
// from the list's directory). A file reached twice within one row (by the same path or another
// one to it) runs once, with a warning on `warnings`; a file named and also found in a named
// directory stays in both rows, with a warning naming both places. Every input that cannot be
// read (missing, unreadable, not an instance) is found before anything runs: without `skipped`
// a UsageError names them all; with it, they are left out and their messages stored there.
// Throws UsageError for an empty batch. An input that is no regular file (a pipe, a FIFO) is
// read once, within `limit`, and its bytes kept.
std::vector<InstanceFile> collect_instance_files(const std::vector<std::string> &arguments,
                                                 const std::optional<std::string> &list,
                                                 const InputLimit &limit, std::FILE *warnings,
                                                 std::vector<std::string> *skipped = nullptr);

}  // namespace orvel
