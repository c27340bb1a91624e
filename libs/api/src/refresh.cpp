#include "jorvanteli/api/refresh.hpp"

#include <exception>
#include <limits>
#include <memory>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "api_errors.hpp"
#include "client_state.hpp"
#include "jorvanteli/api/records/account.hpp"
#include "jorvanteli/api/response_error.hpp"
#include "jorvanteli/json/error.hpp"
#include "jorvanteli/json/writer.hpp"
#include "jorvanteli/platform/log.hpp"
#include "jorvanteli/platform/stop_signals.hpp"

namespace jorvanteli::api {
namespace {

constexpr std::string_view kLog = "jorvanteli_api::refresh";
constexpr std::uint64_t kDefaultBlockMs = 30'000;

bool ascii_blank(std::string_view body) {
  for (char c : body)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') return false;
  return true;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

boost::asio::awaitable<void> refresh_now(ApiClient client, std::uint64_t seen_generation) {
  auto& state = client.state();
  co_await state.refresh_lock.async_lock(boost::asio::use_awaitable);
  detail::AsyncLockGuard guard(state.refresh_lock);

  if (state.refresh_generation.load() > seen_generation) co_return;  // another task refreshed

  const std::uint64_t now = state.clock->now_ms();
  if (now < state.refresh.blocked_until_ms && state.refresh.last_error) throw ApiError(*state.refresh.last_error);

  auto pair = state.tokens->current();
  if (!pair) throw detail::make_unauthorized("missing refresh token");

  auto body = std::make_shared<std::string>();
  json::Writer w(*body);
  w.begin_object().member("refresh_token", pair->refresh_token).end_object();

  HttpRequest request;
  request.method = HttpMethod::Post;
  request.url = api_url(state.config, "/auth/refresh");
  request.headers = {{"X-Varnolith-Client", std::string(client_header_value(state.config.kind))},
                     {"Content-Type", "application/json"}};
  request.body = std::move(body);
  request.body_limit = 1u << 20;
  // From here the service may rotate the pair: a stop signal waits until the
  // answer is kept (the caller may have stopped waiting for it).
  platform::StopDeferral keep_the_answer;
  HttpResponse res = co_await state.http->send(std::move(request));

  if (res.status < 200 || res.status > 299) {
    Secrets secrets;
    secrets.add(pair);
    ApiError error = api_error_from_response(res.status, res.retry_after, res.body, *state.clock, secrets);
    if (detail::is_rate_limited(error)) {
      state.refresh.blocked_until_ms = saturating_add(now, detail::retry_after_of(error).value_or(kDefaultBlockMs));
      state.refresh.last_error = error;
      log::debug(kLog, "refresh rate-limited until {}", state.refresh.blocked_until_ms);
    }
    throw error;
  }

  // A rotated refresh token replaces the one just spent, so an answer that
  // does not decode must not pass as a success: the session would be lost.
  if (!ascii_blank(res.body)) {
    SessionGrant grant;
    try {
      grant = read_session_grant(res.body);
    } catch (const json::DecodeError& e) {
      throw detail::make_decode("token refresh answer: " + e.display());
    }
    state.tokens->store_rotated(TokenPair{std::move(grant.access_token), std::move(grant.refresh_token),
                                          grant.expires_in},
                                std::move(grant.user));
  }
  state.refresh_generation.fetch_add(1);
  state.refresh.last_error.reset();
  state.refresh.blocked_until_ms = 0;
}

}  // namespace

// The refresh runs as a task of its own: a caller that is cancelled stops
// waiting for it, but the refresh itself is never cut off half-way, since
// the service may already have spent the old refresh token.
boost::asio::awaitable<void> refresh_tokens(const ApiClient& client, std::uint64_t seen_generation) {
  using Done = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::exception_ptr)>;
  const auto executor = co_await boost::asio::this_coro::executor;
  auto done = std::make_shared<Done>(executor, 1);
  boost::asio::co_spawn(executor, refresh_now(client, seen_generation), [done](std::exception_ptr error) {
    done->try_send(boost::system::error_code{}, std::move(error));
  });
  std::exception_ptr error = co_await done->async_receive(boost::asio::use_awaitable);
  if (error) std::rethrow_exception(error);
}

}  // namespace jorvanteli::api
