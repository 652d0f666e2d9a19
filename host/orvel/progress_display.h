// A one-line progress bar on standard error, repainted in place, for long batches.
#pragma once

#include <chrono>
#include <cstddef>

namespace orvel {

class ProgressDisplay {
 public:
  // Shows nothing unless standard error is a terminal.
  explicit ProgressDisplay(std::size_t total);
  ~ProgressDisplay();

  void record(bool solved);
  // Repaints at most every 100 ms.
  void paint(bool force = false);
  // Clears the line.
  void finish();

 private:
  std::size_t total_;
  std::size_t done_ = 0, solved_ = 0;
  bool enabled_;
  bool painted_ = false;
  std::chrono::steady_clock::time_point start_, last_paint_;
};

}  // namespace orvel
