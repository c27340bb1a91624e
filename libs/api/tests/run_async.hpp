#pragma once
// Runs a coroutine to its end on a fresh io_context and hands back its result
// (or rethrows its exception).
#include <future>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace jorvanteli::api::testing {

template <class F>
auto run_async(boost::asio::io_context& io, F&& make) {
  auto fut = boost::asio::co_spawn(io, std::forward<F>(make)(), boost::asio::use_future);
  io.restart();
  io.run();
  return fut.get();
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value) ::setenv(name, value, 1); else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_) ::setenv(name_, old_.c_str(), 1); else ::unsetenv(name_);
  }
 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

}  // namespace jorvanteli::api::testing
