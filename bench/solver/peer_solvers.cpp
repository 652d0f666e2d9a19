// Running a peer solver as a child process and reading its flip count.
#include "bench/solver/peer_solvers.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace drovane_bench {

using orvel_challenges::satisfiability::Challenge;

// The names stored here are more than labels: peer_rate compares them with "yalsat" to choose the
// command line and the output format. A repeated option adds another entry, which is run as well.
bool take_peer_option(const char *option, const char *path, std::vector<Peer> &peers) {
  if (std::strcmp(option, "--yalsat") == 0)
    peers.push_back({"yalsat", path});
  else if (std::strcmp(option, "--probsat") == 0)
    peers.push_back({"probSAT", path});
  else
    return false;
  return true;
}

std::string write_dimacs(const Challenge &challenge) {
  // A writable array, because mkstemp replaces the X's in place with the name it created.
  char name[] = "/tmp/drovane-fuel-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) {
    std::perror("mkstemp");
    std::exit(1);
  }
  // The stream takes over the descriptor, so the fclose below both flushes the text for the peer
  // and closes fd.
  FILE *out = fdopen(fd, "w");
  std::fprintf(out, "p cnf %lu %lu\n", static_cast<unsigned long>(challenge.variable_count),
               static_cast<unsigned long>(challenge.clauses.size()));
  for (uint64_t i = 0; i < challenge.clauses.size(); ++i) {
    // A clause (1, -2, 3) becomes the line "1 -2 3 0".
    for (int32_t literal : challenge.clauses[i]) std::fprintf(out, "%d ", literal);
    std::fputs("0\n", out);
  }
  std::fclose(out);
  return name;
}

// Runs a peer on the instance file with the flip budget, capturing its standard output; the
// flips it made are read from its statistics. Returns the flip rate, 0 when it cannot be read.
double peer_rate(const Peer &peer, const std::string &file, uint64_t flips) {
  const std::string budget = std::to_string(flips);
  std::vector<std::string> args;
  const bool yalsat = std::strcmp(peer.name, "yalsat") == 0;
  if (yalsat)
    args = {peer.path, "--toggleuniform=1", "-v", "-n", file, "1", budget};
  else
    args = {peer.path, "--runs", "1", "--maxflips", budget, file, "1"};
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return 0;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    // Both output streams go into the one pipe, so the statistics are found whichever the peer
    // prints them on.
    dup2(pipe_fds[1], 1);
    dup2(pipe_fds[1], 2);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv fails. _exit skips flushing the stdio buffers copied from the parent,
    // which would otherwise print their text twice.
    _exit(127);
  }
  // The parent must drop its write end, or the read loop would never see end of file.
  close(pipe_fds[1]);
  std::string output;
  char buffer[4096];
  // Drained before waitpid: a child blocked on a full pipe would never exit.
  for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    output.append(buffer, got);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // yalsat: "c 3000000 flips, 2767.28 thousand flips per second"; probSAT: "c numFlips : N".
  unsigned long made = 0;
  // Scans line by line, including a last line without a newline. A later match overwrites an
  // earlier one, so the final count stands.
  for (size_t at = 0; at < output.size();) {
    const size_t end = output.find('\n', at);
    const std::string line =
        output.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? output.size() : end + 1;
    if (yalsat && line.find(" flips, ") != std::string::npos)
      std::sscanf(line.c_str(), "c %lu flips", &made);
    if (!yalsat && line.find("numFlips") != std::string::npos)
      std::sscanf(line.c_str() + line.find(':') + 1, "%lu", &made);
  }
  if (made == 0) {
    std::fprintf(stderr, "%s: no flip count in its output (exit status %d)\n", peer.name, status);
    return 0;
  }
  // Uses the flips made, not the budget, so a peer that stops early still gets its true rate:
  // 3000000 flips in 1.5 s give 2000000.
  return made / seconds;
}

}  // namespace drovane_bench
