// The asynchronous side of the release check.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "jorvanteli/platform/system.hpp"
#include "update/check_task.hpp"
#include "update/fetch.hpp"
#include "update/once.hpp"

namespace jorvanteli::cli::update {
namespace asio = boost::asio;
namespace {

// The fetch runs as a task of its own; whichever comes first, its answer or
// the end of `bound`, decides. A fetch past the bound is left to end by its
// own time-out and its answer dropped, so the caller never waits for it.
asio::awaitable<std::optional<std::string>> bounded_fetch(std::string url, VersionFetch fetch,
                                                         std::chrono::milliseconds bound) {
  auto executor = co_await asio::this_coro::executor;
  using Slot = asio::experimental::concurrent_channel<void(boost::system::error_code,
                                                           std::optional<std::string>)>;
  auto slot = std::make_shared<Slot>(executor, 1);
  asio::co_spawn(executor, fetch(std::move(url), bound),
                 [slot](std::exception_ptr error, std::string version) {
                   slot->try_send(boost::system::error_code{},
                                  error ? std::nullopt : std::optional(std::move(version)));
                 });
  asio::steady_timer timer(executor, bound);
  timer.async_wait([slot](boost::system::error_code ec) {
    if (!ec) slot->try_send(boost::system::error_code{}, std::nullopt);
  });
  auto [ec, version] = co_await slot->async_receive(asio::as_tuple(asio::use_awaitable));
  if (ec) co_return std::nullopt;
  co_return version;
}

AsyncOnce<CheckOutcome>& check_cell() {
  static AsyncOnce<CheckOutcome> cell;
  return cell;
}

}  // namespace

asio::awaitable<CheckOutcome> run_check(std::optional<CheckLocation> location, VersionFetch fetch,
                                        std::chrono::milliseconds bound) {
  if (!location) co_return std::nullopt;
  std::optional<CheckState> state = read_check_state(*location);
  if (!fetch_due(state, platform::now_unix_ms())) co_return state;

  std::optional<std::string> latest = co_await bounded_fetch(location->manifest_url, fetch, bound);
  if (!latest && state) latest = state->latest_version;  // a failed attempt keeps what was known
  CheckState checked{platform::now_unix_ms(), latest};
  write_check_state(*location, checked);
  co_return checked;
}

asio::awaitable<CheckOutcome> cached_update_check() {
  co_return co_await check_cell().get([]() -> asio::awaitable<CheckOutcome> {
    // On a strand: the caller may be on a pool of threads, and the network
    // objects of the fetch need their handlers one at a time.
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    co_return co_await asio::co_spawn(
        strand, run_check(check_state_location(), fetch_manifest_version), asio::use_awaitable);
  });
}

std::optional<CheckOutcome> settle_check_unless_due() {
  // The same reading and the same rule as run_check, without its task.
  const std::optional<CheckLocation> location = check_state_location();
  CheckOutcome outcome;  // off
  if (location) {
    outcome = read_check_state(*location);
    if (fetch_due(outcome, platform::now_unix_ms())) return std::nullopt;
  }
  if (!check_cell().try_fill(outcome)) return std::nullopt;
  return outcome;
}

asio::awaitable<UpdateStatus> update_status() {
  co_return update_status_from(co_await cached_update_check());
}

}  // namespace jorvanteli::cli::update
