/*
 * Calls the sign-in endpoints: the current user, the session list and the device-login flow. A
 * device login starts anonymously and is then polled with its device code. An approved poll stores
 * the session grant on the client, and a 400 with a known error code becomes a poll state. Any
 * other answer becomes an ApiError, with the device code among its secrets.
 */
#include "jorvanteli/api/endpoints/auth.hpp"

#include "jorvanteli/api/request.hpp"
#include "jorvanteli/api/response_error.hpp"

namespace jorvanteli::api {
namespace {

// An unauthenticated POST whose JSON body has one string member, e.g. {"client_name":"cli"}.
ApiRequest anonymous_post(std::string path, std::string_view key, std::string_view value) {
  ApiRequest req;
  req.method = HttpMethod::Post;
  req.path = std::move(path);
  req.auth = AuthMode::Anonymous;
  req.body = json_body([&](json::Writer& w) { w.begin_object().member(key, value).end_object(); });
  return req;
}

}  // namespace

boost::asio::awaitable<AuthUser> get_me(const ApiClient& client) {
  ApiRequest req;
  req.path = "/auth/me";
  co_return decode_answer<AuthUser>(co_await send_expecting_body(client, std::move(req)));
}

boost::asio::awaitable<DeviceLoginStart> start_device_login(const ApiClient& client, std::string client_name) {
  auto req = anonymous_post("/auth/device/start", "client_name", client_name);
  co_return decode_answer<DeviceLoginStart>(co_await send_expecting_body(client, std::move(req)));
}

boost::asio::awaitable<DevicePoll> poll_device_token(const ApiClient& client, std::string device_code) {
  auto req = anonymous_post("/auth/device/token", "device_code", device_code);
  // The device code is added to the secrets so it is hidden in any error built from this request.
  req.secrets.add(device_code);
  // send_once is used instead of send_expecting_body so that a 400, which here can be a normal
  // poll answer, reaches the checks below.
  ApiResponse res = co_await send_once(client, req);
  if (res.status >= 200 && res.status <= 299) {
    SessionGrant grant;
    try {
      grant = read_session_grant(res.body);
    } catch (const json::DecodeError& e) {
      // A 2xx whose grant does not parse becomes a decode error, and no grant is stored.
      throw decode_error(e);
    }
    store_session_grant(client, grant);
    co_return DevicePoll{DevicePoll::Kind::Approved, std::move(grant.user), std::nullopt};
  }
  // Only a 400 with a recognised code becomes a poll state; other 400s and any other status fall
  // through to the thrown error.
  if (res.status == 400) {
    if (auto poll = parse_device_poll_error(res.body)) co_return *poll;
  }
  throw api_error_with_clock(client, res.status, res.retry_after, res.body, req.secrets);
}

boost::asio::awaitable<std::vector<SessionSummary>> list_sessions(const ApiClient& client) {
  ApiRequest req;
  req.path = "/auth/sessions";
  co_return decode_answer<std::vector<SessionSummary>>(co_await send_expecting_body(client, std::move(req)));
}

std::optional<DevicePoll> parse_device_poll_error(std::string_view body) {
  GrantError error;
  try {
    error = json::decode<GrantError>(body);
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
  const auto& code = error.code_text();
  // A body without a code, or with an unknown code, is not a poll state, and the caller raises an
  // error instead.
  if (!code) return std::nullopt;
  using K = DevicePoll::Kind;
  if (*code == "authorization_pending") return DevicePoll{K::Pending, {}, std::nullopt};
  // Only slow_down passes on the server's interval.
  if (*code == "slow_down") return DevicePoll{K::SlowDown, {}, error.interval};
  if (*code == "access_denied") return DevicePoll{K::Denied, {}, std::nullopt};
  if (*code == "expired_token") return DevicePoll{K::Expired, {}, std::nullopt};
  if (*code == "invalid_grant") return DevicePoll{K::InvalidGrant, {}, std::nullopt};
  return std::nullopt;
}

}  // namespace jorvanteli::api
