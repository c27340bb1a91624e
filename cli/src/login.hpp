#pragma once
// Sign-in by browser approval: the service hands out a link and a short code,
// the user approves it in a browser, and the client polls until the service
// answers with a session, which the profile's token source stores. One flow
// serves the command line (in the foreground) and the MCP server (as a
// background task, see login_task.hpp).
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "jorvanteli/json/value.hpp"
#include "session.hpp"

namespace jorvanteli::cli {

// The sign-in waits for the user.
struct PendingLogin {
  std::string verification_uri;
  std::optional<std::string> verification_uri_complete;
  std::string user_code;
  std::uint64_t expires_in = 0;  // seconds
  bool browser_opened = false;
};

// The sign-in succeeded.
struct LoggedIn {
  StoredUser user;  // id, email, name
  std::string api;
  std::string profile;
  std::optional<StoreBackend> token_store;
};

using LoginOutcome = std::variant<PendingLogin, LoggedIn>;

// The JSON value of an outcome (an object; its keys sort when written).
json::Value login_outcome_value(const LoginOutcome& outcome);
// The outcome as one compact JSON line with its keys in a fixed order:
// status first, then the members in the order of the structs above.
std::string login_outcome_line(const LoginOutcome& outcome);
// Writes login_outcome_line to standard output.
void print_login_outcome(const LoginOutcome& outcome);

// "jorvanteli-cli 0.1.7 on <host> (linux)".
std::string device_client_name();

// When the polls of one sign-in go out. Every duration saturates.
class PollSchedule {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = std::chrono::milliseconds;

  // `interval_s` below 1 counts as 1.
  PollSchedule(Clock::time_point start, std::uint64_t expires_in_s, std::uint64_t interval_s);

  // True at or past the deadline: no poll may go out. It is looked at after
  // each whole wait, so a sign-in ends on the first wake-up past it.
  bool expired(Clock::time_point now) const { return now >= deadline_; }

  // A poll goes out: the next wait is the interval again.
  void polled() { wait_ = interval_; }
  // slow_down: the service's interval (at least 1 s), else 5 s more.
  void slow_down(std::optional<std::uint64_t> interval_s);
  // Rate limited: this one wait is the longer of the interval and the
  // service's delay (30 s when it gave none).
  void rate_limited(std::optional<std::uint64_t> retry_after_ms);

  Duration interval() const { return interval_; }
  Duration wait() const { return wait_; }
  Clock::time_point deadline() const { return deadline_; }

 private:
  Clock::time_point deadline_;
  Duration interval_;
  Duration wait_;
};

// What the flow needs of the world; tests hand in their own.
struct LoginHooks {
  std::function<PollSchedule::Clock::time_point()> now;
  std::function<boost::asio::awaitable<void>(PollSchedule::Duration)> sleep;
  // Opens a link in the browser; false when it could not.
  std::function<bool(std::string_view)> open_url;
  std::function<std::string()> client_name;
};

// The monotonic clock, an asynchronous timer, the system's URL opener
// (http and https links only) and device_client_name.
LoginHooks default_login_hooks();

// The flow: loads the old session, starts the sign-in, hands the pending
// outcome to `on_pending` (once, before the first poll), polls under the
// profile lock until approval, then revokes the old session when it
// belongs to the same origin. Answers LoggedIn or throws AppError.
boost::asio::awaitable<LoginOutcome> device_login(const SessionContext& ctx, bool open_browser,
                                                  std::function<void(const LoginOutcome&)> on_pending,
                                                  const LoginHooks& hooks = default_login_hooks());

// The `login` command (ops::cli_device_login) with the given hooks: the
// flow with its texts on standard error, or with `json` its two compact
// lines on standard output.
boost::asio::awaitable<void> run_cli_login(const SessionContext& ctx, bool no_browser, bool json,
                                           const LoginHooks& hooks);

}  // namespace jorvanteli::cli
