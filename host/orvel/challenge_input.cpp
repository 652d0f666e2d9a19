// A JSON Challenge starts with '{' after any blanks; anything else is read as DIMACS.
#include "host/orvel/challenge_input.h"

#include <cstdio>

#include "challenges/satisfiability/challenge_error.h"
#include "challenges/satisfiability/challenge_json.h"
#include "host/formats/dimacs_reader.h"
#include "host/formats/input_error.h"
#include "host/formats/input_text.h"
#include "host/orvel/usage_error.h"

namespace orvel {

namespace sat = orvel_challenges::satisfiability;

sat::Challenge parse_challenge_text(const std::string &text, const std::string &name) {
  try {
    // For text that is empty or all blanks this is npos, and the text goes to the DIMACS reader.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    // The first character that is not blank settles the format for good: broken JSON that starts
    // with '{' fails as JSON and is not tried as DIMACS.
    if (first != std::string::npos && text[first] == '{') return sat::read_challenge_json(text);
    // Notes go to standard error, which keeps them out of whatever the command writes to standard
    // output.
    return formats::read_dimacs(text, name, [](const std::string &note) {
      std::fprintf(stderr, "orvel: note: %s\n", note.c_str());
    });
  } catch (const formats::InputError &error) {
    // Passed on as it stands, whereas a ChallengeError below gets the input's name put in front.
    throw UsageError(error.what());
  } catch (const sat::ChallengeError &error) {
    throw UsageError(name + ": " + error.what());
  }
}

sat::Challenge read_challenge_input(const std::string &path) {
  std::string text;
  try {
    // Only the reading needs this try block; parse_challenge_text turns its own errors into
    // UsageError.
    text = formats::read_input(path);
  } catch (const formats::InputError &error) {
    throw UsageError(error.what());
  }
  return parse_challenge_text(text, formats::display_name(path));
}

}  // namespace orvel
