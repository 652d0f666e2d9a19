// What orvel reads and writes, run as a process: every input (a file, standard input, a FIFO, a
// device) is bounded by --input-limit and by --timeout, is read as a stream (a file that is no CNF
// is refused at its first bytes, a compressed one never held beyond the limit), binary input is
// escaped in messages, and an output file that cannot grow keeps its lines whole.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "challenges/satisfiability/gzip_codec.h"
#include "tests/support/orvel_process.h"
#include "tests/support/sanitized_build.h"

namespace {

namespace sat = orvel_challenges::satisfiability;

using orvel_test::contains;
using orvel_test::ProcessResult;
using orvel_test::read_file;
using orvel_test::write_file;

constexpr bool kSanitized = orvel_test::kSanitizedBuild;

// In a sanitizer build, a call that dies of a signal must die of it as it would without one.
const std::string kSanitizerOptions =
    "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0:handle_sigbus=0:"
    "allocator_may_return_null=1";

const std::string kSmall = "p cnf 3 3\n-1 -2 0\n2 3 0\n1 3 0\n";
const std::string kTrack = "variable_count=20,clause_ratio_permille=4000";

class ReadsAndWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.created());
    write_file(path("small.cnf"), kSmall);
  }

  std::string path(const std::string &name) const { return scratch_.path(name); }

  // orvel with the arguments; `before` runs in the same shell first. Outside sanitizer builds
  // the address space is capped, so that reading an unbounded input ends in a failed
  // allocation instead of straining the machine; every run ends after 60 s at the latest.
  ProcessResult orvel(const std::vector<std::string> &arguments,
                      const std::string &input = "/dev/null",
                      const std::string &before = "") const {
    const std::string cap = kSanitized ? "" : "ulimit -v 3000000; ";
    return orvel_test::run_process(scratch_, ORVEL_PATH, arguments, input,
                                   before + cap + kSanitizerOptions + " timeout 60");
  }

  // A file of `count` copies of `text`, written in pieces.
  void write_repeated(const std::string &name, const std::string &text, std::size_t count) const {
    std::FILE *file = std::fopen(path(name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    for (std::size_t i = 0; i < count; ++i) std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }

  // A writer that the test left waiting to open the FIFO `name` (when orvel never opened it)
  // opens it now, writes into a closed pipe and ends.
  void release_writer(const std::string &name) const {
    const int fd = ::open(path(name).c_str(), O_RDONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }

  void make_sparse(const std::string &name, off_t size) const {
    write_file(path(name), "");
    ASSERT_EQ(::truncate(path(name).c_str(), size), 0);
  }

 private:
  orvel_test::ScratchDirectory scratch_{"orvel_reads_and_writes_test"};
};

TEST_F(ReadsAndWrites, EveryInputIsBoundedAndRefusedWithExitStatusTwo) {
  write_repeated("17MiB-of-newlines", std::string(1 << 20, '\n'), 17);
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  // A file larger than the limit is refused by its size, before a byte of it is read; one of
  // exactly the limit is refused at its first byte.
  make_sparse("5GiB.cnf", off_t{5} << 30);
  make_sparse("4GiB.cnf", off_t{4} << 30);
  const std::string feed_fifo =
      "(cat '" + path("17MiB-of-newlines") + "' > '" + path("fifo") + "' 2>/dev/null &); ";
  const std::string nul_line =
      ":1: expected the 'p cnf VARIABLES CLAUSES' line before any clause, found "
      "'" +
      [] {
        std::string text;
        for (int i = 0; i < 32; ++i) text += "\\x00";
        return text;
      }() +
      "...'";
  const std::string beyond =
      ": the input holds more than 16 MiB, the limit on input (raise it with --input-limit MIB)";
  struct Case {
    std::vector<std::string> arguments;
    std::string input, before, message;
  };
  const std::vector<Case> cases = {
      {{"solve", "-", "--input-limit", "16"},
       path("17MiB-of-newlines"),
       "",
       "standard input" + beyond},
      {{"solve", path("fifo"), "--input-limit", "16"},
       "/dev/null",
       feed_fifo,
       path("fifo") + beyond},
      {{"verify", path("small.cnf"), "-", "--input-limit", "16"},
       "/dev/zero",
       "",
       "standard input" + beyond},
      {{"verify", path("small.cnf"), "/dev/zero", "--input-limit", "16"},
       "/dev/null",
       "",
       "/dev/zero" + beyond},
      {{"solve", "/dev/zero", "--input-limit", "16"}, "/dev/null", "", "/dev/zero" + nul_line},
      {{"solve", "-"}, "/dev/zero", "", "standard input" + nul_line},
      {{"solve", path("5GiB.cnf")},
       "/dev/null",
       "",
       path("5GiB.cnf") + ": the input holds more than 4096 MiB, the limit on input (raise it with "
                          "--input-limit MIB)"},
      {{"solve", path("4GiB.cnf")}, "/dev/null", "", path("4GiB.cnf") + nul_line},
      {{"bench", path("4GiB.cnf")}, "/dev/null", "", path("4GiB.cnf") + nul_line},
  };
  for (const Case &c : cases) {
    const ProcessResult run = orvel(c.arguments, c.input, c.before);
    release_writer("fifo");
    EXPECT_EQ(run.status, 2) << c.arguments[1] << "\n" << run.err;
    // bench adds a line on --skip-unreadable.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), "orvel: error: " + c.message + "\n")
        << c.arguments[1];
  }
}

TEST_F(ReadsAndWrites, AFifoWithoutAWriterWaitsNoLongerThanTheTimeout) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  for (const char *command : {"solve", "bench"}) {
    const ProcessResult run = orvel({command, path("fifo"), "--timeout", "1"});
    EXPECT_EQ(run.status, 2) << command << "\n" << run.err;
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
              "orvel: error: " + path("fifo") +
                  ": nothing came to read within 1 s (the --timeout); is anything "
                  "writing to it?\n")
        << command;
  }
}

