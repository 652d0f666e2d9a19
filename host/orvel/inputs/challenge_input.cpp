// A JSON Challenge starts with '{' after any blanks; anything else is read as DIMACS, as a stream.
#include "host/orvel/inputs/challenge_input.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "challenges/satisfiability/challenge_error.h"
#include "challenges/satisfiability/challenge_json.h"
#include "host/formats/dimacs_reader.h"
#include "host/formats/input_error.h"
#include "host/formats/input_text.h"
#include "host/orvel/support/option_checks.h"
#include "host/orvel/support/usage_error.h"
#include "host/orvel/support/utf8_text.h"

namespace orvel {

namespace sat = orvel_challenges::satisfiability;

namespace {

// Blanks looked through for the '{' of a JSON challenge; an input with more is read as DIMACS.
constexpr std::size_t kJsonLookahead = std::size_t{64} << 10;

// A batch reads a file again for each of its runs; a note on it is said once.
void print_note_once(const std::string &note) {
  static std::mutex mutex;
  static std::set<std::string> printed;
  const std::lock_guard<std::mutex> lock(mutex);
  if (printed.insert(note).second) std::fprintf(stderr, "orvel: note: %s\n", note.c_str());
}

// Runs `read`, turning what the readers throw into UsageError.
template <typename Read>
auto as_usage_errors(const std::string &name, Read read) {
  try {
    return read();
  } catch (const formats::InputLimitError &error) {
    throw UsageError(std::string(error.what()) + " (raise it with --input-limit MIB)");
  } catch (const formats::InputError &error) {
    throw UsageError(error.what());
  } catch (const sat::ChallengeError &error) {
    throw UsageError(name + ": " + escape_for_message(error.what()));
  }
}

sat::Challenge read_challenge(formats::InputReader &reader, const InputWatcher &watcher) {
  return as_usage_errors(reader.name(), [&] {
    if (watcher) reader.watch(watcher);
    const std::string_view head = reader.peek(kJsonLookahead);
    const std::size_t first = head.find_first_not_of(" \t\r\n");
    sat::Challenge challenge = first != std::string_view::npos && head[first] == '{'
                                   ? sat::read_challenge_json(reader.rest())
                                   : formats::read_dimacs(reader, print_note_once);
    // The watcher sees the input to its end, whatever the reader left after the formula.
    if (watcher)
      while (!reader.next().empty()) {
      }
    return challenge;
  });
}

}  // namespace

void add_input_limit_option(CLI::App *command, InputLimit &limit) {
  command
      ->add_option("--input-limit", limit.mib,
                   "The most that an input may hold, as read and decompressed, in mebibytes\n"
                   "(default: " +
                       std::to_string(InputLimit{}.mib) +
                       "), also for standard input, pipes and devices, so that a\nhostile input "
                       "cannot fill the memory. Example: --input-limit 16384")
      ->type_name("MIB")
      ->check(whole_number_check(1, uint64_t{1} << 40));
}

std::string read_input_text(const std::string &path, const InputLimit &limit) {
  return as_usage_errors(formats::display_name(path), [&] {
    formats::InputReader reader(path, limit.limits());
    return reader.rest();
  });
}

std::string read_input_bytes(const std::string &path, const InputLimit &limit) {
  return as_usage_errors(formats::display_name(path),
                         [&] { return formats::read_raw_input(path, limit.limits()); });
}

sat::Challenge read_challenge_input(const std::string &path, const InputLimit &limit,
                                    const InputWatcher &watcher) {
  return as_usage_errors(formats::display_name(path), [&] {
    formats::InputReader reader(path, limit.limits());
    return read_challenge(reader, watcher);
  });
}

sat::Challenge read_challenge_bytes(std::shared_ptr<const std::string> bytes,
                                    const std::string &name, const InputLimit &limit,
                                    const InputWatcher &watcher) {
  return as_usage_errors(name, [&] {
    formats::InputReader reader(std::move(bytes), name, limit.limits());
    return read_challenge(reader, watcher);
  });
}

}  // namespace orvel
