// A one-line progress bar on standard error, repainted in place, for long batches.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace orvel {

class ProgressDisplay {
 public:
  // One count per group of alike jobs (a track, say); shows nothing unless standard error is a
  // terminal.
  explicit ProgressDisplay(const std::vector<std::size_t> &group_sizes);
  ~ProgressDisplay();

  // A job of `group` ended after `seconds` of wall time.
  void record(std::size_t group, bool solved, double seconds);
  // Repaints at most every 100 ms.
  void paint(bool force = false);
  // Clears the line.
  void finish();

  // The seconds still to go, from the time so far scaled by the work left over the work done,
  // each job of a group counted at that group's mean so far (a group with none done yet at the
  // mean of all); none before the first job ends.
  double seconds_left(double elapsed) const;

 private:
  struct Group {
    std::size_t size = 0, done = 0;
    double seconds = 0;
  };
  std::vector<Group> groups_;
  std::size_t total_ = 0;
  std::size_t done_ = 0, solved_ = 0;
  double seconds_ = 0;
  bool enabled_;
  bool painted_ = false;
  std::chrono::steady_clock::time_point start_, last_paint_;
};

}  // namespace orvel
