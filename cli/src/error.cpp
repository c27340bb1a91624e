/*
 * Builds AppError values and turns them into what the front ends print. Each named constructor
 * sets the kind, fills that kind's message template and keeps the main payload in text_.
 * error_code, error_json and exit_status then read the kind. For an Api error they read the
 * carried api::ApiError's own kind instead, so the code, the HTTP status and the extra JSON fields
 * follow the service's classification.
 */
#include "error.hpp"

#include <fmt/format.h>

#include "jorvanteli/json/error.hpp"
#include "jorvanteli/json/value.hpp"
#include "jorvanteli/platform/unicode.hpp"

namespace jorvanteli::cli {

using ApiKind = api::ApiError::Kind;

// The message is the service error's display text, and text_ stays empty here, unlike the variants
// that carry a payload.
AppError::AppError(api::ApiError error) : kind_(Kind::Api), api_(std::move(error)) { message_ = api_->display(); }

AppError AppError::not_logged_in(std::string hint) {
  AppError e(Kind::NotLoggedIn);
  // The hint is appended after the command as given. An empty hint for the default profile leaves
  // the bare command, and " --profile work" yields "... run `jorvanteli login` --profile work".
  e.message_ = "not logged in: run `jorvanteli login`" + hint;
  e.text_ = std::move(hint);
  return e;
}

AppError AppError::session_expired() {
  AppError e(Kind::SessionExpired);
  e.message_ = "the session expired or was revoked: run `jorvanteli login` again";
  return e;
}

AppError AppError::profile_api_mismatch(std::string message) {
  AppError e(Kind::ProfileApiMismatch);
  // The message is copied into message_ before text_ takes it by move. Swapping the two lines
  // would leave message_ holding a moved-from string.
  e.message_ = message;
  e.text_ = std::move(message);
  return e;
}

AppError AppError::login_denied() {
  AppError e(Kind::LoginDenied);
  e.message_ = "the login request was denied in the browser";
  return e;
}

AppError AppError::login_expired() {
  AppError e(Kind::LoginExpired);
  e.message_ = "the login request expired before it was approved; run `jorvanteli login` again";
  return e;
}

AppError AppError::confirmation_required(std::string what) {
  AppError e(Kind::ConfirmationRequired);
  // For example, the what "delete macro" gives "delete macro needs confirmation: pass --yes (MCP:
  // ...)", while text_ keeps only "delete macro".
  e.message_ = what + " needs confirmation: pass --yes (MCP: \"confirm\": true)";
  e.text_ = std::move(what);
  return e;
}

AppError AppError::invalid_argument(std::string message) {
  AppError e(Kind::InvalidArgument);
  e.message_ = message;
  e.text_ = std::move(message);
  return e;
}

AppError AppError::not_found(std::string_view kind, std::string arg) {
  AppError e(Kind::NotFound);
  // Only the message quotes the reference through platform::quoted; text_ keeps it unquoted for
  // callers that match on it.
  e.message_ = fmt::format("no {} matches {}", kind, platform::quoted(arg));
  e.text_ = std::move(arg);
  return e;
}

AppError AppError::ambiguous(std::string_view kind, std::string arg, std::string candidates) {
  AppError e(Kind::Ambiguous);
  // The kind is pluralised by appending "s" ("macro" gives "macros"), and the candidates text is
  // inserted exactly as the caller built it.
  e.message_ = fmt::format("{} matches several {}s: {}; use the id", platform::quoted(arg), kind, candidates);
  e.text_ = std::move(arg);
  return e;
}

AppError AppError::stream(std::string message) {
  AppError e(Kind::Stream);
  e.message_ = "stream: " + message;
  e.text_ = std::move(message);
  return e;
}

AppError AppError::phone_not_running(std::string phone, std::string state) {
  AppError e(Kind::PhoneNotRunning);
  e.message_ = fmt::format("phone {} is not running (state {}); start or extend it before streaming", phone, state);
  e.text_ = std::move(phone);
  return e;
}

AppError AppError::phone_not_running_for_autoclicker(std::string phone, std::string state) {
  AppError e(Kind::PhoneNotRunningForAutoclicker);
  e.message_ = fmt::format(
      "phone {} is not running (state {}); start or extend it before turning the autoclicker on", phone, state);
  e.text_ = std::move(phone);
  return e;
}

AppError AppError::stream_timeout(std::uint64_t seconds) {
  AppError e(Kind::StreamTimeout);
  // The seconds appear only in the message ("... within 30 s" for 30), so text_ stays empty for
  // this kind.
  e.message_ = fmt::format("no picture arrived from the phone within {} s", seconds);
  return e;
}

AppError AppError::decode(std::string message) {
  AppError e(Kind::Decode);
  e.message_ = "decode: " + message;
  e.text_ = std::move(message);
  return e;
}

AppError AppError::token_store(std::string message) {
  AppError e(Kind::TokenStore);
  e.message_ = "token store: " + message;
  e.text_ = std::move(message);
  return e;
}

AppError AppError::coded(std::string_view code, std::string message) {
  AppError e(Kind::Coded);
  e.code_ = std::string(code);
  e.message_ = message;
  e.text_ = std::move(message);
  return e;
}

AppError AppError::graph_invalid(std::string message, std::vector<json::Value> issues) {
  AppError e(Kind::GraphInvalid);
  e.message_ = "the macro graph is invalid: " + message;
  e.text_ = std::move(message);
  // The issues are kept for error_json, which emits them as the "issues" array even when the list
  // is empty.
  e.issues_ = std::move(issues);
  return e;
}

AppError AppError::graph_variables_invalid(automation::VariablesError issue) {
  AppError e(Kind::GraphVariablesInvalid);
  e.message_ = issue.message;
  e.text_ = issue.message;
  // The issue's message serves as both message and text, and the whole issue is kept so error_json
  // can build its "detail" from it.
  e.variable_issue_ = std::move(issue);
  return e;
}

AppError AppError::source_hidden(std::string macro) {
  AppError e(Kind::SourceHidden);
  e.message_ = fmt::format("the graph of {} is private: it runs, but its source cannot be opened", macro);
  e.text_ = std::move(macro);
  return e;
}

AppError AppError::io(std::string context, std::error_code error) {
  // Delegates to the string overload using the OS message, then records the error_code. The string
  // overload leaves io_code_ default-constructed, and that is how callers tell the two apart.
  AppError e = io(std::move(context), error.message());
  e.io_code_ = error;
  return e;
}

AppError AppError::io(std::string context, std::string description) {
  AppError e(Kind::Io);
  e.message_ = context + ": " + description;
  e.text_ = std::move(context);
  return e;
}

// The first switch covers every AppError kind except Api, which breaks out to the second switch.
// Both phone-not-running kinds share "phone_not_running". Coded returns a view into e's own code_,
// so that view lives only as long as e.
std::string_view error_code(const AppError& e) noexcept {
  using K = AppError::Kind;
  switch (e.kind()) {
    case K::NotLoggedIn: return "not_logged_in";
    case K::SessionExpired: return "session_expired";
    case K::ProfileApiMismatch: return "profile_api_mismatch";
    case K::LoginDenied: return "login_denied";
    case K::LoginExpired: return "login_expired";
    case K::ConfirmationRequired: return "confirmation_required";
    case K::InvalidArgument: return "invalid_argument";
    case K::NotFound: return "not_found";
    case K::Ambiguous: return "ambiguous";
    case K::Stream: return "stream_failed";
    case K::PhoneNotRunning:
    case K::PhoneNotRunningForAutoclicker: return "phone_not_running";
    case K::StreamTimeout: return "stream_timeout";
    case K::Decode: return "decode_failed";
    case K::TokenStore: return "token_store_failed";
    case K::Coded: return e.code_;
    case K::GraphInvalid: return "graph_invalid";
    case K::GraphVariablesInvalid: return "graph_variables_invalid";
    case K::SourceHidden: return "source_hidden";
    case K::Io: return "io_error";
    case K::Api: break;
  }
  // Only Api reaches this line, and the Api constructor is the one that fills api_, so the
  // dereference has a value.
  const api::ApiError& a = *e.api_error();
  switch (a.kind()) {
    case ApiKind::Unauthorized: return "unauthorized";
    case ApiKind::Forbidden: return "forbidden";
    case ApiKind::NotFound: return "not_found";
    case ApiKind::RateLimited:
    case ApiKind::RegistrationLimited: return "rate_limited";
    case ApiKind::ValidationFailed:
    case ApiKind::IncorrectCode:
    case ApiKind::CodeExpired: return "invalid_request";
    case ApiKind::Conflict: return "conflict";
    case ApiKind::Refused:
    case ApiKind::ProofOfWorkRefused: return a.code();
    case ApiKind::InsufficientCredits: return "insufficient_credits";
    case ApiKind::ClusterFull: return "cluster_full";
    case ApiKind::ClusterUnavailable: return "cluster_unavailable";
    case ApiKind::FreshConfirmationRequired: return "fresh_confirmation_required";
    case ApiKind::EmailCodesUnavailable: return "unavailable";
    case ApiKind::ReauthenticationRequired: return "reauthentication_required";
    case ApiKind::ReauthenticationUnavailable: return "reauthentication_unavailable";
    case ApiKind::ReauthenticationRejected: return "wrong_password";
    case ApiKind::UpgradeRequired: return "upgrade_required";
    // A plain status error is "unavailable" only for 503; any other status, for example 500 or
    // 502, reads "server_error".
    case ApiKind::Status: return a.http_status() == 503 ? "unavailable" : "server_error";
    case ApiKind::Network: return "network";
    case ApiKind::Decode: return "bad_response";
  }
  // Reached only by an ApiKind value outside the listed enumerators.
  return "server_error";
}

namespace {

// The HTTP status the error body reports for a service error, if any.
std::optional<std::uint64_t> api_status(const api::ApiError& a) {
  // Kinds with a fixed meaning map to a fixed status; for example, every reauthentication-required
  // or forbidden error reports 403. Refused and Status report the status the service actually
  // sent. Network and Decode give none, so error_json omits "status" for them.
  switch (a.kind()) {
    case ApiKind::Unauthorized: return 401;
    case ApiKind::Forbidden:
    case ApiKind::ReauthenticationRequired:
    case ApiKind::ReauthenticationUnavailable: return 403;
    case ApiKind::NotFound: return 404;
    case ApiKind::InsufficientCredits: return 402;
    case ApiKind::Conflict:
    case ApiKind::ClusterFull:
    case ApiKind::ClusterUnavailable:
    case ApiKind::FreshConfirmationRequired: return 409;
    case ApiKind::EmailCodesUnavailable: return 503;
    case ApiKind::UpgradeRequired: return 426;
    case ApiKind::ValidationFailed:
    case ApiKind::IncorrectCode:
    case ApiKind::CodeExpired:
    case ApiKind::ReauthenticationRejected:
    case ApiKind::ProofOfWorkRefused: return 400;
    case ApiKind::RateLimited:
    case ApiKind::RegistrationLimited: return 429;
    case ApiKind::Refused:
    case ApiKind::Status: return a.http_status();
    case ApiKind::Network:
    case ApiKind::Decode: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

json::Value error_json(const AppError& e) {
  json::Object inner;
  inner.emplace("code", std::string(error_code(e)));
  inner.emplace("message", e.message());
  using K = AppError::Kind;
  // variable_issue() is dereferenced without a check because graph_variables_invalid is the only
  // constructor of this kind and it always sets the issue.
  if (e.kind() == K::GraphVariablesInvalid) {
    json::Value detail = e.variable_issue()->to_json();
    detail.insert("code", json::Value("graph_variables_invalid"));
    detail.insert("error", json::Value("graph_variables_invalid"));
    inner.emplace("detail", std::move(detail));
  } else if (e.kind() == K::GraphInvalid) {
    inner.emplace("issues", json::Array(e.issues()));
  } else if (const api::ApiError* a = e.api_error()) {
    // The detail branches are exclusive: a graph kind never carries an Api error, and the status
    // is added before any kind-specific field.
    if (auto status = api_status(*a)) inner.emplace("status", *status);
    switch (a->kind()) {
      case ApiKind::RateLimited:
      case ApiKind::RegistrationLimited:
        // The field appears only when the service supplied a retry delay.
        if (a->retry_after_ms()) inner.emplace("retry_after_ms", *a->retry_after_ms());
        break;
      case ApiKind::InsufficientCredits:
        inner.emplace("required", a->required());
        inner.emplace("balance", a->balance());
        break;
      case ApiKind::Refused:
        // The service's error body, when it is JSON.
        try {
          // A DecodeError is swallowed, so a body that is not JSON simply leaves "detail" out
          // while code, message and status remain.
          inner.emplace("detail", json::parse(a->body()));
        } catch (const json::DecodeError&) {
        }
        break;
      case ApiKind::ClusterUnavailable:
        // The reason is always written, but the snapshot time only when the service gave one.
        inner.emplace("reason", a->reason());
        if (a->snapshot_taken_at()) inner.emplace("snapshot_taken_at", *a->snapshot_taken_at());
        break;
      default: break;
    }
  }
  json::Object body;
  body.emplace("error", std::move(inner));
  return json::Value(std::move(body));
}

// Only the error kind decides the status. For example, an Api Forbidden error exits 3 and an Api
// RateLimited error exits 1. ReauthenticationRequired also exits 1 even though error_json reports
// it as status 403.
std::uint32_t exit_status(const AppError& e) noexcept {
  switch (e.kind()) {
    case AppError::Kind::NotLoggedIn:
    case AppError::Kind::SessionExpired: return 3;
    case AppError::Kind::ConfirmationRequired: return 4;
    case AppError::Kind::Api: {
      ApiKind k = e.api_error()->kind();
      return k == ApiKind::Unauthorized || k == ApiKind::Forbidden ? 3 : 1;
    }
    default: return 1;
  }
}

}  // namespace jorvanteli::cli
