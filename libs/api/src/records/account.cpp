/*
 * Maps the account and sign-in JSON objects onto their structs. Each json_record overload pairs
 * member pointers with JSON keys, split between json::required and json::field. The read and
 * to_value helpers at the end go through json::read, json::decode_hiding_text and json::to_value.
 * The pointer parameter is unnamed and serves only to pick the overload by type, as
 * phone_plan_word does with a null pointer.
 */
#include "jorvanteli/api/records/account.hpp"

namespace jorvanteli::api {

const json::Record<AuthUser>& json_record(const AuthUser*) {
  // A function-local static, built once on first call with thread-safe initialization and then
  // shared by every caller.
  static const json::Record<AuthUser> r("AuthUser", {
      json::required<&AuthUser::id>("id"),
      json::field<&AuthUser::name>("name"),
      json::field<&AuthUser::email>("email"),
      json::field<&AuthUser::credit_balance>("credit_balance"),
      json::field<&AuthUser::email_2fa_enabled>("email_2fa_enabled"),
  });
  return r;
}

const json::Record<SessionGrant>& json_record(const SessionGrant*) {
  // Of its keys, only token_type and expires_in use json::field; the other three use
  // json::required.
  static const json::Record<SessionGrant> r("SessionGrant", {
      json::required<&SessionGrant::user>("user"),
      json::required<&SessionGrant::access_token>("access_token"),
      json::required<&SessionGrant::refresh_token>("refresh_token"),
      json::field<&SessionGrant::token_type>("token_type"),
      json::field<&SessionGrant::expires_in>("expires_in"),
  });
  return r;
}

const json::Record<DeviceLoginStart>& json_record(const DeviceLoginStart*) {
  // verification_uri_complete and interval use json::field, unlike the other four keys.
  static const json::Record<DeviceLoginStart> r("DeviceLoginStart", {
      json::required<&DeviceLoginStart::device_code>("device_code"),
      json::required<&DeviceLoginStart::user_code>("user_code"),
      json::required<&DeviceLoginStart::verification_uri>("verification_uri"),
      json::field<&DeviceLoginStart::verification_uri_complete>("verification_uri_complete"),
      json::required<&DeviceLoginStart::expires_in>("expires_in"),
      json::field<&DeviceLoginStart::interval>("interval"),
  });
  return r;
}

const json::Record<GrantError>& json_record(const GrantError*) {
  // Every key here uses json::field; none is json::required.
  static const json::Record<GrantError> r("GrantError", {
      json::field<&GrantError::code>("code"),
      json::field<&GrantError::error>("error"),
      json::field<&GrantError::interval>("interval"),
  });
  return r;
}

const json::Record<SessionSummary>& json_record(const SessionSummary*) {
  // Only id is json::required.
  static const json::Record<SessionSummary> r("SessionSummary", {
      json::required<&SessionSummary::id>("id"),
      json::field<&SessionSummary::created_at>("created_at"),
      json::field<&SessionSummary::last_used_at>("last_used_at"),
      json::field<&SessionSummary::user_agent>("user_agent"),
      json::field<&SessionSummary::ip_address>("ip_address"),
      json::field<&SessionSummary::current>("current"),
      json::field<&SessionSummary::client_name>("client_name"),
  });
  return r;
}

const json::Record<TotpStatus>& json_record(const TotpStatus*) {
  static const json::Record<TotpStatus> r("TotpStatus", {
      json::field<&TotpStatus::enabled>("enabled"),
      json::field<&TotpStatus::created_at>("created_at"),
  });
  return r;
}

// Unlike read_session_grant, which decodes a whole body, this reads from a json::Reader the caller
// already holds.
AuthUser read_auth_user(json::Reader& r) { return json::read<AuthUser>(r); }

// Its strings are tokens: a decoding error must not quote them.
SessionGrant read_session_grant(std::string_view body) { return json::decode_hiding_text<SessionGrant>(body); }

// The write-side counterpart of read_auth_user.
json::Value auth_user_to_value(const AuthUser& user) { return json::to_value(user); }

}  // namespace jorvanteli::api
