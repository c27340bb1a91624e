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

}  // namespace jorvanteli::api::testing
