/*
 * A bounded, locked FIFO of video units: the session pushes into it, and delivery_task pops each
 * unit and hands it to the video sink. Every push and close notifies the Waker outside the lock. A
 * notification given while nobody waits is kept, so a push that lands between a failed pop and the
 * wait is still seen. Closing empties the queue and ends delivery.
 */
#include "session_state.hpp"

namespace jorvanteli::stream {

DecodeQueue::DecodeQueue(std::size_t capacity, const boost::asio::any_io_executor& executor)
    : capacity_(capacity == 0 ? 1 : capacity), wake_(executor) {}

std::optional<VideoUnit> DecodeQueue::try_push(VideoUnit unit) {
  {
    std::lock_guard lock(mutex_);
    // A refused unit is handed back to the caller; nullopt means it was queued.
    if (closed_ || units_.size() >= capacity_) return unit;
    units_.push_back(std::move(unit));
  }
  wake_.notify();
  return std::nullopt;
}

std::optional<std::size_t> DecodeQueue::push_keyframe(std::optional<VideoUnit> config, VideoUnit keyframe) {
  std::size_t removed = 0;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return std::nullopt;
    // Without room, every non-config unit is evicted and config units stay. For example, capacity
    // 4 holding one config and three frames, plus a config and a keyframe, evicts 3 and ends with
    // 3 units. The count of evicted units is returned.
    if (units_.size() + (config ? 2 : 1) > capacity_) {
      const std::size_t before = units_.size();
      std::erase_if(units_, [](const VideoUnit& u) { return !u.config; });
      removed = before - units_.size();
    }
    if (config) units_.push_back(std::move(*config));
    units_.push_back(std::move(keyframe));
  }
  wake_.notify();
  return removed;
}

std::optional<VideoUnit> DecodeQueue::pop() {
  std::lock_guard lock(mutex_);
  if (closed_ || units_.empty()) return std::nullopt;
  VideoUnit unit = std::move(units_.front());
  units_.pop_front();
  return unit;
}

bool DecodeQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void DecodeQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    units_.clear();
  }
  wake_.notify();
}

std::vector<VideoUnit> DecodeQueue::snapshot() const {
  std::lock_guard lock(mutex_);
  return {units_.begin(), units_.end()};
}

boost::asio::awaitable<void> delivery_task(std::shared_ptr<DecodeQueue> queue, std::shared_ptr<VideoSink> sink) {
  while (!queue->closed()) {
    if (auto unit = queue->pop()) {
      sink->push(std::move(*unit));
      continue;
    }
    // No deadline: only a push or close gets the task past this wait.
    co_await queue->wake().wait_until(Clock::time_point::max());
  }
}

}  // namespace jorvanteli::stream
