// orvel benchmark, two ratios measured side by side in one run:
//  1. DIMACS reading against writing, on the generated instance of n = 10^6 at 4267 permille
//     (12.8 million literals): the reader's MB/s, the writer's MB/s (what orvel generate does),
//     and reading from gzip, xz, lzma and bzip2 (on a smaller instance), each as a ratio of
//     the plain read of the same text;
//  2. what an isolated call costs on small instances: the child process, the pipes and the
//     boundary marshalling, as a ratio of the plug-in's own solve time in that call, next to a
//     direct in-process call of the same instance.
#include <bzlib.h>
#include <lzma.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "challenges/satisfiability/boundary_form.h"
#include "challenges/satisfiability/challenge.h"
#include "challenges/satisfiability/gzip_codec.h"
#include "challenges/satisfiability/text_output.h"
#include "host/formats/dimacs_reader.h"
#include "host/formats/dimacs_writer.h"
#include "host/formats/input_text.h"
#include "host/loader/plugin_file.h"
#include "host/loader/plugin_loader.h"
#include "host/orvel/call/isolated_call.h"

namespace {

namespace sat = orvel_challenges::satisfiability;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <class Work>
double median_seconds(int repeats, Work work) {
  std::vector<double> times;
  for (int i = 0; i < repeats; ++i) {
    const Clock::time_point start = Clock::now();
    work();
    times.push_back(seconds_since(start));
  }
  return median(times);
}

// The three forms orvel reads but never writes, made here at their tools' default levels.
std::string run_lzma_encoder(lzma_stream &stream, const std::string &text) {
  std::string out(text.size() / 2 + 4096, '\0');
  std::size_t produced = 0;
  stream.next_in = reinterpret_cast<const uint8_t *>(text.data());
  stream.avail_in = text.size();
  for (;;) {
    if (produced == out.size()) out.resize(out.size() * 2);
    stream.next_out = reinterpret_cast<uint8_t *>(out.data()) + produced;
    stream.avail_out = out.size() - produced;
    const lzma_ret status = lzma_code(&stream, LZMA_FINISH);
    produced = out.size() - stream.avail_out;
    if (status == LZMA_STREAM_END) break;
    if (status != LZMA_OK) throw std::runtime_error("lzma encoding failed");
  }
  out.resize(produced);
  lzma_end(&stream);
  return out;
}

std::string xz_compress(const std::string &text) {
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_easy_encoder(&stream, 6, LZMA_CHECK_CRC64) != LZMA_OK)
    throw std::runtime_error("xz encoder");
  return run_lzma_encoder(stream, text);
}

std::string lzma_compress(const std::string &text) {
  lzma_options_lzma options;
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_lzma_preset(&options, 6) || lzma_alone_encoder(&stream, &options) != LZMA_OK)
    throw std::runtime_error("lzma encoder");
  return run_lzma_encoder(stream, text);
}

std::string bzip2_compress(const std::string &text) {
  std::string out(text.size() + text.size() / 100 + 600, '\0');
  unsigned size = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char *>(text.data()),
                               static_cast<unsigned>(text.size()), 9, 0, 0) != BZ_OK)
    throw std::runtime_error("bzip2 compression failed");
  out.resize(size);
  return out;
}

void dimacs_throughput() {
  sat::Seed seed{};
  seed[0] = 1;
  const sat::Challenge challenge =
      sat::Challenge::generate_instance(seed, sat::Track{1000000, 4267});
  std::string text;
  const double write = median_seconds(5, [&] {
    sat::StringSink sink;
    sat::TextOutput out(sink);
    orvel::formats::write_dimacs(challenge, out);
    out.flush();
    text = sink.text();
  });
  uint64_t clauses = 0;
  const double read = median_seconds(
      5, [&] { clauses = orvel::formats::read_dimacs(text, "bench.cnf").clauses.size(); });
  const double megabytes = static_cast<double>(text.size()) / 1e6;
  std::printf("DIMACS, n = 10^6 at 4267 permille: %llu clauses, %.1f MB of text\n",
              static_cast<unsigned long long>(clauses), megabytes);
  std::printf("  write (orvel generate's writer)  %8.1f ms  %7.1f MB/s\n", write * 1e3,
              megabytes / write);
  std::printf("  read (orvel's reader)            %8.1f ms  %7.1f MB/s\n", read * 1e3,
              megabytes / read);
  std::printf("  read / write time ratio          %8.2f\n", read / write);
}

