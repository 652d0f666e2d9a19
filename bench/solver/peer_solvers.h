// Public local-search solvers timed beside the plug-in on the same instance and flip budget:
// yalsat (uniform clause choice) and probSAT, given by the paths of their executables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "challenges/satisfiability/challenge.h"

namespace drovane_bench {

struct Peer {
  const char *name;  // "yalsat" or "probSAT"
  std::string path;
};

// Takes "--yalsat PATH" or "--probsat PATH" at argv[i] into `peers`; false for another option.
bool take_peer_option(const char *option, const char *path, std::vector<Peer> &peers);

// The instance as a DIMACS file of its own under /tmp; the caller removes it.
std::string write_dimacs(const orvel_challenges::satisfiability::Challenge &challenge);

// Runs the peer on the file with the flip budget and returns its flips per second over the
// wall time of its whole process (reading the file included), with the flips it made read from
// its statistics; 0, with a note on standard error, when they cannot be read.
double peer_rate(const Peer &peer, const std::string &file, uint64_t flips);

}  // namespace drovane_bench
