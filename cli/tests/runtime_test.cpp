// The task runtime: the main thread drives the run, background tasks run on
// the workers, blocking work on threads of its own.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "run.hpp"
#include "runtime.hpp"

namespace jorvanteli::cli {
namespace {

// Reports the id of the thread that runs its body, so a test can see where a spawned task was
// executed.
Awaitable<std::thread::id> worker_thread_id() { co_return std::this_thread::get_id(); }

// Throws before reaching co_return, so the exception leaves the coroutine body; the co_return only
// makes the function a coroutine of the right type.
Awaitable<int> failing_task() {
  throw std::runtime_error("boom");
  co_return 0;
}

// Constructing the runtime starts no workers; a block_on that spawns starts both. The spawned body
// runs off the main thread, and the coroutine awaiting it resumes on the main thread.
TEST(Runtime, WorkersStartOnFirstUseAndTasksRunThere) {
  Runtime rt(2);
  EXPECT_EQ(rt.worker_count(), 0u);
  const auto main_id = std::this_thread::get_id();
  const auto [ran_on, resumed_on] = rt.block_on([]() -> Awaitable<std::pair<std::thread::id, std::thread::id>> {
    auto task = spawn_background(worker_thread_id());
    auto id = co_await task.wait();
    co_return std::pair{*id, std::this_thread::get_id()};
  }());
  EXPECT_EQ(rt.worker_count(), 2u);
  EXPECT_NE(ran_on, main_id);
  EXPECT_EQ(resumed_on, main_id);
}

// A task whose body throws and a default-constructed task both give an empty optional from wait()
// instead of rethrowing.
TEST(Runtime, FailedOrAbsentTasksHaveNoOutcome) {
  Runtime rt(1);
  const auto [failed, absent] = rt.block_on([]() -> Awaitable<std::pair<bool, bool>> {
    auto failing = spawn_background(failing_task());
    BackgroundTask<int> never_started;
    const bool f = !(co_await failing.wait()).has_value();
    const bool a = !(co_await never_started.wait()).has_value();
    co_return std::pair{f, a};
  }());
  EXPECT_TRUE(failed);
  EXPECT_TRUE(absent);
}

TEST(Runtime, BlockingWorkReturnsItsResultOrItsException) {
  Runtime rt(1);
  const auto main_id = std::this_thread::get_id();
  const auto [value, resumed_on] = rt.block_on([]() -> Awaitable<std::pair<int, std::thread::id>> {
    // The blocking lambda's return value comes straight out of co_await, and the awaiting
    // coroutine is checked to resume on the main thread.
    const int v = co_await spawn_blocking([] { return 41 + 1; });
    co_return std::pair{v, std::this_thread::get_id()};
  }());
  EXPECT_EQ(value, 42);
  EXPECT_EQ(resumed_on, main_id);
  // A throwing blocking function passes its exception through block_on to the caller.
  EXPECT_THROW(rt.block_on(spawn_blocking([]() -> int { throw std::runtime_error("no"); })),
               std::runtime_error);
}

TEST(Runtime, StartFailureNamesTheSystemErrorOnce) {
  // As the workers report a thread that cannot start.
  const std::system_error cause(std::make_error_code(std::errc::resource_unavailable_try_again));
  // The error carries only the code and the text; the expected line shows the system text once,
  // after the fixed prefix, ending in a newline.
  const RuntimeStartError error(cause.code(), cause.what());
  EXPECT_EQ(runtime_start_failure(error),
            "jorvanteli: cannot start the async runtime: Resource temporarily unavailable\n");
}

}  // namespace
}  // namespace jorvanteli::cli
