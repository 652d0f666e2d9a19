// One poll over every running call's descriptors; a wait never lasts past the nearest deadline.
#include "host/orvel/bench/batch_scheduler.h"

#include <poll.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

namespace orvel {
namespace {

CallOutcome outcome_without_call(CallEnd end, std::string message) {
  CallOutcome outcome;
  outcome.end = end;
  outcome.message = std::move(message);
  return outcome;
}

// A call ended by the signal with which a job runner ends a job (or a terminal its session).
bool ended_by_stop_signal(const CallOutcome &outcome) {
  return outcome.end == CallEnd::crashed &&
         (outcome.signal == SIGTERM || outcome.signal == SIGINT || outcome.signal == SIGHUP);
}

// Whether the batch is told to end its running calls within a moment: when a job runner signals
// every process of a job, orvel may hear it a little after its calls.
template <class Stop>
bool stop_follows(const Stop &stop) {
  constexpr int kSteps = 25;  // of 10 ms
  for (int step = 0; step < kSteps; ++step) {
    if (stop() == BatchStop::end_running) return true;
    const timespec pause{0, 10'000'000};
    ::nanosleep(&pause, nullptr);
  }
  return stop() == BatchStop::end_running;
}

}  // namespace

BatchProgress run_batch(std::size_t count, unsigned parallel, const BatchHooks &hooks) {
  struct Running {
    std::size_t index;
    std::unique_ptr<IsolatedCall> call;
  };
  std::vector<Running> running;
  std::size_t limit = std::max(parallel, 1u);
  BatchProgress progress;
  std::vector<pollfd> fds;
  std::vector<std::size_t> slice;
  auto stop = [&] { return hooks.stop ? hooks.stop() : BatchStop::none; };
  auto end_all_running = [&] {
    for (Running &r : running) r.call->interrupt();
    progress.ended_unfinished += running.size();
  };

  while (true) {
    BatchStop now = stop();
    while (now == BatchStop::none && progress.started < count && running.size() < limit) {
      const std::size_t i = progress.started;
      try {
        running.push_back(Running{i, hooks.start(i)});
      } catch (const CallStartError &error) {
        if (!running.empty()) {
          // Descriptors or processes ran out: run fewer at once rather than fail this call.
          limit = running.size();
          if (hooks.note)
            hooks.note(std::string(error.what()) + "; running at most " + std::to_string(limit) +
                       " calls at once");
          break;
        }
        hooks.finished(i, outcome_without_call(CallEnd::setup_failed, error.what()));
      } catch (const std::bad_alloc &) {
        hooks.finished(
            i, outcome_without_call(CallEnd::out_of_memory, "orvel could not hold the instance"));
      } catch (const std::exception &error) {
        hooks.finished(i, outcome_without_call(CallEnd::setup_failed, error.what()));
      }
      ++progress.started;
      now = stop();
    }
    if (now == BatchStop::end_running && progress.ended_unfinished == 0 && !running.empty())
      end_all_running();
    if (running.empty() && (now != BatchStop::none || progress.started == count)) break;

    fds.clear();
    slice.clear();
    int wait = 200;
    for (Running &r : running) {
      const int left = r.call->enforce_deadline();
      slice.push_back(r.call->add_poll_fds(fds));
      if (left >= 0) wait = std::min(wait, left);
      if (r.call->needs_frequent_polls()) wait = std::min(wait, 10);
    }
    if (fds.empty()) wait = std::min(wait, 10);
    const int ready = ::poll(fds.data(), fds.size(), wait);
    if (ready < 0 && errno != EINTR)
      throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    std::size_t offset = 0;
    for (std::size_t i = 0; i < running.size(); ++i) {
      if (ready > 0) running[i].call->handle_poll(fds.data() + offset, slice[i]);
      offset += slice[i];
    }
    // A job runner that ends a job signals every process of it: a call that ended while the
    // batch was being interrupted ended with it, and is no result of the plug-in.
    if (stop() == BatchStop::end_running && progress.ended_unfinished == 0 && !running.empty())
      end_all_running();
    for (std::size_t i = 0; i < running.size();) {
      if (running[i].call->finished()) {
        CallOutcome outcome = running[i].call->take_outcome();
        if (progress.ended_unfinished == 0 && ended_by_stop_signal(outcome) && stop_follows(stop)) {
          // The call's processes heard the signal before orvel did.
          outcome.end = CallEnd::interrupted;
          end_all_running();
        }
        hooks.finished(running[i].index, std::move(outcome));
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    if (hooks.tick) hooks.tick();
  }
  return progress;
}

}  // namespace orvel
