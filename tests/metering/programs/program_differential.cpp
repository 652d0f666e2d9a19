// The compile-run-compare loop of the program differential test. Each compilation and run is a
// shell command; the two placements of one level are compiled side by side.
#include "tests/metering/programs/program_differential.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace drovane::metering_programs {

namespace {

namespace fs = std::filesystem;

// Wraps the text in single quotes, inside which the shell expands nothing. A quote in the text
// closes the string, adds an escaped quote and opens the string again, so it's becomes 'it'\''s'.
std::string quoted(const std::string &text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a shell command; returns its exit status (or 128 + the signal that ended it).
int run(const std::string &command) {
  const int status = std::system(command.c_str());
  if (status == -1) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// The lines a program printed itself (its values), without the recorder's.
std::string values_of(const std::string &output) {
  std::istringstream in(output);
  std::string line, values;
  while (std::getline(in, line))
    if (line.rfind("f", 0) == 0) values += line + "\n";
  return values;
}

// Reads the number after the last "settlements " in the output; 12 is the length of that text with
// its space. Without such text the result is 0, which compare_placements reports as no settlement
// recorded.
uint64_t settlements_of(const std::string &output) {
  const size_t at = output.rfind("settlements ");
  return at == std::string::npos ? 0 : std::strtoull(output.c_str() + at + 12, nullptr, 10);
}

struct Variant {
  std::string level, placement;
  fs::path executable, output, log;
  // Both stay at -1 until their command has run, so a variant that failed to compile keeps ran at
  // -1.
  int compiled = -1, ran = -1;
  std::string printed;
};

}  // namespace

Verdict compare_placements(const Toolchain &toolchain, const std::string &source,
                           const std::string &name) {
  Verdict verdict;
  const fs::path directory = fs::path(toolchain.work_directory) / name;
  // Clears what an earlier run kept, so that no old output can be read as new. Programs that share
  // a work directory therefore need different names.
  fs::remove_all(directory);
  fs::create_directories(directory);
  const fs::path program = directory / "program.cpp";
  // The temporary stream is closed at the end of this statement, so the whole source is on disk
  // before a compiler opens it.
  std::ofstream(program) << source;
  // The recorder is built once, without the pass, and the same object is linked into every
  // variant.
  const fs::path recorder = directory / "recorder.o";
  if (run(quoted(toolchain.compiler) + " -std=c++20 -O2 -c " + quoted(toolchain.recorder) + " -o " +
          quoted(recorder.string()) + " > " + quoted((directory / "recorder.log").string()) +
          " 2>&1") != 0) {
    verdict.report = "the recorder does not compile; see " + directory.string();
    return verdict;
  }

  std::ostringstream problems;
  std::string values;
  for (const char *level : {"-O1", "-O2", "-O3", "-Os"}) {
    Variant variants[2];
    std::thread compiling[2];
    for (int side = 0; side < 2; ++side) {
      Variant &v = variants[side];
      v.level = level;
      v.placement = side == 0 ? "optimised" : "naive";
      const std::string stem = std::string(level + 1) + "-" + v.placement;
      v.executable = directory / stem;
      v.output = directory / (stem + ".out");
      v.log = directory / (stem + ".log");
      std::string command = quoted(toolchain.compiler) + " -std=c++20 -w " + level +
                            " -fpass-plugin=" + quoted(toolchain.pass);
      // Options behind -mllvm are parsed before -fpass-plugin loads its plug-in, so the naive side
      // also loads it with -Xclang -load, which makes the placement option known in time.
      if (side == 1)
        command += " -Xclang -load -Xclang " + quoted(toolchain.pass) +
                   " -mllvm -drovane-metering-placement=naive";
      command += " " + quoted(program.string()) + " " + quoted(recorder.string()) + " -o " +
                 quoted(v.executable.string()) + " > " + quoted(v.log.string()) + " 2>&1";
      // The command is captured by value because it dies with this round of the loop. The variant
      // is captured by reference and lives in the array outside, which must outlast the join
      // below.
      compiling[side] = std::thread([&v, command] {
        v.compiled = run(command);
        if (v.compiled == 0)
          v.ran = run(quoted(v.executable.string()) + " > " + quoted(v.output.string()) + " 2>> " +
                      quoted(v.log.string()));
      });
    }
    for (std::thread &t : compiling) t.join();
    verdict.compilations += 2;
    for (Variant &v : variants) {
      if (v.compiled != 0) {
        problems << v.level << " " << v.placement << ": the compilation failed (" << v.log.string()
                 << ")\n";
        continue;
      }
      v.printed = read_file(v.output);
      // Status 1 is a normal end too: a generated main returns the low bit of the values it
      // caught.
      if (v.ran != 0 && v.ran != 1)
        problems << v.level << " " << v.placement << ": the program ended with status " << v.ran
                 << " (" << v.log.string() << ")\n";
    }
    // Without both outputs there is nothing to compare, and the failure is already in the report.
    if (variants[0].compiled != 0 || variants[1].compiled != 0) continue;
    if (variants[0].printed != variants[1].printed || variants[0].ran != variants[1].ran)
      problems << level << ": the placements differ (" << variants[0].output.string() << " against "
               << variants[1].output.string() << ")\n";
    if (settlements_of(variants[0].printed) == 0)
      problems << level << ": no settlement was recorded (" << variants[0].output.string() << ")\n";
    verdict.settlements += settlements_of(variants[0].printed);
    const std::string these = values_of(variants[0].printed);
    // The first level to yield values sets the reference for the later ones. The optimised side is
    // enough here, since a difference between the sides has been reported above.
    if (values.empty())
      values = these;
    else if (these != values)
      problems << level << ": the program computed other values than at -O1 ("
               << variants[0].output.string() << ")\n";
  }

  verdict.report = problems.str();
  verdict.agree = verdict.report.empty();
  if (verdict.agree)
    fs::remove_all(directory);
  else
    verdict.report += "files kept in " + directory.string() + "\n";
  return verdict;
}

}  // namespace drovane::metering_programs
