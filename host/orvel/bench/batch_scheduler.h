// Running a batch of isolated calls, J at a time: starting them, waiting on all their pipes
// with one poll, enforcing each one's deadline, and handing over each outcome as its call ends.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "host/orvel/call/isolated_call.h"

namespace orvel {

// What the batch does next, asked before every start and after every wait.
enum class BatchStop {
  none,            // go on
  finish_running,  // start no more calls; let the running ones end (an output that failed)
  end_running,     // start no more calls and end the running ones now (an interruption)
};

struct BatchHooks {
  // Starts call i. A CallStartError while other calls run lowers the number run at once and
  // tries again when one has ended; any other exception (or that error with nothing running)
  // becomes the outcome of call i: out of memory for std::bad_alloc, else a failed set-up.
  std::function<std::unique_ptr<IsolatedCall>(std::size_t)> start;
  // Every started call's outcome, as it ends; a call ended by end_running has CallEnd::interrupted.
  std::function<void(std::size_t, CallOutcome &&)> finished;
  std::function<BatchStop()> stop;  // may be empty
  std::function<void()> tick;       // runs at least every 200 ms (a progress display); may be empty
  // Said once on standard error when the number run at once had to be lowered.
  std::function<void(const std::string &)> note;
};

struct BatchProgress {
  std::size_t started = 0;           // calls started, or given an outcome without starting
  std::size_t ended_unfinished = 0;  // running calls ended by end_running
};

// Runs calls 0 to count-1 in order, at most `parallel` at a time.
BatchProgress run_batch(std::size_t count, unsigned parallel, const BatchHooks &hooks);

}  // namespace orvel
