// Writing and reading the three layers of the Solution text form.
#include "challenges/satisfiability/solution_text.h"

#include <cstdint>

#include "challenges/satisfiability/base64.h"
#include "challenges/satisfiability/challenge_error.h"
#include "challenges/satisfiability/gzip_codec.h"

namespace orvel_challenges::satisfiability {
namespace {

constexpr std::size_t kCountBytes = 8;

[[noreturn]] void mismatch(const std::string &detail) {
  throw ChallengeError("invalid solution: " + detail + "; expected " +
                       std::string(kSolutionExpectation));
}

// Strips whitespace at the two ends only; whitespace inside the text stays for the base64 decoder
// to judge. A text of nothing but whitespace gives an empty view.
std::string_view trimmed(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

// Lays out the entry count in 8 bytes, then one byte per entry. The assignment true, false, true
// takes 11 bytes: 3, seven zeros, then 1, 0, 1.
std::string serialize_solution(const Solution &solution) {
  std::string bytes(kCountBytes + solution.assignment.size(), '\0');
  uint64_t count = solution.assignment.size();
  // Least significant byte first, whatever the byte order of the machine: a count of 300 starts
  // with the bytes 44 and 1.
  for (std::size_t b = 0; b < kCountBytes; ++b) bytes[b] = static_cast<char>(count >> (8 * b));
  for (std::size_t i = 0; i < solution.assignment.size(); ++i)
    bytes[kCountBytes + i] = solution.assignment[i] ? 1 : 0;
  return bytes;
}

std::string write_solution_text(const Solution &solution) {
  return base64_encode(gzip_compress(serialize_solution(solution)));
}

Solution read_solution_text(std::string_view text) {
  const std::optional<std::string> compressed = base64_decode(trimmed(text));
  if (!compressed) mismatch("the text is not base64");
  if (!looks_like_gzip(*compressed)) mismatch("the base64 content is not gzip data");
  std::string bytes;
  try {
    // An entry takes one byte; a count that no vector can hold fails below, so the bound only
    // has to stop inputs that expand without end.
    bytes = gzip_decompress(*compressed, std::size_t{1} << 40);
  } catch (const GzipError &error) {
    mismatch(std::string("the base64 content is not valid gzip data (") + error.what() + ")");
  }
  // Needed before the count is read and before kCountBytes is subtracted from the size, which
  // would wrap around for a shorter string.
  if (bytes.size() < kCountBytes)
    mismatch("the serialization is shorter than its 8-byte entry count");
  uint64_t count = 0;
  // The step through unsigned char matters where char is signed: a byte of 0x80 or more would
  // otherwise be sign-extended and set all the higher bits of the count.
  for (std::size_t b = 0; b < kCountBytes; ++b)
    count |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[b])) << (8 * b);
  // The announced count is compared with the bytes at hand before anything is sized by it, so a
  // false count cannot cause a large allocation. Subtracting on the right avoids count + 8, which
  // could wrap.
  if (count != bytes.size() - kCountBytes)
    mismatch("the serialization announces " + std::to_string(count) + " entries but holds " +
             std::to_string(bytes.size() - kCountBytes));
  Solution solution;
  solution.assignment.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char entry = static_cast<unsigned char>(bytes[kCountBytes + i]);
    // Only 0 and 1 are accepted, matching what serialize_solution writes; other non-zero bytes are
    // not taken as true.
    if (entry > 1)
      mismatch("entry " + std::to_string(i) + " is " + std::to_string(entry) + ", not 0 or 1");
    solution.assignment[i] = entry == 1;
  }
  return solution;
}

}  // namespace orvel_challenges::satisfiability
