/*
 * Closes unwanted descriptors by range and moves the kept ones to consecutive numbers. Closing
 * comes first, which frees the numbers that the moves then use. The moves take two passes, so that
 * no source is overwritten before it has been copied.
 */
#include "host/orvel/support/descriptor_layout.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace orvel {
namespace {

// Closes [first, last]; last may be ~0U for "to the end".
void close_range_of(unsigned first, unsigned last) {
  if (first > last) return;
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, first, last, 0) == 0) return;
#endif
  // Reached when the system call is missing or fails: closes one number at a time, up to the open
  // file limit but no further than 65536.
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  const unsigned top = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 65536
                           ? 65536
                           : static_cast<unsigned>(limit.rlim_cur);
  for (unsigned fd = first; fd <= last && fd < top; ++fd) ::close(static_cast<int>(fd));
}

}  // namespace

void place_descriptors(std::vector<int> sources, int first_target) {
  std::vector<int> kept = sources;
  std::sort(kept.begin(), kept.end());
  // Closes the gaps between the sorted sources: with 5 and 8 kept, that is 3 to 4, 6 to 7, and 9
  // onwards.
  unsigned next = 3;
  for (int fd : kept) {
    if (fd >= static_cast<int>(next)) close_range_of(next, static_cast<unsigned>(fd) - 1);
    next = std::max(next, static_cast<unsigned>(fd) + 1);
  }
  close_range_of(next, ~0U);
  // A source that sits on another's target moves out of the way first, above every target.
  const int past_targets = first_target + static_cast<int>(sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const int target = first_target + static_cast<int>(i);
    // With sources {4, 3} and first_target 3, each sits on the other's target: 4 moves to 5 and 3
    // to 6, then the second pass copies 5 to 3 and 6 to 4.
    if (sources[i] >= first_target && sources[i] < past_targets && sources[i] != target) {
      const int moved = ::fcntl(sources[i], F_DUPFD, past_targets);
      ::close(sources[i]);
      sources[i] = moved;
    }
  }
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const int target = first_target + static_cast<int>(i);
    if (sources[i] == target) continue;
    ::dup2(sources[i], target);
    ::close(sources[i]);
  }
}

void close_descriptors_from(int first) { close_range_of(static_cast<unsigned>(first), ~0U); }

}  // namespace orvel
