#pragma once
// AppError: the program's one error value. Every failure reaches the front
// ends as one of these; each has a stable snake_case code, a one-line
// message (its what()), a JSON error body and an exit status.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "jorvanteli/api/error.hpp"
#include "jorvanteli/automation/vars.hpp"
#include "jorvanteli/json/value.hpp"

namespace jorvanteli::cli {

class AppError : public std::exception {
 public:
  enum class Kind {
    NotLoggedIn,
    SessionExpired,
    ProfileApiMismatch,
    LoginDenied,
    LoginExpired,
    ConfirmationRequired,
    InvalidArgument,
    NotFound,
    Ambiguous,
    Api,
    Stream,
    PhoneNotRunning,
    PhoneNotRunningForAutoclicker,
    StreamTimeout,
    Decode,
    TokenStore,
    Coded,
    GraphInvalid,
    GraphVariablesInvalid,
    SourceHidden,
    Io,
  };

  // A failed service call, kept whole.
  AppError(api::ApiError error);  // NOLINT: every ApiError is an AppError

  // `hint`: empty for the profile "default", else " --profile {name}".
  static AppError not_logged_in(std::string hint);
  static AppError session_expired();
  static AppError profile_api_mismatch(std::string message);
  static AppError login_denied();
  static AppError login_expired();
  // `what`: the destructive action in the caller's words.
  static AppError confirmation_required(std::string what);
  static AppError invalid_argument(std::string message);
  // `kind`: "phone", "macro" or "macro binding"; `arg`: the reference.
  static AppError not_found(std::string_view kind, std::string arg);
  static AppError ambiguous(std::string_view kind, std::string arg, std::string candidates);
  static AppError stream(std::string message);
  static AppError phone_not_running(std::string phone, std::string state);
  static AppError phone_not_running_for_autoclicker(std::string phone, std::string state);
  static AppError stream_timeout(std::uint64_t seconds);
  static AppError decode(std::string message);
  static AppError token_store(std::string message);
  // A failure with a code of the raiser's choice (update_failed, ...).
  static AppError coded(std::string_view code, std::string message);
  // `issues`: the findings as JSON objects (may be empty).
  static AppError graph_invalid(std::string message, std::vector<json::Value> issues);
  // The first finding of the graph-variable and binding check.
  static AppError graph_variables_invalid(automation::VariablesError issue);
  static AppError source_hidden(std::string macro);
  // `context`: a short lower-case phrase ("read stdin").
  static AppError io(std::string context, std::error_code error);
  static AppError io(std::string context, std::string description);

  Kind kind() const noexcept { return kind_; }
  // The carried service error (Api only), else nullptr.
  const api::ApiError* api_error() const noexcept { return api_ ? &*api_ : nullptr; }
  // The main text payload: the hint, message, what, reference, macro,
  // phone, context or code of the variant.
  const std::string& text() const noexcept { return text_; }
  const std::vector<json::Value>& issues() const noexcept { return issues_; }
  const std::optional<automation::VariablesError>& variable_issue() const noexcept { return variable_issue_; }
  // The operating system's error of an Io error made from one; empty otherwise.
  const std::error_code& io_code() const noexcept { return io_code_; }

  // The message (the variant's template filled).
  const std::string& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  explicit AppError(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::string text_;
  std::string code_;  // Coded
  std::optional<api::ApiError> api_;
  std::vector<json::Value> issues_;
  std::optional<automation::VariablesError> variable_issue_;
  std::error_code io_code_;
  std::string message_;

  friend std::string_view error_code(const AppError& e) noexcept;
};

// The stable code: "not_logged_in", "rate_limited", a refusal's own code, ...
std::string_view error_code(const AppError& e) noexcept;
// The one-line message.
inline const std::string& error_message_display(const AppError& e) noexcept { return e.message(); }
// The error body {"error": {"code", "message", and the details of the kind}}.
json::Value error_json(const AppError& e);
// 3 when not signed in, the session expired or the service refused the
// token (unauthorized, forbidden); 4 when confirmation is required; else 1.
std::uint32_t exit_status(const AppError& e) noexcept;

}  // namespace jorvanteli::cli
