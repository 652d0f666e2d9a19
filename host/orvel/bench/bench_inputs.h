// The instance files of a file batch: FILE arguments, the directories among them and a --files
// list, expanded, each file named once and read once before any call, so that a file the reader
// refuses stops the batch before it starts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "challenges/satisfiability/challenge.h"
#include "host/orvel/inputs/challenge_input.h"

namespace orvel {

struct InstanceFile {
  std::string path;       // as given, or the directory's path joined with the file's
  std::string directory;  // the directory argument it was found in; empty for a file named itself
  uint64_t variable_count = 0, clause_count = 0;
  orvel_challenges::satisfiability::Seed
      seed{};  // the file's own (all zero without a seed comment)
};

// A directory contributes, recursively and sorted by path, every regular file whose name ends in
// .cnf or .dimacs, optionally followed by .gz, .xz, .bz2 or .lzma. `list` names a file with one
// path per line (blank lines and lines starting with # are skipped). A file reached twice (by
// the same path or another one to it) runs once, with a warning on `warnings`. Throws UsageError
// for a missing argument, an empty batch or a file that is not an instance.
std::vector<InstanceFile> collect_instance_files(const std::vector<std::string> &arguments,
                                                 const std::optional<std::string> &list,
                                                 const InputLimit &limit, std::FILE *warnings);

}  // namespace orvel
