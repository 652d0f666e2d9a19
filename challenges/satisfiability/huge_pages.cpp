// The huge-page hint through madvise, on the whole 2 MiB pages inside the buffer.
#include "challenges/satisfiability/huge_pages.h"

#include <cstdint>

#include <sys/mman.h>

namespace orvel_challenges::satisfiability {

void advise_huge_pages(void *address, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
  const std::uintptr_t begin =
      (reinterpret_cast<std::uintptr_t>(address) + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(address) + bytes) & ~(kHugePage - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)address;
  (void)bytes;
#endif
}

}  // namespace orvel_challenges::satisfiability
