/*
 * Tests run_check, which answers from the stored check state when it is fresh and otherwise calls
 * a time-bounded fetch and records the attempt, and AsyncOnce, which lets one computation serve
 * every caller. The fixture points a CheckLocation at a temporary folder and builds fetches that
 * log each URL and timeout they receive, can wait on a timer, and then return a version or throw.
 * run spawns a coroutine on the given io_context, runs it to the end and restarts the context, so
 * one test can run several checks on the same io_context.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <fstream>

#include "jorvanteli/platform/system.hpp"
#include "support/temp_dir.hpp"
#include "update/check_task.hpp"
#include "update/once.hpp"

namespace jorvanteli::cli::update {
namespace {
namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

template <typename T>
T run(asio::io_context& io, asio::awaitable<T> task) {
  auto f = asio::co_spawn(io, std::move(task), asio::use_future);
  io.run();
  // io_context::run leaves the context stopped once it runs out of work; restarting it lets the
  // next run in the same test process new coroutines instead of returning at once.
  io.restart();
  // get rethrows whatever the coroutine threw, which is how the failing-computation test sees
  // std::runtime_error.
  return f.get();
}

class UpdateCheckTask : public ::testing::Test {
 protected:
  void store(const std::string& text) { std::ofstream(at_.state_path) << text; }

  // A fetch that counts its calls and answers `version` (empty: fails) after `delay`.
  VersionFetch fetch(std::string version, std::chrono::milliseconds delay = 0ms) {
    // The lambda copies version and delay, so each coroutine frame owns them, but it reaches the
    // counters through this, so the fixture must outlive every fetch it hands out.
    return [this, version, delay](std::string url, std::chrono::milliseconds timeout)
               -> asio::awaitable<std::string> {
      ++fetches_;
      urls_.push_back(url);
      timeouts_.push_back(timeout);
      if (delay > 0ms) {
        asio::steady_timer t(co_await asio::this_coro::executor, delay);
        co_await t.async_wait(asio::use_awaitable);
      }
      // The throw comes after the counters are updated, so a failing fetch is still seen in
      // fetches_, urls_ and timeouts_.
      if (version.empty()) throw std::runtime_error("unreachable");
      co_return version;
    };
  }

  jorvanteli::test::TempDir tmp_;
  fs::path dir_ = tmp_.path;
  CheckLocation at_{dir_ / "update-check.json", "https://releases.example/cli/latest.json"};
  int fetches_ = 0;
  std::vector<std::string> urls_;
  std::vector<std::chrono::milliseconds> timeouts_;
  asio::io_context io_;
};

TEST_F(UpdateCheckTask, FetchesWhenDueAndRecordsTheAttempt) {
  std::uint64_t before = platform::now_unix_ms();
  auto outcome = run(io_, run_check(at_, fetch("0.1.8")));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->latest_version, "0.1.8");
  EXPECT_GE(outcome->checked_at_ms, before);
  EXPECT_EQ(read_check_state(at_), outcome);
  EXPECT_EQ(urls_, std::vector<std::string>{at_.manifest_url});
  EXPECT_EQ(timeouts_, std::vector<std::chrono::milliseconds>{kCheckBound});

  // Fresh state: answered from the file, nothing fetched or written.
  fs::remove(at_.state_path);
  // A checked_at_ms of before is less than a day old, so fetch_due is false. The second check
  // returns the stored state, and the fetch that would answer 9.9.9 is never called, leaving
  // fetches_ at 1.
  store(R"({"checked_at_ms":)" + std::to_string(before) + R"(,"latest_version":"v0.2.0"})");
  auto again = run(io_, run_check(at_, fetch("9.9.9")));
  EXPECT_EQ(fetches_, 1);
  EXPECT_EQ(again, (CheckState{before, "v0.2.0"}));
}

TEST_F(UpdateCheckTask, AFailedOrSlowFetchKeepsWhatWasKnown) {
  // Failing fetch, no earlier state: the attempt is still recorded.
  auto outcome = run(io_, run_check(at_, fetch("")));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->latest_version, std::nullopt);
  EXPECT_EQ(read_check_state(at_), outcome);

  // Stale state and a fetch slower than the bound: the check ends at the bound
  // with the earlier version, and the attempt postpones the next one.
  store(R"({"checked_at_ms":1,"latest_version":"0.1.9"})");
  auto future = asio::co_spawn(io_, run_check(at_, fetch("0.2.0", 60s), 50ms), asio::use_future);
  // Only the check is run to its end; had it waited for the fetch, it would
  // have its version.
  while (future.wait_for(0s) != std::future_status::ready && io_.run_one()) {
  }
  auto slow = future.get();
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->latest_version, "0.1.9");
  // The attempt was recorded with a recent time in place of checked_at_ms 1, so the state read
  // back is fresh even though its version came from the earlier file.
  EXPECT_FALSE(fetch_due(read_check_state(at_), platform::now_unix_ms()));
}

TEST_F(UpdateCheckTask, OffMeansNoFileAndNoFetch) {
  // A nullopt location is how the check is turned off: run_check returns nullopt without calling
  // the fetch or touching the state path.
  EXPECT_EQ(run(io_, run_check(std::nullopt, fetch("0.1.8"))), std::nullopt);
  EXPECT_EQ(fetches_, 0);
  EXPECT_FALSE(fs::exists(at_.state_path));
}

TEST(UpdateAsyncOnce, OneComputationServesConcurrentAndLaterCallers) {
  asio::io_context io;
  AsyncOnce<int> cell;
  int computed = 0;
  auto compute = [&]() -> asio::awaitable<int> {
    ++computed;
    asio::steady_timer t(co_await asio::this_coro::executor, 20ms);
    co_await t.async_wait(asio::use_awaitable);
    co_return 42;
  };
  std::vector<std::future<int>> results;
  // All five get calls start before any compute finishes, because compute waits 20ms on a timer.
  // The cell makes the later four wait for the first computation rather than start their own.
  for (int i = 0; i < 5; ++i) results.push_back(asio::co_spawn(io, cell.get(compute), asio::use_future));
  io.run();
  for (auto& r : results) EXPECT_EQ(r.get(), 42);
  io.restart();
  EXPECT_EQ(run(io, cell.get(compute)), 42);
  EXPECT_EQ(computed, 1);
}

TEST(UpdateAsyncOnce, AFailedComputationLeavesTheCellForTheNextCaller) {
  asio::io_context io;
  AsyncOnce<int> cell;
  int calls = 0;
  auto compute = [&]() -> asio::awaitable<int> {
    if (++calls == 1) throw std::runtime_error("cancelled");
    co_return 7;
  };
  // The first compute throws, the exception reaches the caller through run, and the cell stays
  // empty. The second get computes 7 and the third reuses it, so calls ends at 2.
  EXPECT_THROW(run(io, cell.get(compute)), std::runtime_error);
  EXPECT_EQ(run(io, cell.get(compute)), 7);
  EXPECT_EQ(run(io, cell.get(compute)), 7);
  EXPECT_EQ(calls, 2);
}

TEST(UpdateAsyncOnce, AValueKnownBeforehandServesEveryCallerWithoutComputing) {
  asio::io_context io;
  AsyncOnce<int> cell;
  int calls = 0;
  auto compute = [&]() -> asio::awaitable<int> {
    ++calls;
    co_return 7;
  };
  // try_fill stores a value only into an empty cell and reports whether it did.
  EXPECT_TRUE(cell.try_fill(5));
  EXPECT_FALSE(cell.try_fill(6));  // the first value stays
  EXPECT_EQ(run(io, cell.get(compute)), 5);
  EXPECT_EQ(calls, 0);

  AsyncOnce<int> computed;
  EXPECT_EQ(run(io, computed.get(compute)), 7);
  EXPECT_FALSE(computed.try_fill(5));
}

}  // namespace
}  // namespace jorvanteli::cli::update
