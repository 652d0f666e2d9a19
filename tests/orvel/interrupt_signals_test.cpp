// The batch's signal handling, in a child process each: the first SIGINT or SIGTERM is only
// recorded, a second one ends the process as the signal does by default, and a signal that was
// ignored when the handling started stays ignored.
#include "host/orvel/support/interrupt_signals.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Runs `body` in a child; returns its wait status.
template <class Body>
int in_child(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(InterruptSignals, TheFirstSignalIsRecordedAndTheSecondEndsTheProcess) {
  for (int signal : {SIGINT, SIGTERM}) {
    const int status = in_child([signal] {
      orvel::InterruptSignals handling;
      ::raise(signal);
      if (orvel::InterruptSignals::received() != signal) ::_exit(1);
      ::raise(signal);
      ::_exit(2);  // not reached: the second signal ends the process
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << signal << ": exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(orvel::InterruptSignals::exit_status(signal), 128 + signal);
  }
}

TEST(InterruptSignals, ASignalIgnoredAtTheStartStaysIgnored) {
  const int status = in_child([] {
    ::signal(SIGINT, SIG_IGN);
    orvel::InterruptSignals handling;
    ::raise(SIGINT);
    ::_exit(orvel::InterruptSignals::received() == 0 ? 0 : 1);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
