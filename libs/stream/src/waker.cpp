/*
 * Gives coroutines a wake-up signal with a deadline. A Waker's notifications collapse into at most
 * one pending token, and wait_until answers true when it took one and false when the deadline
 * passed. Latch is a one-way flag: set() flips it once under a mutex, then notifies each
 * registered waiter outside the lock. Latch::wait_until registers a fresh Waker per call, held
 * weakly, and expired entries are pruned on the next registration.
 */
#include "jorvanteli/stream/waker.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace jorvanteli::stream {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

// A channel of one token: notify() offers it (a full channel already holds
// one), a wait takes it.
struct Waker::Impl {
  explicit Impl(const asio::any_io_executor& executor) : tokens(executor, 1) {}
  asio::experimental::concurrent_channel<void(boost::system::error_code)> tokens;
};

Waker::Waker(const asio::any_io_executor& executor) : impl_(std::make_shared<Impl>(executor)) {}
Waker::~Waker() = default;

// try_send fails without blocking when a token is already queued.
void Waker::notify() noexcept { impl_->tokens.try_send(boost::system::error_code{}); }

asio::awaitable<bool> Waker::wait_until(Clock::time_point deadline) {
  auto impl = impl_;  // the waker may go while the wait is parked
  // A pending token is taken without suspending.
  if (impl->tokens.try_receive([](boost::system::error_code) {})) co_return true;
  if (deadline == Clock::time_point::max()) {
    boost::system::error_code ec;
    // With no deadline only the channel is awaited, and an error from it yields false.
    co_await impl->tokens.async_receive(asio::redirect_error(asio::use_awaitable, ec));
    co_return !ec;
  }
  if (deadline <= Clock::now()) co_return false;
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  // The race cancels the loser; index 0 means the channel won.
  auto raced = co_await (impl->tokens.async_receive(asio::use_awaitable) || timer.async_wait(asio::use_awaitable));
  co_return raced.index() == 0;
}

void Latch::set() {
  std::vector<std::weak_ptr<Waker>> waiters;
  {
    std::lock_guard lock(mutex_);
    if (set_) return;
    set_ = true;
    // The waiters are taken out so that notify runs without the lock held; a second set() returns
    // early.
    waiters.swap(waiters_);
  }
  for (auto& w : waiters)
    if (auto waker = w.lock()) waker->notify();
}

bool Latch::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

asio::awaitable<bool> Latch::wait_until(Clock::time_point deadline) {
  auto waker = std::make_shared<Waker>(co_await asio::this_coro::executor);
  {
    std::lock_guard lock(mutex_);
    // The check and the registration share the lock with set(), so a set() cannot slip between
    // them unseen.
    if (set_) co_return true;
    std::erase_if(waiters_, [](const std::weak_ptr<Waker>& w) { return w.expired(); });
    waiters_.push_back(waker);
  }
  while (!is_set()) {
    const bool woken = co_await waker->wait_until(deadline);
    // A false wake before the deadline loops; the final is_set() still reports true for a set that
    // races the timeout.
    if (!woken && Clock::now() >= deadline) break;
  }
  co_return is_set();
}

}  // namespace jorvanteli::stream
