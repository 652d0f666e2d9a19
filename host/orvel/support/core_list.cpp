/*
 * Turns the text of a processor list into processor numbers, checked against the affinity mask of
 * the calling process. The mask is read first, then one pass cuts the text at its commas, parses
 * each item as a number or a range, and expands it one processor at a time. The first problem
 * throws, so a caller never gets part of a list.
 */
#include "host/orvel/support/core_list.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "host/orvel/support/usage_error.h"

namespace orvel {
namespace {

bool parse_unsigned(std::string_view text, unsigned &value) {
  // Requiring the parse to stop at the end refuses "4x"; a sign, a space or a number too large for
  // unsigned fails as well.
  const char *end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return !text.empty() && error == std::errc() && stop == end;
}

}  // namespace

std::vector<unsigned> parse_core_list(const std::string &text) {
  const auto refuse = [&](const std::string &why) {
    return UsageError("--cores '" + text + "': " + why);
  };
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
    throw refuse("cannot read the processors this process may run on");
  std::vector<unsigned> cores;
  std::string_view rest = text;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    const std::size_t dash = item.find('-');
    unsigned first = 0, last = 0;
    // A lone number becomes a range of one. "7-4" fails on its order, and "1-2-3" because "2-3" is
    // not a number.
    const bool ok = dash == std::string_view::npos
                        ? parse_unsigned(item, first) && (last = first, true)
                        : parse_unsigned(item.substr(0, dash), first) &&
                              parse_unsigned(item.substr(dash + 1), last) && first <= last;
    if (!ok)
      throw refuse("expected processor numbers and ranges separated by commas, such as 0,2,4-7");
    for (unsigned core = first;; ++core) {
      // The size test comes first, since CPU_ISSET may only be asked about numbers the set can
      // hold.
      if (core >= CPU_SETSIZE || !CPU_ISSET(core, &allowed))
        throw refuse("processor " + std::to_string(core) +
                     " is not one this process may run on (see taskset -p or nproc)");
      if (std::find(cores.begin(), cores.end(), core) != cores.end())
        throw refuse("processor " + std::to_string(core) + " is named twice");
      cores.push_back(core);
      if (core == last) break;
    }
    if (comma == std::string_view::npos) break;
    // After a trailing comma, as in "0,", the rest is empty and the next round refuses it.
    rest.remove_prefix(comma + 1);
  }
  return cores;
}

}  // namespace orvel
