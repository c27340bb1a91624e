#include "runtime.hpp"

#include <boost/asio/experimental/concurrent_channel.hpp>

#include <atomic>

namespace jorvanteli::cli {
namespace {

std::atomic<Runtime*> g_current{nullptr};

}  // namespace

struct Signal::Impl {
  explicit Impl(const boost::asio::any_io_executor& ex) : channel(ex, 1) {}
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> channel;
};

Signal::Signal(const boost::asio::any_io_executor& executor)
    : impl_(std::make_unique<Impl>(executor)) {}
Signal::~Signal() = default;

void Signal::notify() { impl_->channel.try_send(boost::system::error_code{}); }

Awaitable<void> Signal::wait() {
  co_await impl_->channel.async_receive(boost::asio::use_awaitable);
}

Runtime::Runtime(unsigned workers) : main_(1), wanted_(workers) {
  if (wanted_ == 0) wanted_ = std::max(1u, std::thread::hardware_concurrency());
  g_current.store(this);
}

void Runtime::start_workers() {
  guard_.emplace(pool_.get_executor());
  try {
    threads_.reserve(wanted_);
    for (unsigned i = 0; i < wanted_; ++i) threads_.emplace_back([this] { pool_.run(); });
  } catch (const std::system_error& e) {
    shutdown();
    throw RuntimeStartError(e.code(), e.what());
  }
}

Runtime::~Runtime() {
  shutdown();
  Runtime* self = this;
  g_current.compare_exchange_strong(self, nullptr);
}

Runtime& Runtime::current() { return *g_current.load(); }

boost::asio::any_io_executor Runtime::workers() {
  // Commands that never need a background task (help, the guide, most fast
  // answers) never pay for starting the threads.
  std::call_once(started_, [this] { start_workers(); });
  return pool_.get_executor();
}

void Runtime::shutdown() {
  guard_.reset();
  pool_.stop();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

void start_blocking_thread(std::function<void()> job) {
  // Short-lived and detached: a job that never returns must not hold up the
  // process's exit.
  std::thread(std::move(job)).detach();
}

}  // namespace jorvanteli::cli
