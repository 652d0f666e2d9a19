// The runtime that the generated programs are linked with in place of the plug-in's: it owns
// the thread's pending counters and records every settlement (__commit_tls) and every
// observation (observe(), an external call, so the pass flushes before it) in order. When the
// program ends it prints the first events, then their number and a hash of all of them, so
// that two compilations of one program can be compared by their output. Not metered.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

extern "C" {
__thread int64_t __thread_local_fuel_used __attribute__((tls_model("initial-exec"))) = 0;
__thread uint64_t __thread_local_runtime_signature __attribute__((tls_model("initial-exec"))) = 0;
}

namespace {

constexpr uint64_t kPrinted = 64;  // events printed one by one, for a readable difference

struct Events {
  uint64_t settlements = 0, observations = 0;
  uint64_t hash = 0xcbf29ce484222325ULL;
  int64_t fuel = 0;
  uint64_t signature = 0;

  void add(char kind, int64_t pending_fuel, uint64_t pending_signature) {
    const uint64_t index = settlements + observations;
    (kind == 's' ? settlements : observations) += 1;
    for (uint64_t word :
         {static_cast<uint64_t>(kind), static_cast<uint64_t>(pending_fuel), pending_signature}) {
      hash ^= word;
      hash *= 0x100000001b3ULL;
    }
    if (index < kPrinted)
      std::printf("%c %" PRId64 " %016" PRIx64 "\n", kind, pending_fuel, pending_signature);
  }

  ~Events() {
    std::printf("settlements %" PRIu64 " observations %" PRIu64 " hash %016" PRIx64 " fuel %" PRId64
                " signature %016" PRIx64 "\n",
                settlements, observations, hash, fuel, signature);
  }
};

Events events;

}  // namespace

extern "C" {

void __commit_tls() {
  events.add('s', __thread_local_fuel_used, __thread_local_runtime_signature);
  events.fuel += __thread_local_fuel_used;
  events.signature ^= __thread_local_runtime_signature;
  __thread_local_fuel_used = 0;
  __thread_local_runtime_signature = 0;
}

void observe() { events.add('o', __thread_local_fuel_used, __thread_local_runtime_signature); }

// An external call that the optimiser cannot see through.
uint64_t opaque(uint64_t value) { return value * 0x9e3779b97f4a7c15ULL + 1; }
}
