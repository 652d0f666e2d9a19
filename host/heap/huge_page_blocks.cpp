// Mappings with transparent huge pages for the large blocks of the host's heap.
#include "host/heap/huge_page_blocks.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvel::host_heap {
namespace {

// The kernel's mode, from its control file: "never" (or no such file) gives no huge pages.
bool kernel_offers_huge_pages() {
  std::FILE *file = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
  if (file == nullptr) return false;
  char text[128] = {};
  const size_t read = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  text[read] = '\0';
  return std::strstr(text, "[never]") == nullptr;
}

bool enabled_by_default() {
  const char *setting = std::getenv("ORVEL_HOST_HEAP_HUGE_PAGES");
  if (setting != nullptr && std::strcmp(setting, "0") == 0) return false;
  return kernel_offers_huge_pages();
}

std::atomic<bool> &enabled() {
  static std::atomic<bool> value{enabled_by_default()};
  return value;
}

uint64_t round_up(uint64_t size, uint64_t unit) { return (size + unit - 1) / unit * unit; }

}  // namespace

bool huge_pages_enabled() { return enabled().load(std::memory_order_relaxed); }

void set_huge_pages_enabled(bool on) { enabled().store(on, std::memory_order_relaxed); }

void *map_aligned_region(uint64_t length, uint64_t alignment) {
  if (length + alignment < length) return nullptr;
  // Mapped with room to spare, then cut to an aligned stretch: the kernel backs only aligned
  // 2 MiB stretches with huge pages.
  void *mapped =
      mmap(nullptr, length + alignment, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + alignment - 1) & ~(uintptr_t{alignment} - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  const uintptr_t tail = start + length + alignment - (aligned + length);
  if (tail > 0) munmap(reinterpret_cast<void *>(aligned + length), tail);
  return reinterpret_cast<void *>(aligned);
}

void *map_huge_block(uint64_t size, uint64_t align) {
  const uint64_t alignment = align > kHugePageSize ? align : kHugePageSize;
  const uint64_t length = round_up(size, kHugePageSize);
  if (length < size) return nullptr;
  void *block = map_aligned_region(length, alignment);
  // Only a hint: a kernel that cannot honour it still serves the mapping with small pages.
  if (block != nullptr) madvise(block, length, MADV_HUGEPAGE);
  return block;
}

void release_huge_block(void *address, uint64_t size) {
  munmap(address, round_up(size, kHugePageSize));
}

}  // namespace orvel::host_heap
