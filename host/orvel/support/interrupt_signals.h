// SIGINT and SIGTERM during a batch: the first one asks the batch to stop (its finished results
// are kept and reported), a second one ends orvel at once, as the signal would by default.
#pragma once

namespace orvel {

class InterruptSignals {
 public:
  // Catches both signals for the life of the object, then restores what was there. A signal
  // that was ignored when orvel started stays ignored.
  InterruptSignals();
  InterruptSignals(const InterruptSignals &) = delete;
  InterruptSignals &operator=(const InterruptSignals &) = delete;
  ~InterruptSignals();

  // The first signal received, or 0.
  static int received();
  // The exit status that tells a shell the command ended by that signal (128 + its number).
  static int exit_status(int signal) { return 128 + signal; }
};

}  // namespace orvel
