// The two bounds that memory sets for a loop of random loads on this machine, over a working set
// of a given size: a chased load (each address is the value of the load before it, so that only
// one miss is in flight) and independent loads (several chains side by side, whose misses
// overlap). The flip loop's rate at a size can then be put beside both: the loads of a flip made
// one after the other, or all at once.
//
//   machine_load_bounds [--huge-pages] [--chains K] [MiB...]
//     (defaults: 32 chains; 167 MiB, the search data at 10^6 variables and 4267 permille)
//
// The array is one 64-byte line per slot, linked in one random cycle through all slots (Sattolo's
// shuffle, a fixed seed), so that every load misses every cache once the array outgrows them and
// the hardware prefetchers cannot guess the next line. Memory comes from the C library's
// allocator, as the plug-in's does in a production host (4 KiB pages); --huge-pages asks the
// kernel for transparent huge pages on it instead (madvise). Each figure is the best of three
// timed passes after a pass that touches every slot.
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr uint64_t kLine = 64;
constexpr uint64_t kSlotWords = kLine / sizeof(uint64_t);

struct Slots {
  uint64_t *words = nullptr;
  uint64_t count = 0;
  uint64_t next(uint64_t slot) const { return words[slot * kSlotWords]; }
};

Slots make_cycle(uint64_t bytes, bool huge_pages) {
  Slots slots;
  slots.count = bytes / kLine;
  void *memory = nullptr;
  const uint64_t alignment = huge_pages ? (uint64_t{2} << 20) : kLine;
  if (posix_memalign(&memory, alignment, slots.count * kLine) != 0) {
    std::fprintf(stderr, "cannot allocate %llu bytes\n", static_cast<unsigned long long>(bytes));
    std::exit(1);
  }
  if (huge_pages && madvise(memory, slots.count * kLine, MADV_HUGEPAGE) != 0)
    std::fprintf(stderr, "madvise(MADV_HUGEPAGE) refused: small pages\n");
  slots.words = static_cast<uint64_t *>(memory);
  std::vector<uint64_t> order(slots.count);
  for (uint64_t i = 0; i < slots.count; ++i) order[i] = i;
  std::mt19937_64 random(0x6c6f616473ULL);
  // Sattolo: a single cycle through every slot.
  for (uint64_t i = slots.count - 1; i > 0; --i) {
    const uint64_t j = random() % i;
    std::swap(order[i], order[j]);
  }
  for (uint64_t i = 0; i < slots.count; ++i)
    slots.words[order[i] * kSlotWords] = order[(i + 1) % slots.count];
  return slots;
}

using Clock = std::chrono::steady_clock;

volatile uint64_t g_sink;

// Follows `chains` chains, starting evenly spaced along the cycle, for `steps` loads each; returns
// the seconds taken and folds the ends into `sink` so that no load is dropped.
double follow(const Slots &slots, uint64_t chains, uint64_t steps, uint64_t &sink) {
  std::vector<uint64_t> at(chains);
  uint64_t start = 0;
  for (uint64_t k = 0; k < chains; ++k) {
    at[k] = start;
    for (uint64_t i = 0; i < slots.count / chains; ++i) start = slots.next(start);
  }
  const Clock::time_point begin = Clock::now();
  if (chains == 1) {
    uint64_t slot = at[0];
    for (uint64_t i = 0; i < steps; ++i) slot = slots.next(slot);
    at[0] = slot;
  } else {
    for (uint64_t i = 0; i < steps; ++i)
      for (uint64_t k = 0; k < chains; ++k) at[k] = slots.next(at[k]);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  for (uint64_t slot : at) sink += slot;
  return seconds;
}

double best_of_three(const Slots &slots, uint64_t chains, uint64_t steps, uint64_t &sink) {
  double best = 1e300;
  for (int pass = 0; pass < 3; ++pass) best = std::min(best, follow(slots, chains, steps, sink));
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  bool huge_pages = false;
  uint64_t chains = 32;
  std::vector<uint64_t> sizes_mib;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--huge-pages") == 0) {
      huge_pages = true;
    } else if (std::strcmp(argv[i], "--chains") == 0 && i + 1 < argc) {
      chains = std::strtoull(argv[++i], nullptr, 10);
    } else {
      char *end = nullptr;
      const uint64_t mib = std::strtoull(argv[i], &end, 10);
      if (end == argv[i] || *end != 0 || mib == 0) {
        std::fprintf(stderr, "usage: %s [--huge-pages] [--chains K] [MiB...]\n", argv[0]);
        return 2;
      }
      sizes_mib.push_back(mib);
    }
  }
  if (chains == 0) chains = 1;
  if (sizes_mib.empty()) sizes_mib.push_back(167);
  std::printf("%s pages, %llu independent chains\n", huge_pages ? "huge" : "4 KiB",
              static_cast<unsigned long long>(chains));
  std::printf("%-10s %-18s %-20s %s\n", "MiB", "chased load ns", "independent M/s",
              "independent / chased");
  uint64_t sink = 0;  // every chain's end folds in here, so that no load can be dropped
  for (uint64_t mib : sizes_mib) {
    const Slots slots = make_cycle(mib << 20, huge_pages);
    // One pass over every slot, so that the pages exist and the timed passes find them.
    follow(slots, 1, slots.count, sink);
    const uint64_t chased_steps = std::min<uint64_t>(slots.count, 2000000);
    const double chased = best_of_three(slots, 1, chased_steps, sink) / chased_steps;
    const uint64_t independent_steps = std::max<uint64_t>(chased_steps / chains, 1);
    const double independent =
        independent_steps * chains / best_of_three(slots, chains, independent_steps, sink);
    std::printf("%-10llu %-18.1f %-20.1f %.1f\n", static_cast<unsigned long long>(mib),
                chased * 1e9, independent / 1e6, independent * chased);
    std::fflush(stdout);
    std::free(slots.words);
  }
  g_sink = sink;
  return 0;
}
