#pragma once
// Wake-ups between tasks that may run on different threads.
//
// Waker: one waiting task, any number of notifiers. A notification given
// while nobody waits is kept for the next wait. A wake-up only says "look
// again": the waiter checks its own state after every wait.
//
// Latch: a one-shot event that any number of tasks await.
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace jorvanteli::stream {

using Clock = std::chrono::steady_clock;

class Waker {
 public:
  // `executor`: where the waiting task runs.
  explicit Waker(const boost::asio::any_io_executor& executor);
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  void notify() noexcept;
  // True when woken by a notification, false at the deadline (Clock::time_point::max(): none).
  boost::asio::awaitable<bool> wait_until(Clock::time_point deadline);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

class Latch {
 public:
  void set();
  bool is_set() const;
  // True once set; false when the deadline came first.
  boost::asio::awaitable<bool> wait_until(Clock::time_point deadline);

 private:
  mutable std::mutex mutex_;
  bool set_ = false;
  std::vector<std::weak_ptr<Waker>> waiters_;
};

}  // namespace jorvanteli::stream
