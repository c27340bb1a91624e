#pragma once
// A mutex for coroutines: waiters suspend instead of blocking the thread and
// get the lock in the order they asked for it. Safe across threads.
#include <deque>
#include <mutex>
#include <utility>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>

namespace jorvanteli::api::detail {

class AsyncMutex {
 public:
  explicit AsyncMutex(boost::asio::any_io_executor fallback) : fallback_(std::move(fallback)) {}

  template <class Token>
  auto async_lock(Token&& token) {
    return boost::asio::async_initiate<Token, void()>(
        [this](auto handler) {
          auto ex = boost::asio::get_associated_executor(handler, fallback_);
          std::unique_lock lock(mutex_);
          if (locked_) {
            // Resumed on its own executor when the lock is handed to it.
            waiters_.emplace_back([ex, h = std::move(handler)]() mutable { boost::asio::post(ex, std::move(h)); });
            return;
          }
          locked_ = true;
          lock.unlock();
          boost::asio::post(ex, std::move(handler));
        },
        token);
  }

  // Hands the lock to the first waiter, or frees it.
  void unlock() {
    std::unique_lock lock(mutex_);
    if (waiters_.empty()) {
      locked_ = false;
      return;
    }
    auto next = std::move(waiters_.front());
    waiters_.pop_front();
    lock.unlock();
    std::move(next)();
  }

 private:
  boost::asio::any_io_executor fallback_;
  std::mutex mutex_;
  bool locked_ = false;
  std::deque<boost::asio::any_completion_handler<void()>> waiters_;
};

// Releases the lock on every way out of the scope.
class AsyncLockGuard {
 public:
  explicit AsyncLockGuard(AsyncMutex& m) : m_(&m) {}
  ~AsyncLockGuard() { m_->unlock(); }
  AsyncLockGuard(const AsyncLockGuard&) = delete;
  AsyncLockGuard& operator=(const AsyncLockGuard&) = delete;

 private:
  AsyncMutex* m_;
};

}  // namespace jorvanteli::api::detail