TEST_F(ReadsAndWrites, APipeIsReadOnceAndEveryRunGetsItsBytes) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  const ProcessResult run =
      orvel({"bench", path("fifo"), "--seeds", "1..4", "--output", path("lines.jsonl")},
            "/dev/null", "(cat '" + path("small.cnf") + "' > '" + path("fifo") + "' &); ");
  release_writer("fifo");
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string lines = read_file(path("lines.jsonl"));
  std::size_t pos = 0, count = 0;
  while (pos < lines.size()) {
    const std::size_t end = lines.find('\n', pos);
    const nlohmann::json line = nlohmann::json::parse(lines.substr(pos, end - pos));
    EXPECT_EQ(line["outcome"], "solved") << line.dump();
    EXPECT_EQ(line["clause_count"], 3) << line.dump();
    pos = end + 1;
    ++count;
  }
  EXPECT_EQ(count, 4u);
}

TEST_F(ReadsAndWrites, AnInputThatCannotBeReadForItsRunIsTheInputsErrorNotThePlugins) {
  write_file(path("first.cnf"), kSmall);
  write_file(path("second.cnf"), kSmall);
  // The first run hangs until its timeout; the second file is gone by the time its run starts.
  const ProcessResult run =
      orvel({"bench", path("first.cnf"), path("second.cnf"), "--jobs", "1", "--timeout", "1",
             "--plugin", FAKE_PLUGIN_PATH, "--hyperparameters", "{\"do\": \"hang\"}", "--output",
             path("lines.jsonl")},
            "/dev/null", "(sleep 0.3; rm '" + path("second.cnf") + "') & ");
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_TRUE(contains(run.err, "orvel: error: " + path("second.cnf") +
                                    ": cannot open: No such file or directory; no run was started "
                                    "after that (1 of 2 runs finished, in the table above)"))
      << run.err;
  const std::string lines = read_file(path("lines.jsonl"));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
  EXPECT_TRUE(contains(lines, "\"outcome\":\"timed_out\"")) << lines;
  // faults 0, timed out 1, out of memory 0
  EXPECT_TRUE(contains(orvel_test::squeezed(run.out), " 0 1 0\n")) << run.out;
}

// The peak resident memory of orvel with `arguments`, in KiB, from the kernel's count.
long peak_memory_kib(const std::vector<std::string> &arguments, int &status) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<char *> argv = {const_cast<char *>(ORVEL_PATH)};
    for (const std::string &argument : arguments)
      argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    std::freopen("/dev/null", "w", stderr);
    ::execv(ORVEL_PATH, argv.data());
    ::_exit(127);
  }
  int raw = 0;
  rusage usage{};
  ::wait4(child, &raw, 0, &usage);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return usage.ru_maxrss;
}

