// One poll over every running call's descriptors; a wait never lasts past the nearest deadline.
#include "host/orvel/bench/batch_scheduler.h"

#include <poll.h>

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
    for (std::size_t i = 0; i < running.size();) {
      if (running[i].call->finished()) {
        hooks.finished(running[i].index, running[i].call->take_outcome());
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
