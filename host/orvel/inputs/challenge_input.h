// Reading the challenge a user names on the command line: DIMACS CNF (plain, gzip, xz, lzma or
// bzip2) or the Challenge JSON text form, told apart by content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <CLI/CLI.hpp>

#include "challenges/satisfiability/challenge.h"
#include "host/formats/input_text.h"

namespace orvel {

// --input-limit MIB: the most bytes a compressed input may expand to, in mebibytes.
struct InputLimit {
  uint64_t mib = formats::kDefaultDecompressedLimit >> 20;
  std::size_t bytes() const { return static_cast<std::size_t>(mib) << 20; }
};

// Registers --input-limit on `command`, bound to `limit`.
void add_input_limit_option(CLI::App *command, InputLimit &limit);

// The whole input `path` ("-" for standard input), decompressed up to `limit`. Throws
// UsageError naming the input and the problem; beyond the limit, the message says how to raise it.
std::string read_input_text(const std::string &path, const InputLimit &limit);

// `path` is a file name or "-" for standard input. Throws UsageError naming the input, the line
// where there is one, and the problem.
orvel_challenges::satisfiability::Challenge read_challenge_input(
    const std::string &path, const InputLimit &limit = InputLimit{});

// The same for text already read; `name` is used in messages.
orvel_challenges::satisfiability::Challenge parse_challenge_text(const std::string &text,
                                                                 const std::string &name);

}  // namespace orvel
