/*
 * Builds ApiError values and their display text. Every constructor path runs render, which fills
 * display_ from the kind, the message and, for some kinds, extra fields. Factories that set a
 * field render reads (code, status, required or balance) call render again after setting it,
 * because the constructor rendered before the field was set. kind_name gives each kind's fixed
 * name and "Unknown" for a value outside the enum.
 */
#include "jorvanteli/api/error.hpp"

#include <fmt/format.h>

namespace jorvanteli::api {

// Rendering here gives every error its display text even when no further field is set.
ApiError::ApiError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) { render(); }

ApiError ApiError::rate_limited(std::string message, std::optional<std::uint64_t> retry_after_ms) {
  ApiError e(Kind::RateLimited, std::move(message));
  // The retry delay is not part of the display text, so no second render is needed;
  // validation_failed works the same way with max_count.
  e.retry_after_ms_ = retry_after_ms;
  return e;
}

ApiError ApiError::registration_limited(std::string message, std::optional<std::uint64_t> retry_after_ms) {
  ApiError e(Kind::RegistrationLimited, std::move(message));
  e.retry_after_ms_ = retry_after_ms;
  return e;
}

ApiError ApiError::validation_failed(std::string message, std::optional<std::uint64_t> max_count) {
  ApiError e(Kind::ValidationFailed, std::move(message));
  e.max_count_ = max_count;
  return e;
}

ApiError ApiError::refused(std::uint16_t status, std::string code, std::string message, std::string body) {
  ApiError e(Kind::Refused, std::move(message));
  e.status_ = status;
  e.code_ = std::move(code);
  e.body_ = std::move(body);
  // Rendered again because the text includes code_, which was not yet set when the constructor
  // rendered.
  e.render();
  return e;
}

ApiError ApiError::insufficient_credits(std::int64_t required, std::int64_t balance, std::string message) {
  ApiError e(Kind::InsufficientCredits, std::move(message));
  e.required_ = required;
  e.balance_ = balance;
  // For example, required 50, balance 10 and message "top up" read "insufficient credits: top up
  // (required 50, balance 10)".
  e.render();
  return e;
}

ApiError ApiError::cluster_unavailable(std::string message, std::string reason,
                                       std::optional<std::string> snapshot_taken_at) {
  ApiError e(Kind::ClusterUnavailable, std::move(message));
  // Neither the reason nor the snapshot time enters the display text, so no second render is
  // needed.
  e.reason_ = std::move(reason);
  e.snapshot_taken_at_ = std::move(snapshot_taken_at);
  return e;
}

ApiError ApiError::proof_of_work_refused(std::string code, std::string message, std::optional<std::int64_t> server_time,
                                         std::optional<std::int64_t> skew_secs) {
  ApiError e(Kind::ProofOfWorkRefused, std::move(message));
  e.code_ = std::move(code);
  e.server_time_ = server_time;
  e.skew_secs_ = skew_secs;
  // The display text uses code_; the server time and skew are stored but not shown.
  e.render();
  return e;
}

ApiError ApiError::status(std::uint16_t status, std::string message) {
  ApiError e(Kind::Status, std::move(message));
  e.status_ = status;
  // For example, status 502 with "bad gateway" reads "api 502: bad gateway".
  e.render();
  return e;
}

ApiError ApiError::network(std::string message) { return ApiError(Kind::Network, std::move(message)); }

ApiError ApiError::decode(std::string message) { return ApiError(Kind::Decode, std::move(message)); }

void ApiError::render() {
  const std::string& m = message_;
  switch (kind_) {
    case Kind::Unauthorized: display_ = "unauthorized: " + m; return;
    case Kind::Forbidden: display_ = "forbidden: " + m; return;
    case Kind::NotFound: display_ = "not found: " + m; return;
    case Kind::RateLimited: display_ = "rate limited: " + m; return;
    case Kind::RegistrationLimited: display_ = "registration limited: " + m; return;
    case Kind::ValidationFailed: display_ = "validation failed: " + m; return;
    case Kind::Conflict: display_ = "conflict: " + m; return;
    case Kind::Refused: display_ = fmt::format("refused ({}): {}", code_, m); return;
    case Kind::InsufficientCredits:
      display_ = fmt::format("insufficient credits: {} (required {}, balance {})", m, required_, balance_);
      return;
    case Kind::ClusterFull: display_ = "cluster full: " + m; return;
    case Kind::ClusterUnavailable: display_ = "cluster unavailable: " + m; return;
    case Kind::FreshConfirmationRequired: display_ = "fresh confirmation required: " + m; return;
    case Kind::EmailCodesUnavailable: display_ = "email sign-in codes unavailable: " + m; return;
    case Kind::IncorrectCode: display_ = "incorrect code: " + m; return;
    case Kind::CodeExpired: display_ = "code entry expired: " + m; return;
    case Kind::ReauthenticationRequired: display_ = "reauthentication required: " + m; return;
    case Kind::ReauthenticationUnavailable: display_ = "reauthentication unavailable: " + m; return;
    case Kind::ReauthenticationRejected: display_ = "reauthentication rejected: " + m; return;
    case Kind::ProofOfWorkRefused: display_ = fmt::format("proof of work refused ({}): {}", code_, m); return;
    // For this kind the message stands for the minimum version, so "2.4" reads "client upgrade
    // required (min 2.4)".
    case Kind::UpgradeRequired: display_ = fmt::format("client upgrade required (min {})", m); return;
    case Kind::Status: display_ = fmt::format("api {}: {}", status_, m); return;
    case Kind::Network: display_ = "network: " + m; return;
    case Kind::Decode: display_ = "decode: " + m; return;
  }
}

std::string_view kind_name(ApiError::Kind kind) noexcept {
  using K = ApiError::Kind;
  switch (kind) {
    case K::Unauthorized: return "Unauthorized";
    case K::Forbidden: return "Forbidden";
    case K::NotFound: return "NotFound";
    case K::RateLimited: return "RateLimited";
    case K::RegistrationLimited: return "RegistrationLimited";
    case K::ValidationFailed: return "ValidationFailed";
    case K::Conflict: return "Conflict";
    case K::Refused: return "Refused";
    case K::InsufficientCredits: return "InsufficientCredits";
    case K::ClusterFull: return "ClusterFull";
    case K::ClusterUnavailable: return "ClusterUnavailable";
    case K::FreshConfirmationRequired: return "FreshConfirmationRequired";
    case K::EmailCodesUnavailable: return "EmailCodesUnavailable";
    case K::IncorrectCode: return "IncorrectCode";
    case K::CodeExpired: return "CodeExpired";
    case K::ReauthenticationRequired: return "ReauthenticationRequired";
    case K::ReauthenticationUnavailable: return "ReauthenticationUnavailable";
    case K::ReauthenticationRejected: return "ReauthenticationRejected";
    case K::ProofOfWorkRefused: return "ProofOfWorkRefused";
    case K::UpgradeRequired: return "UpgradeRequired";
    case K::Status: return "Status";
    case K::Network: return "Network";
    case K::Decode: return "Decode";
  }
  // Reached only for a value outside the named kinds.
  return "Unknown";
}

}  // namespace jorvanteli::api
