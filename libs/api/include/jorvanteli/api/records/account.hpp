/*
 * Declares the service's account records (the signed-in user, a granted session, a device-login
 * start, a grant refusal, a session listing and the two-factor status), together with the JSON
 * descriptions and readers that turn answer bodies into them. Each record has a json_record
 * overload taking a pointer to its type, so generic decoding picks the description from the
 * argument's type alone. read_session_grant decodes a whole body, while read_auth_user reads one
 * value from a reader mid-document.
 */
#pragma once
// Account and sign-in records of the service.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "jorvanteli/json/record.hpp"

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
  // Starts at 5, not 0, so a record that never had it set still holds a nonzero interval.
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

const json::Record<AuthUser>& json_record(const AuthUser*);
const json::Record<SessionGrant>& json_record(const SessionGrant*);
const json::Record<DeviceLoginStart>& json_record(const DeviceLoginStart*);
const json::Record<GrantError>& json_record(const GrantError*);
const json::Record<SessionSummary>& json_record(const SessionSummary*);
const json::Record<TotpStatus>& json_record(const TotpStatus*);

AuthUser read_auth_user(json::Reader& r);
// A whole answer body as one SessionGrant. Throws json::DecodeError.
SessionGrant read_session_grant(std::string_view body);
// The five members, always present.
json::Value auth_user_to_value(const AuthUser& user);

}  // namespace jorvanteli::api
