// Loops whose inductions step by large constants once the optimiser is done with them, for the
// program differential test: the Weyl sequence of a hash (unrolled by 4 at -O3, so that its
// induction steps by 0x78dde6e5fd29f054), integers stepped by large odd and even constants of
// both signs, and pointers over records of large sizes. Every trip count from 0 to 40 runs.
#include <cstdint>
#include <cstdio>

extern "C" void observe();

uint64_t weyl(uint64_t h, unsigned n) {
  uint64_t acc = 0;
  for (unsigned i = 0; i < n; i++) {
    h += 0x9e3779b97f4a7c15ULL;
    acc ^= h >> 3;
    acc *= 3;
  }
  return acc;
}

template <uint64_t Step>
__attribute__((noinline)) uint64_t stepped(uint64_t start, uint64_t n) {
  uint64_t acc = 0;
  for (uint64_t x = start, end = start + n * Step; x != end; x += Step) acc = acc * 5 ^ x;
  return acc;
}

template <unsigned Words>
struct Record {
  uint64_t v[Words];
};

template <unsigned Words>
__attribute__((noinline)) uint64_t walk(const Record<Words> *begin, const Record<Words> *end) {
  uint64_t acc = 0;
  for (const Record<Words> *p = begin; p != end; ++p) acc += p->v[Words - 1] ^ acc;
  return acc;
}

// A large-step loop inside a loop that makes no call: the distances add up over the rounds.
__attribute__((noinline)) uint64_t rounds(uint64_t h, unsigned rows) {
  uint64_t acc = 0;
  for (unsigned r = 0; r < rows; ++r)
    for (unsigned i = 0; i <= r; ++i) {
      h += 0x61c8864680b583ebULL;
      acc ^= h;
    }
  return acc;
}

Record<3> small[41];
Record<125> medium[41];
Record<513> large[41];

int main() {
  for (unsigned i = 0; i < 41; ++i) {
    small[i].v[2] = i * 0x9e3779b97f4a7c15ULL;
    medium[i].v[124] = i * 0xc2b2ae3d27d4eb4fULL;
    large[i].v[512] = i * 0x165667b19e3779f9ULL;
  }
  for (unsigned n = 0; n <= 40; ++n) {
    std::printf("f weyl %u %llu\n", n, (unsigned long long)weyl(0x0123456789abcdefULL ^ n, n));
    observe();
    std::printf("f stepped %llu %llu %llu %llu %llu\n",
                (unsigned long long)stepped<0x9e3779b97f4a7c15ULL>(n, n),
                (unsigned long long)stepped<0x78dde6e5fd29f054ULL>(n, n),
                (unsigned long long)stepped<0x87221a1a02d60facULL>(n, n),
                (unsigned long long)stepped<0x7f4a7c159e3779b9ULL>(n, n),
                (unsigned long long)stepped<0x0000000000000300ULL>(n, n));
    std::printf("f walk %llu %llu %llu\n", (unsigned long long)walk(small, small + n),
                (unsigned long long)walk(medium, medium + n),
                (unsigned long long)walk(large, large + n));
    std::printf("f rounds %llu\n", (unsigned long long)rounds(n, n));
  }
  return 0;
}
