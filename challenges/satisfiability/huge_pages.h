// A hint to back a large, freshly reserved buffer with huge pages.
#pragma once

#include <cstddef>

namespace orvel_challenges::satisfiability {

// Advises the kernel to back [address, address + bytes) with transparent huge pages before the
// buffer is first written. Filling a fresh buffer of tens of megabytes otherwise spends as long
// in page faults as the generator spends drawing. Only a hint: nothing changes where huge
// pages are unavailable, and the contents are never affected.
void advise_huge_pages(void *address, std::size_t bytes) noexcept;

}  // namespace orvel_challenges::satisfiability