// The compressed forms on a smaller instance (n = 2·10^5, 20 MB of text), so that making the
// xz and lzma copies takes seconds rather than minutes; each read is timed against the plain
// read of the same text.
void compressed_reads() {
  sat::Seed seed{};
  seed[0] = 2;
  const sat::Challenge challenge =
      sat::Challenge::generate_instance(seed, sat::Track{200000, 4267});
  sat::StringSink sink;
  sat::TextOutput out(sink);
  orvel::formats::write_dimacs(challenge, out);
  out.flush();
  const std::string &text = sink.text();
  const double megabytes = static_cast<double>(text.size()) / 1e6;
  const double plain = median_seconds(5, [&] { orvel::formats::read_dimacs(text, "bench.cnf"); });
  std::printf(
      "Compressed DIMACS, n = 2*10^5 at 4267 permille, %.1f MB of text (plain read %.1f ms):\n",
      megabytes, plain * 1e3);
  struct Form {
    const char *name;
    std::string bytes;
  };
  const Form forms[] = {{"gzip", sat::gzip_compress(text)},
                        {"xz", xz_compress(text)},
                        {"lzma", lzma_compress(text)},
                        {"bzip2", bzip2_compress(text)}};
  for (const Form &form : forms) {
    const double seconds = median_seconds(5, [&] {
      orvel::formats::read_dimacs(orvel::formats::decompress_if_compressed(form.bytes, "bench.cnf"),
                                  "bench.cnf");
    });
    std::printf(
        "  read from %-5s (%4.1f MB)  %8.1f ms  %7.1f MB/s of text, %5.2f x the plain read\n",
        form.name, static_cast<double>(form.bytes.size()) / 1e6, seconds * 1e3, megabytes / seconds,
        seconds / plain);
  }
}

void call_overhead(const orvel::Plugin &plugin, const orvel::PluginFile &plugin_file, uint64_t n,
                   uint32_t ratio, int instances) {
  std::vector<double> direct, own, wall;
  for (int k = 0; k < instances; ++k) {
    sat::Seed seed{};
    seed[0] = static_cast<uint8_t>(k);
    seed[1] = static_cast<uint8_t>(k >> 8);
    const sat::Challenge challenge = sat::Challenge::generate_instance(seed, sat::Track{n, ratio});
    {
      const sat::BoundaryChallenge boundary(challenge);
      *plugin.fuel_remaining = INT64_MAX;
      const Clock::time_point start = Clock::now();
      orvel::call_entry_point(plugin, boundary.get());
      direct.push_back(seconds_since(start));
    }
    orvel::CallSettings settings;
    settings.fuel = INT64_MAX;
    settings.keep_assignments = false;
    const orvel::CallOutcome outcome = orvel::run_isolated(
        plugin_file, settings, std::shared_ptr<const sat::Challenge>(&challenge, [](auto *) {}));
    if (!outcome.solved()) continue;  // only calls that ran the same path to the end count
    own.push_back(outcome.plugin_seconds);
    wall.push_back(outcome.wall_seconds);
  }
  const double own_median = median(own), wall_median = median(wall), direct_median = median(direct);
  std::printf(
      "  n = %5llu, %u permille, %3zu solved: plug-in %8.1f us, direct call %8.1f us, isolated "
      "call %8.1f us;"
      " overhead %7.1f us = %6.2f x the plug-in's time\n",
      static_cast<unsigned long long>(n), ratio, own.size(), own_median * 1e6, direct_median * 1e6,
      wall_median * 1e6, (wall_median - own_median) * 1e6, (wall_median - own_median) / own_median);
}

}  // namespace

int main() {
  dimacs_throughput();
  compressed_reads();
  const orvel::Plugin plugin = orvel::Plugin::load(DROVANE_PLUGIN_PATH);
  const orvel::PluginFile plugin_file = orvel::PluginFile::open(DROVANE_PLUGIN_PATH);
  std::printf(
      "Isolated call (fork, pipes, marshalling, reaping) against the plug-in's own solve time, "
      "medians:\n");
  for (uint64_t n : {50, 200, 1000, 5000})
    call_overhead(plugin, plugin_file, n, 3000, n >= 5000 ? 30 : 100);
  return 0;
}
