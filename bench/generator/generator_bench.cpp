// Generator benchmark: generate_instance at n = 10^6, 4267 permille against the bare draws it
// must make, and the throughput of the DIMACS and JSON writers. Prints ratios measured side by
// side in one run; the physical floor of the generate ratio is 1.0.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "challenges/satisfiability/challenge.h"
#include "challenges/satisfiability/challenge_json.h"
#include "challenges/satisfiability/huge_pages.h"
#include "challenges/satisfiability/instance_generator.h"
#include "challenges/satisfiability/literal_draws.h"
#include "challenges/satisfiability/text_output.h"
#include "host/formats/dimacs_writer.h"
#include "random/fast_stream.h"

namespace {

namespace sat = orvel_challenges::satisfiability;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kVariables = 1000000;
constexpr uint32_t kRatio = 4267;
constexpr int kRepeats = 11;

template <class T>
void keep(const T &value) {
  asm volatile("" : : "r,m"(value) : "memory");
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double fastest(const std::vector<double> &values) {
  return *std::min_element(values.begin(), values.end());
}

// Counts the bytes handed to it and keeps none: the writers' own cost, without the device's.
class CountingSink final : public sat::TextSink {
 public:
  void write(const char *data, std::size_t size) override {
    bytes_ += size;
    keep(data[0]);
  }
  uint64_t bytes() const { return bytes_; }

 private:
  uint64_t bytes_ = 0;
};

// The number of next_u64 calls the generator makes on its literal stream: one per accepted or
// rejected variable draw, then one per sign.
uint64_t literal_stream_draws(const sat::Seed &seed, uint64_t slots, uint32_t w) {
  drovane::random::FastStream stream =
      drovane::random::FastStream::from_seed(sat::generator::literal_stream_seed(seed));
  const uint32_t zone = 0xFFFFFFFFu - (0u - w) % w;
  uint64_t draws = 0;
  for (uint64_t k = 0; k < slots; ++k) {
    for (;;) {
      ++draws;
      if (static_cast<uint32_t>(static_cast<uint64_t>(stream.next_u32()) * w) <= zone) break;
    }
  }
  return draws + slots;
}

double bare_draws(const sat::Seed &seed, uint64_t draws) {
  drovane::random::FastStream stream =
      drovane::random::FastStream::from_seed(sat::generator::literal_stream_seed(seed));
  const Clock::time_point start = Clock::now();
  uint64_t sum = 0;
  for (uint64_t i = 0; i < draws; ++i) sum += stream.next_u64();
  keep(sum);
  return seconds_since(start);
}

// Filling a fresh literal table with a constant: the page acquisition and memory writes that
// any generator of this size pays on top of its draws.
double fresh_table_fill(uint64_t slots) {
  const Clock::time_point start = Clock::now();
  sat::LiteralBuffer table;
  table.resize(slots);
  sat::advise_huge_pages(table.data(), slots * sizeof(int32_t));
  std::fill(table.begin(), table.end(), 1);
  keep(table.data());
  return seconds_since(start);
}

// The sign pass alone, over a table already in memory, in one of its codes.
double sign_pass(std::vector<int32_t> &table, sat::generator::SignPassCode code) {
  const Clock::time_point start = Clock::now();
  sat::generator::draw_signs(drovane::random::FastStream::from_seed64(1), table.data(),
                             table.size(), code);
  keep(table.data());
  return seconds_since(start);
}

template <class Writer>
double write_time(const sat::Challenge &challenge, Writer writer, uint64_t &bytes) {
  CountingSink sink;
  const Clock::time_point start = Clock::now();
  sat::TextOutput out(sink);
  writer(challenge, out);
  out.flush();
  const double elapsed = seconds_since(start);
  bytes = sink.bytes();
  return elapsed;
}

}  // namespace

int main() {
  sat::Seed seed{};
  for (unsigned i = 0; i < 32; ++i) seed[i] = static_cast<uint8_t>(i);
  const sat::Track track{kVariables, kRatio};

  const sat::Challenge reference = sat::Challenge::generate_instance(seed, track);
  const uint64_t slots = reference.clauses.literal_count();
  const uint64_t draws = literal_stream_draws(seed, slots, static_cast<uint32_t>(kVariables));
  std::printf(
      "instance: n = %llu, %u permille: %llu clauses, %llu literals, %llu draws (%llu rejected)\n",
      static_cast<unsigned long long>(kVariables), kRatio,
      static_cast<unsigned long long>(reference.clauses.size()),
      static_cast<unsigned long long>(slots), static_cast<unsigned long long>(draws),
      static_cast<unsigned long long>(draws - 2 * slots));

  // Interleaved, so that both sides see the same machine state; medians of kRepeats.
  using sat::generator::SignPassCode;
  const bool avx2 = sat::generator::sign_pass_code_available(SignPassCode::avx2);
  std::vector<int32_t> sign_table(reference.clauses.literals().begin(),
                                  reference.clauses.literals().end());
  std::vector<double> generate, bare, fill, signs_baseline, signs_avx2, dimacs, json;
  uint64_t dimacs_bytes = 0, json_bytes = 0;
  for (int r = 0; r < kRepeats; ++r) {
    Clock::time_point start = Clock::now();
    {
      const sat::Challenge challenge = sat::Challenge::generate_instance(seed, track);
      keep(challenge.clauses.literals().data());
      generate.push_back(seconds_since(start));
    }
    bare.push_back(bare_draws(seed, draws));
    fill.push_back(fresh_table_fill(slots));
    signs_baseline.push_back(sign_pass(sign_table, SignPassCode::baseline));
    if (avx2) signs_avx2.push_back(sign_pass(sign_table, SignPassCode::avx2));
    dimacs.push_back(write_time(reference, orvel::formats::write_dimacs, dimacs_bytes));
    json.push_back(write_time(reference, sat::write_challenge_json, json_bytes));
  }

  // The machine is shared: the fastest run of each side is the least disturbed one, the median
  // shows how much the disturbance moves it.
  std::printf("generate_instance: fastest %8.2f ms, median %8.2f ms\n", 1e3 * fastest(generate),
              1e3 * median(generate));
  std::printf("bare draws:        fastest %8.2f ms, median %8.2f ms  (%.2f ns per next_u64)\n",
              1e3 * fastest(bare), 1e3 * median(bare), 1e9 * fastest(bare) / draws);
  std::printf("ratio generate / bare draws: %.3f fastest, %.3f median  (target at most 1.5)\n",
              fastest(generate) / fastest(bare), median(generate) / median(bare));
  std::printf(
      "fresh table fill:  fastest %8.2f ms, median %8.2f ms  (floor with memory: %.3f fastest)\n",
      1e3 * fastest(fill), 1e3 * median(fill), (fastest(bare) + fastest(fill)) / fastest(bare));
  // generate_instance runs the AVX2 code of the sign pass where the processor has it.
  std::printf("sign pass alone:   baseline code fastest %.2f ms; AVX2 code %s",
              1e3 * fastest(signs_baseline), avx2 ? "" : "not available on this processor\n");
  if (avx2) std::printf("fastest %.2f ms (used by generate_instance)\n", 1e3 * fastest(signs_avx2));
  std::printf("DIMACS writing: %.1f MB in %.2f ms = %.0f MB/s\n", dimacs_bytes / 1e6,
              1e3 * median(dimacs), dimacs_bytes / 1e6 / median(dimacs));
  std::printf("JSON writing:   %.1f MB in %.2f ms = %.0f MB/s\n", json_bytes / 1e6,
              1e3 * median(json), json_bytes / 1e6 / median(json));
  return 0;
}
