#pragma once
// An asynchronous once-cell: the first caller computes the value, callers
// that come while it runs wait for it, later callers get a copy at once. A
// value known beforehand can fill it without any computation.
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace jorvanteli::cli::update {

template <typename T>
class AsyncOnce {
 public:
  // `compute` is a callable giving an awaitable<T>. If it throws (the task
  // was cancelled, say), the cell stays empty and a waiting caller computes.
  template <typename F>
  boost::asio::awaitable<T> get(F compute) {
    namespace asio = boost::asio;
    auto executor = co_await asio::this_coro::executor;
    for (;;) {
      std::shared_ptr<Signal> signal;
      {
        std::lock_guard lock(mutex_);
        if (value_) co_return *value_;
        if (running_) {
          signal = std::make_shared<Signal>(executor, 1);
          waiters_.push_back(signal);
        } else {
          running_ = true;
        }
      }
      if (signal) {
        co_await signal->async_receive(asio::as_tuple(asio::use_awaitable));
        continue;
      }
      std::optional<T> result;
      try {
        result.emplace(co_await compute());
      } catch (...) {
        finish(std::nullopt);
        throw;
      }
      finish(result);
      co_return std::move(*result);
    }
  }

  // Fills an empty cell that no caller is computing with a value known
  // without computing; false when the cell is filled or being computed.
  bool try_fill(T value) {
    std::lock_guard lock(mutex_);
    if (value_ || running_) return false;
    value_ = std::move(value);
    return true;
  }

 private:
  using Signal = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

  void finish(const std::optional<T>& result) {
    std::vector<std::shared_ptr<Signal>> waiters;
    {
      std::lock_guard lock(mutex_);
      value_ = result;
      running_ = false;
      waiters.swap(waiters_);
    }
    for (auto& w : waiters) w->try_send(boost::system::error_code{});
  }

  std::mutex mutex_;
  std::optional<T> value_;
  bool running_ = false;
  std::vector<std::shared_ptr<Signal>> waiters_;
};

}  // namespace jorvanteli::cli::update
