#pragma once
// The token refresh: trades the session's refresh token for a new pair, one
// request at a time per client; a task that waited while another refreshed
// takes that result. A rate-limited refresh blocks further refreshes for the
// wait the service names (30 s when it names none).
#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "jorvanteli/api/client.hpp"

namespace jorvanteli::api {

// `seen_generation`: the client's refresh_generation read before the caller
// decided to refresh. Throws ApiError; Unauthorized or Forbidden mean the
// session cannot be refreshed (the caller drops it).
boost::asio::awaitable<void> refresh_tokens(const ApiClient& client, std::uint64_t seen_generation);

}  // namespace jorvanteli::api
