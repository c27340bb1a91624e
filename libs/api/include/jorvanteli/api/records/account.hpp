#pragma once
// Account and sign-in records of the service.
#include <cstdint>
#include <optional>
#include <string>

namespace jorvanteli::api {

struct AuthUser {
  std::string id;
  std::string name;
  std::string email;
  std::int64_t credit_balance = 0;
  bool email_2fa_enabled = false;
};

// Holds tokens: never logged or rendered.
struct SessionGrant {
  AuthUser user;
  std::string access_token;
  std::string refresh_token;
  std::string token_type;
  std::int64_t expires_in = 0;
};

struct DeviceLoginStart {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::optional<std::string> verification_uri_complete;
  std::uint64_t expires_in = 0;
  std::uint64_t interval = 5;
};

struct GrantError {
  std::optional<std::string> code;
  std::optional<std::string> error;
  std::optional<std::uint64_t> interval;

  // `code` when present, else `error`.
  const std::optional<std::string>& code_text() const { return code ? code : error; }
};

struct SessionSummary {
  std::string id;
  std::string created_at;
  std::string last_used_at;
  std::string user_agent;
  std::string ip_address;
  bool current = false;
  std::optional<std::string> client_name;
};

struct TotpStatus {
  bool enabled = false;
  std::optional<std::string> created_at;
};

}  // namespace jorvanteli::api
