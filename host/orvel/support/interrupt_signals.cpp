// The handler only records the signal (poll then returns early with EINTR, and the batch loop
// looks at the record); on a second signal it restores the default action and raises it again.
#include "host/orvel/support/interrupt_signals.h"

#include <signal.h>

#include <csignal>
#include <utility>

namespace orvel {
namespace {

volatile std::sig_atomic_t first_signal = 0;
struct sigaction previous_int, previous_term;

void on_signal(int signal) {
  if (first_signal != 0) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    return;
  }
  first_signal = signal;
}

}  // namespace

InterruptSignals::InterruptSignals() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait ends at once
  // A signal ignored on entry stays ignored, as for every program: a batch started in the
  // background of a script, or under nohup, is not meant to end on it.
  for (auto [signal, previous] :
       {std::pair{SIGINT, &previous_int}, std::pair{SIGTERM, &previous_term}}) {
    ::sigaction(signal, nullptr, previous);
    if (previous->sa_handler != SIG_IGN) ::sigaction(signal, &action, nullptr);
  }
}

InterruptSignals::~InterruptSignals() {
  ::sigaction(SIGINT, &previous_int, nullptr);
  ::sigaction(SIGTERM, &previous_term, nullptr);
}

int InterruptSignals::received() { return first_signal; }

}  // namespace orvel
