// done/total, solved so far, elapsed time and the estimated time left. Jobs of different groups
// can differ in cost by orders of magnitude (an easy track and one at the phase transition), so
// the estimate weighs the jobs left by the cost of their own group.
#include "host/orvel/bench/progress_display.h"

#include <unistd.h>

#include <cassert>
#include <cstdio>
#include <string>

namespace orvel {
namespace {

std::string clock_text(double seconds) {
  // Rounding to whole seconds before splitting carries over properly: 59.6 becomes 1:00, not 0:60.
  const long total = static_cast<long>(seconds + 0.5);
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

}  // namespace

ProgressDisplay::ProgressDisplay(const std::vector<std::size_t> &group_sizes)
    : enabled_(::isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()) {
  for (std::size_t size : group_sizes) {
    groups_.push_back(Group{size, 0, 0});
    total_ += size;
  }
}

ProgressDisplay::~ProgressDisplay() { finish(); }

void ProgressDisplay::record(std::size_t group, bool solved, double seconds) {
  // seconds_left relies on done never exceeding size, as the unsigned difference would wrap.
  assert(group < groups_.size() && groups_[group].done < groups_[group].size);
  ++groups_[group].done;
  groups_[group].seconds += seconds;
  seconds_ += seconds;
  ++done_;
  solved_ += solved ? 1 : 0;
}

// The ratio of elapsed to summed job time carries the effect of jobs running in parallel. Say
// group one has 4 of 10 jobs done in 4 s and group two 2 of 10 in 20 s: the work left is 6 * 1 + 8
// * 10 = 86 s, and with 12 s elapsed the answer is 12 * 86 / 24 = 43 s. A result of -1 means no
// estimate, which paint shows as "?".
double ProgressDisplay::seconds_left(double elapsed) const {
  if (done_ == 0 || seconds_ <= 0) return -1;
  const double mean = seconds_ / static_cast<double>(done_);
  double left = 0;
  for (const Group &g : groups_)
    left += static_cast<double>(g.size - g.done) *
            (g.done > 0 ? g.seconds / static_cast<double>(g.done) : mean);
  return elapsed * left / seconds_;
}

void ProgressDisplay::paint(bool force) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && painted_ && now - last_paint_ < std::chrono::milliseconds(100)) return;
  last_paint_ = now;
  painted_ = true;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  constexpr int kWidth = 30;
  // Multiplying before dividing keeps the integer fraction: 5 of 12 fills 150 / 12 = 12 places. An
  // empty batch shows a full bar instead of dividing by zero.
  const int filled = total_ == 0 ? kWidth : static_cast<int>(kWidth * done_ / total_);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kWidth, '.');
  std::string left = "?";
  if (const double seconds = seconds_left(elapsed); seconds >= 0) left = clock_text(seconds);
  // The carriage return overwrites the previous line, and the escape sequence erases what remains
  // of a longer one.
  std::fprintf(stderr, "\r[%s] %zu/%zu done, %zu solved, %s elapsed, %s left \x1b[K", bar.c_str(),
               done_, total_, solved_, clock_text(elapsed).c_str(), left.c_str());
  std::fflush(stderr);
}

void ProgressDisplay::finish() {
  // Clearing painted_ makes a second call harmless, as when the destructor follows an explicit
  // finish; a later paint draws the line again.
  if (!enabled_ || !painted_) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  painted_ = false;
}

}  // namespace orvel
