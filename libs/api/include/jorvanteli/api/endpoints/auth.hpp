#pragma once
// Sign-in and account endpoints.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "jorvanteli/api/client.hpp"
#include "jorvanteli/api/records/account.hpp"

namespace jorvanteli::api {

// One poll of a device sign-in.
struct DevicePoll {
  enum class Kind { Approved, Pending, SlowDown, Denied, Expired, InvalidGrant };
  Kind kind = Kind::Pending;
  AuthUser user;                        // Approved
  std::optional<std::uint64_t> interval;  // SlowDown: the new interval in seconds
};

boost::asio::awaitable<AuthUser> get_me(const ApiClient& client);
boost::asio::awaitable<DeviceLoginStart> start_device_login(const ApiClient& client, std::string client_name);
// Sent once, anonymously; an approved grant goes to the client's token source.
boost::asio::awaitable<DevicePoll> poll_device_token(const ApiClient& client, std::string device_code);
boost::asio::awaitable<std::vector<SessionSummary>> list_sessions(const ApiClient& client);

// The poll status of a 400 answer's body, or none (never Approved).
std::optional<DevicePoll> parse_device_poll_error(std::string_view body);

}  // namespace jorvanteli::api
