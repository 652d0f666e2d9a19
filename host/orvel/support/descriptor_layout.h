// Giving a freshly forked child exactly the descriptors it should have, at fixed numbers, with
// no free descriptor needed beyond those it keeps (the limit on open files may be tight).
#pragma once

#include <vector>

namespace orvel {

// Closes every descriptor above standard error but `sources`, then moves sources[i] to
// first_target + i (first_target > 2). The sources must be distinct open descriptors.
void place_descriptors(std::vector<int> sources, int first_target);

// Closes every descriptor from `first` on.
void close_descriptors_from(int first);

}  // namespace orvel
