/*
 * Holds the state that every copy of an ApiClient shares: the config, HTTP client, token source
 * and clock, plus the lock, last rate-limit result, block time and generation counter for token
 * refreshes.
 */
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "async_mutex.hpp"
#include "jorvanteli/api/client.hpp"
#include "jorvanteli/api/error.hpp"

namespace jorvanteli::api::detail {

struct RefreshState {
  std::optional<ApiError> last_error;  // the last rate-limited refresh
  std::uint64_t blocked_until_ms = 0;
};

struct ClientState {
  // config is declared first, so it is set before http and build_http_client reads the moved-in
  // config; ex is copied into the HTTP client and only then moved into refresh_lock.
  ClientState(boost::asio::any_io_executor ex, ClientConfig cfg, std::shared_ptr<TokenSource> t,
              std::shared_ptr<Clock> c)
      : config(std::move(cfg)),
        http(build_http_client(ex, config)),
        tokens(std::move(t)),
        clock(std::move(c)),
        refresh_lock(std::move(ex)) {}

  ClientConfig config;
  std::shared_ptr<HttpClient> http;
  std::shared_ptr<TokenSource> tokens;
  std::shared_ptr<Clock> clock;
  AsyncMutex refresh_lock;
  RefreshState refresh;  // guarded by refresh_lock
  std::atomic<std::uint64_t> refresh_generation{0};
};

}  // namespace jorvanteli::api::detail
