// Reading the challenge a user names on the command line: DIMACS CNF (plain, gzip, xz, lzma or
// bzip2) or the Challenge JSON text form, told apart by content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "challenges/satisfiability/challenge.h"
#include "host/formats/input_text.h"

namespace orvel {

// --input-limit MIB: the most bytes an input may hold, as read and decompressed, in mebibytes;
// and how long a pipe, FIFO or device may keep a command waiting for its bytes.
struct InputLimit {
  uint64_t mib = formats::kDefaultDecompressedLimit >> 20;
  double wait_seconds = 0;  // the --timeout of the command, 0 for none
  std::size_t bytes() const { return static_cast<std::size_t>(mib) << 20; }
  formats::InputLimits limits() const { return formats::InputLimits{bytes(), wait_seconds}; }
};

// Registers --input-limit on `command`, bound to `limit`.
void add_input_limit_option(CLI::App *command, InputLimit &limit);

// The whole input `path` ("-" for standard input), decompressed up to `limit`. Throws
// UsageError naming the input and the problem; beyond the limit, the message says how to raise it.
std::string read_input_text(const std::string &path, const InputLimit &limit);

// The bytes of `path` as read (maybe compressed), within `limit`: what a batch keeps of an input
// that cannot be read a second time (a pipe, a FIFO, a device). Throws UsageError.
std::string read_input_bytes(const std::string &path, const InputLimit &limit);

// `path` is a file name or "-" for standard input. Throws UsageError naming the input, the line
// where there is one, and the problem.
// With a `watcher`, every decompressed byte of the input, to its end, is handed to it piece by
// piece as it is read, so that one pass both parses and, say, hashes the input.
using InputWatcher = std::function<void(std::string_view)>;
orvel_challenges::satisfiability::Challenge read_challenge_input(
    const std::string &path, const InputLimit &limit = InputLimit{},
    const InputWatcher &watcher = nullptr);

// The same for the bytes of an input already read (as read_input_bytes gives them); `name` is
// used in messages.
orvel_challenges::satisfiability::Challenge read_challenge_bytes(
    std::shared_ptr<const std::string> bytes, const std::string &name,
    const InputLimit &limit = InputLimit{}, const InputWatcher &watcher = nullptr);

}  // namespace orvel
