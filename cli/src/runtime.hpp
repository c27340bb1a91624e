#pragma once
// The task runtime: worker threads (one per logical processor) for background
// tasks, the main thread for the top-level run, and threads for blocking work.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

namespace jorvanteli::cli {

template <typename T>
using Awaitable = boost::asio::awaitable<T>;

// A one-shot event between threads: one coroutine waits, any thread notifies.
class Signal {
 public:
  explicit Signal(const boost::asio::any_io_executor& executor);
  ~Signal();
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  void notify();
  // Resumes on the waiting coroutine's executor once notify() was called.
  Awaitable<void> wait();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The worker threads could not be started.
class RuntimeStartError : public std::system_error {
 public:
  using std::system_error::system_error;
};

class Runtime {
 public:
  // `workers` worker threads (0: one per logical processor, at least one),
  // started when the workers' executor is first asked for.
  explicit Runtime(unsigned workers = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The runtime of this process; valid while one exists.
  static Runtime& current();

  // Executor of the worker threads: background tasks, timers, I/O. Starts
  // the threads on the first call; throws RuntimeStartError when they cannot
  // start.
  boost::asio::any_io_executor workers();
  unsigned worker_count() const { return static_cast<unsigned>(threads_.size()); }

  // Runs `task` on the calling (main) thread until it ends and returns its
  // result; an exception of the task is rethrown here.
  template <typename T>
  T block_on(Awaitable<T> task);

  // Stops the workers, drops pending tasks and joins the worker threads.
  // Blocking work still running is left to end on its own.
  void shutdown();

 private:
  void start_workers();

  boost::asio::io_context main_;
  boost::asio::io_context pool_;
  unsigned wanted_ = 1;
  std::once_flag started_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard_;
  std::vector<std::thread> threads_;
};

// Runs `fn` on a thread of its own, off the runtime, and resumes the caller
// with its result (or its exception).
void start_blocking_thread(std::function<void()> job);

template <typename F>
Awaitable<std::invoke_result_t<F>> spawn_blocking(F fn) {
  using R = std::invoke_result_t<F>;
  struct State {
    explicit State(const boost::asio::any_io_executor& ex) : done(ex) {}
    Signal done;
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
    std::exception_ptr error;
  };
  auto state = std::make_shared<State>(co_await boost::asio::this_coro::executor);
  start_blocking_thread([state, fn = std::move(fn)]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        fn();
      } else {
        state->value.emplace(fn());
      }
    } catch (...) {
      state->error = std::current_exception();
    }
    state->done.notify();
  });
  co_await state->done.wait();
  if (state->error) std::rethrow_exception(state->error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*state->value);
}

// A task running on the worker threads, awaited later.
template <typename T>
class BackgroundTask {
 public:
  BackgroundTask() = default;

  // A task whose result was known without running it: nothing is started.
  static BackgroundTask finished(T value) {
    BackgroundTask handle;
    handle.ready_.emplace(std::move(value));
    return handle;
  }

  // The task's result; none when it threw or was never started.
  Awaitable<std::optional<T>> wait() {
    if (ready_) co_return std::move(ready_);
    if (!state_) co_return std::nullopt;
    co_await state_->done.wait();
    co_return std::move(state_->value);
  }

  template <typename U>
  friend BackgroundTask<U> spawn_background(Awaitable<U> task);

 private:
  struct State {
    explicit State(const boost::asio::any_io_executor& ex) : done(ex) {}
    Signal done;
    std::optional<T> value;
  };
  std::shared_ptr<State> state_;
  std::optional<T> ready_;
};

template <typename T>
BackgroundTask<T> spawn_background(Awaitable<T> task) {
  BackgroundTask<T> handle;
  auto workers = Runtime::current().workers();
  handle.state_ = std::make_shared<typename BackgroundTask<T>::State>(workers);
  boost::asio::co_spawn(workers, std::move(task),
                        [state = handle.state_](std::exception_ptr error, T value) {
                          if (!error) state->value = std::move(value);
                          state->done.notify();
                        });
  return handle;
}

template <typename T>
T Runtime::block_on(Awaitable<T> task) {
  std::optional<T> result;
  std::exception_ptr error;
  boost::asio::co_spawn(main_, std::move(task), [&](std::exception_ptr e, T value) {
    error = e;
    if (!e) result.emplace(std::move(value));
  });
  main_.run();
  main_.restart();
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

}  // namespace jorvanteli::cli
