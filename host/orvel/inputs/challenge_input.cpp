// A JSON Challenge starts with '{' after any blanks; anything else is read as DIMACS.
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

namespace orvel {

namespace sat = orvel_challenges::satisfiability;

namespace {

// A batch reads a file again for each of its runs; a note on it is said once.
void print_note_once(const std::string &note) {
  static std::mutex mutex;
  static std::set<std::string> printed;
  const std::lock_guard<std::mutex> lock(mutex);
  if (printed.insert(note).second) std::fprintf(stderr, "orvel: note: %s\n", note.c_str());
}

}  // namespace

sat::Challenge parse_challenge_text(const std::string &text, const std::string &name) {
  try {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && text[first] == '{') return sat::read_challenge_json(text);
    return formats::read_dimacs(text, name, print_note_once);
  } catch (const formats::InputError &error) {
    throw UsageError(error.what());
  } catch (const sat::ChallengeError &error) {
    throw UsageError(name + ": " + error.what());
  }
}

void add_input_limit_option(CLI::App *command, InputLimit &limit) {
  command
      ->add_option("--input-limit", limit.mib,
                   "The most that a compressed input may expand to, in mebibytes (default: " +
                       std::to_string(InputLimit{}.mib) +
                       "), so that a small\nhostile file cannot fill the memory. Example: "
                       "--input-limit 16384")
      ->type_name("MIB")
      ->check(whole_number_check(1, uint64_t{1} << 40));
}

std::string read_input_text(const std::string &path, const InputLimit &limit) {
  try {
    return formats::read_input(path, limit.bytes());
  } catch (const formats::InputLimitError &error) {
    throw UsageError(std::string(error.what()) + " (raise it with --input-limit MIB)");
  } catch (const formats::InputError &error) {
    throw UsageError(error.what());
  }
}

sat::Challenge read_challenge_input(const std::string &path, const InputLimit &limit) {
  return parse_challenge_text(read_input_text(path, limit), formats::display_name(path));
}

}  // namespace orvel
