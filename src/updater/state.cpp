// The updater's state and schedule.
#include "updater/state.h"

#include <algorithm>

#include "net/network.h"
#include "updater/limits.h"

namespace lumeko {

namespace {

bool endpoint_parses(std::string_view text) {
  return parse_endpoint(text).ok();
}

void apply_outcome(UpdaterState& state, UpdaterServices& services, CheckOutcome outcome) {
  const auto now = services.now();
  if (auto* failed = std::get_if<CheckFailed>(&outcome)) {
    // The random byte adds 0 to 255 seconds, so a byte of 30 puts the next check half a minute
    // after kFailureWait.
    state.next_due = now + kFailureWait + std::chrono::seconds(services.random_byte());
    state.last_error = std::move(failed->text);
    return;
  }
  state.next_due = now + kCheckInterval;
  state.last_error.reset();
  if (auto* ready = std::get_if<ReadyUpdate>(&outcome)) state.ready_update = std::move(*ready);
}

}  // namespace

void updater_tick(UpdaterState& state, UpdaterServices& services, std::string_view endpoint_text,
                  bool busy, bool force) {
  // The user closed the window that showed a failed installer start.
  if (!state.window_open) state.install_failure.reset();
  // 1. The running job's outcome.
  if (state.job) {
    ReplyPoll<CheckOutcome> polled = state.job->poll();
    // While the job runs, nothing below is looked at, a changed endpoint included. Only an open
    // window asks for timed frames to show progress.
    if (polled.state == ReplyState::pending) {
      if (state.window_open) services.request_redraw_after(kWindowPollSeconds);
      return;
    }
    state.job.reset();
    // A reply that ended without a value becomes an ordinary failure, so it gets the failure wait
    // too.
    CheckOutcome outcome = polled.state == ReplyState::value
                               ? std::move(*polled.value)
                               : CheckOutcome(CheckFailed{std::string(kCheckAbortedText)});
    apply_outcome(state, services, std::move(outcome));
  }
  // 2. Another endpoint: the state starts over, due at once.
  if (endpoint_text != state.endpoint) {
    // The outcome applied above belongs to the old endpoint. Clearing after that step discards it;
    // the other order would keep the old server's update under the new endpoint.
    state.endpoint = std::string(endpoint_text);
    state.next_due.reset();
    state.ready_update.reset();
    state.last_error.reset();
  }
  // 3.-6. Reasons to start nothing.
  if (state.ready_update) return;
  if (!endpoint_parses(state.endpoint)) return;
  if (busy) return;
  // Force skips only this wait, not a ready update, an unusable endpoint or a busy desktop.
  if (!force && state.next_due && services.now() < *state.next_due) return;
  // 7. A new job with a fresh progress record.
  state.job_progress = std::make_shared<UpdateProgress>();
  // The job gets the sender. It stops once the receiver kept in the state is gone.
  auto [sender, receiver] = make_reply<CheckOutcome>();
  state.job.reset();
  state.job.emplace(std::move(receiver));
  services.start_check(state.endpoint, state.job_progress, std::move(sender));
}

UpdaterStatus updater_status(const UpdaterState& state) {
  UpdaterStatus s;
  if (state.install_failure) {
    s.phase = UpdaterPhase::failed;
    s.failure = *state.install_failure;
    return s;
  }
  if (state.job) {
    const UpdateProgress& p = *state.job_progress;
    const std::uint64_t total = p.total_bytes.load(std::memory_order_relaxed);
    // The counters are read separately, so done could be newer than total. With total read as 0
    // and done as 65536, the clamp gives 0.
    const std::uint64_t done = std::min(p.done_bytes.load(std::memory_order_relaxed), total);
    const std::uint64_t retry = p.retry_number.load(std::memory_order_relaxed);
    // Tested before total, which stays set from the earlier attempt during a retry pause and would
    // read as downloading.
    if (retry != 0) {
      s.phase = UpdaterPhase::retrying;
      s.done = done;
      s.total = total;
      s.retry = retry;
    } else if (total != 0) {
      s.phase = UpdaterPhase::downloading;
      s.done = done;
      s.total = total;
    } else {
      s.phase = UpdaterPhase::checking;
    }
    return s;
  }
  if (state.ready_update) {
    s.phase = UpdaterPhase::ready;
    s.release = state.ready_update->manifest;
  } else if (!endpoint_parses(state.endpoint)) {
    s.phase = UpdaterPhase::failed;
    s.failure = std::string(kEndpointFailureText);
  } else if (state.last_error) {
    s.phase = UpdaterPhase::failed;
    s.failure = *state.last_error;
  } else if (!state.next_due) {
    // No result and no due time means a check is wanted but has not started, for example while
    // busy.
    s.phase = UpdaterPhase::postponed;
  } else {
    s.phase = UpdaterPhase::up_to_date;
  }
  return s;
}

void check_again(UpdaterState& state) {
  // A ready update is kept, and while there is one the tick still starts nothing.
  state.next_due.reset();
  state.last_error.reset();
  state.install_failure.reset();
}

}  // namespace lumeko