TEST_F(ReadsAndWrites, ACompressedInputIsNeverHeldBeyondTheLimit) {
  // 16 gzip members of 16 MiB of blanks each: 256 MiB that a DIMACS reader reads past.
  const std::string member = sat::gzip_compress(std::string(std::size_t{16} << 20, ' '));
  write_repeated("blanks.cnf.gz", member, 16);
  const ProcessResult run = orvel({"solve", path("blanks.cnf.gz"), "--input-limit", "64"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "orvel: error: " + path("blanks.cnf.gz") +
                         ": the gzip data expands beyond 64 MiB, the limit on decompressed input "
                         "(raise it with --input-limit MIB)\n");
  if (kSanitized) return;  // the sanitizer's own memory would count
  int status = -1;
  const long peak =
      peak_memory_kib({"solve", path("blanks.cnf.gz"), "--input-limit", "64"}, status);
  EXPECT_EQ(status, 2);
  // Read as a stream, the input takes a buffer of fixed size, far below the limit.
  EXPECT_LT(peak, 32 << 10) << "KiB at the peak";
}

TEST_F(ReadsAndWrites, BinaryInputIsEscapedInMessages) {
  write_file(path("binary.cnf"), "p cnf 1 1\n\x1b[2J\xff\xfe 0\n");
  write_file(path("binary.v"), "v 1 \x1b[2J\xff\xfe 0\n");
  write_file(path("binary.jsonl"), "\xff\xfe\x1b]0;title\x07\n");
  struct Case {
    std::vector<std::string> arguments;
    std::string part;
  };
  const std::vector<Case> cases = {
      {{"solve", path("binary.cnf")}, "'\\x1B[2J\\xFF\\xFE' is not a literal"},
      {{"verify", path("small.cnf"), path("binary.v")}, "'\\x1B[2J\\xFF\\xFE' is not a literal"},
      {{"bench", "--from", path("binary.jsonl")}, "\\xFF"},
  };
  for (const Case &c : cases) {
    const ProcessResult run = orvel(c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments[0] << "\n" << run.err;
    EXPECT_TRUE(contains(run.err, c.part)) << run.err;
    for (char byte : run.err)
      EXPECT_TRUE(byte == '\n' || (static_cast<unsigned char>(byte) >= 0x20 &&
                                   static_cast<unsigned char>(byte) < 0x7f))
          << c.arguments[0] << ": " << run.err;
  }
}

TEST_F(ReadsAndWrites, AFileSizeLimitEndsABatchAsAWriteErrorWithWholeLines) {
  // 2 KiB (four blocks of 512 bytes) takes two result lines (the first carries the batch's plan)
  // and part of the third.
  const ProcessResult run = orvel({"bench", "--track", kTrack, "--seeds", "0..5", "--jobs", "1",
                                   "--output", path("lines.jsonl")},
                                  "/dev/null", "ulimit -f 4; ");
  EXPECT_EQ(run.status, 7) << run.err;
  EXPECT_TRUE(contains(run.err, "cannot write " + path("lines.jsonl") + ": File too large"))
      << run.err;
  EXPECT_TRUE(contains(run.out, kTrack)) << run.out;
  const std::string lines = read_file(path("lines.jsonl"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), '\n');
  std::size_t pos = 0;
  while (pos < lines.size()) {
    const std::size_t end = lines.find('\n', pos);
    EXPECT_NO_THROW((void)nlohmann::json::parse(lines.substr(pos, end - pos)));
    pos = end + 1;
  }
}

}  // namespace

namespace {

TEST_F(ReadsAndWrites, APlugInFileOverwrittenInPlaceDuringACallIsNamedAndOrvelSurvives) {
  // A copy of the stand-in plug-in spinning in its code; once a process of the call has it
  // mapped (at most 20 s on), the file is truncated and written over in place, as
  // `cp new.so plugin.so` does, which kills the call. Waiting for the mapping rather than for
  // a fixed time keeps the overwrite inside the call on a loaded machine.
  const std::string plugin = path("plugin.so");
  const std::string overwrite = "(for i in $(seq 400); do grep -qsF '" + plugin +
                                "' /proc/[0-9]*/maps && break; sleep 0.05; done; cat '" +
                                path("small.cnf") + "' > '" + plugin + "') & ";
  const std::string note = "the plug-in file " + plugin + " changed while the call ran";
  const std::vector<std::string> call = {"--plugin",           plugin,      "--hyperparameters",
                                         "{\"do\": \"spin\"}", "--timeout", "5"};
  std::vector<std::string> solve = {"solve", path("small.cnf")};
  solve.insert(solve.end(), call.begin(), call.end());
  write_file(plugin, read_file(FAKE_PLUGIN_PATH));
  const ProcessResult solved = orvel(solve, "/dev/null", overwrite);
  EXPECT_EQ(solved.status, 1) << solved.err;
  EXPECT_TRUE(contains(solved.out, "signal 7")) << solved.out;
  EXPECT_TRUE(contains(solved.err, note)) << solved.err;

  std::vector<std::string> bench = {"bench",    path("small.cnf"),  "--seeds",
                                    "1..3",     "--jobs",           "1",
                                    "--output", path("lines.jsonl")};
  bench.insert(bench.end(), call.begin(), call.end());
  write_file(plugin, read_file(FAKE_PLUGIN_PATH));
  const ProcessResult batch = orvel(bench, "/dev/null", overwrite);
  EXPECT_EQ(batch.status, 1) << batch.err;
  EXPECT_TRUE(contains(batch.err, "the plug-in file " + plugin + " was replaced or changed"))
      << batch.err;
  EXPECT_TRUE(contains(read_file(path("lines.jsonl")), note)) << read_file(path("lines.jsonl"));
}

}  // namespace
