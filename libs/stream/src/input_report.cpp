/*
 * Tracks whether an input reached the phone. InputReport counts expected and written frames, keeps
 * the first failure, and records the connection link its frames were queued on. ConnectionLink
 * records how that connection ended: with a reason, or cleanly, whichever comes first. progress,
 * outcome and final_failure combine both. Each reads the link's state only after releasing its own
 * mutex, so the two locks are never held together.
 */
#include "jorvanteli/stream/input_report.hpp"

namespace jorvanteli::stream {

void ConnectionLink::end(std::string reason) {
  std::lock_guard lock(mutex_);
  // The first end reason wins, and an end after a clean close is ignored.
  if (!state_.closed && !state_.ended) state_.ended = std::move(reason);
}

void ConnectionLink::closed_cleanly() {
  std::lock_guard lock(mutex_);
  if (!state_.ended) state_.closed = true;
}

ConnectionLink::State ConnectionLink::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void InputReport::expect(std::size_t frames) {
  std::lock_guard lock(mutex_);
  expected_ += frames;
}

void InputReport::queued(const std::shared_ptr<ConnectionLink>& link) {
  std::lock_guard lock(mutex_);
  // The first link is kept; a different link later marks the input as replaced.
  if (!link_) {
    link_ = link;
  } else if (link_ != link) {
    replaced_ = true;
  }
}

void InputReport::written() {
  std::shared_ptr<Waker> waker;
  {
    std::lock_guard lock(mutex_);
    ++written_;
    waker = progress_waker_;
  }
  if (waker) waker->notify();
}

void InputReport::failed(std::string reason) {
  std::shared_ptr<Waker> waker;
  {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::move(reason);
    waker = progress_waker_;
  }
  if (waker) waker->notify();
}

void InputReport::wake_on_progress(std::shared_ptr<Waker> waker) {
  std::lock_guard lock(mutex_);
  progress_waker_ = std::move(waker);
}

InputReport::Progress InputReport::progress() const {
  std::shared_ptr<ConnectionLink> link;
  Progress now;
  {
    std::lock_guard lock(mutex_);
    // A failure outranks a replaced link, which outranks an ended link.
    if (failure_) return {failure_, false};
    if (replaced_) return {"the connection was replaced during the input", false};
    now.all_written = written_ >= expected_;
    link = link_;
  }
  if (link) {
    if (auto ended = link->state().ended) return {"the connection ended during the input: " + *ended, false};
  }
  return now;
}

InputReport::Outcome InputReport::outcome() const {
  std::shared_ptr<ConnectionLink> link;
  {
    std::lock_guard lock(mutex_);
    if (failure_) return {true, failure_};
    if (replaced_) return {true, "the connection was replaced during the input"};
    // The outcome is settled once all frames are written and the link either ended (a failure) or
    // closed cleanly (success). For example, expected 2, written 2 and a clean close gives {true,
    // none}, while an open link stays unsettled.
    if (written_ < expected_ || !link_) return {false, std::nullopt};
    link = link_;
  }
  const ConnectionLink::State state = link->state();
  if (state.ended) return {true, "the connection ended during the input: " + *state.ended};
  if (state.closed) return {true, std::nullopt};
  return {false, std::nullopt};
}

std::optional<std::string> InputReport::final_failure() const {
  Outcome now = outcome();
  if (now.settled) return now.failure;
  std::lock_guard lock(mutex_);
  // Once the stream has closed, an unsettled report is turned into a failure, telling unsent
  // frames apart from sent but unconfirmed ones.
  if (written_ < expected_ || !link_) return "input not sent before the stream closed";
  return "the phone did not confirm the input before the stream closed";
}

}  // namespace jorvanteli::stream
