/*
 * Runs the sign-in by device approval. device_login asks the service for a link and a code,
 * reports them once through on_pending, then alternately sleeps and polls under the profile lock
 * on a PollSchedule until the service approves, denies or expires the request. The clock, the
 * sleep, the browser opener and the client name all come from LoginHooks. After approval the flow
 * raises any recorded token-store error and revokes the old session of the same API. An outcome
 * becomes a JSON value or a fixed-order JSON line, and run_cli_login prints either those lines or
 * plain text.
 */
#include "login.hpp"
#include "jorvanteli/json/utf8.hpp"

#include <algorithm>
#include <limits>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "cli.hpp"
#include "error.hpp"
#include "grammar/value.hpp"
#include "jorvanteli/api/client.hpp"
#include "jorvanteli/api/endpoints/auth.hpp"
#include "jorvanteli/api/error.hpp"
#include "jorvanteli/json/writer.hpp"
#include "jorvanteli/platform/console.hpp"
#include "jorvanteli/platform/control_escape.hpp"
#include "jorvanteli/platform/log.hpp"
#include "jorvanteli/platform/stop_signals.hpp"
#include "jorvanteli/platform/system.hpp"
#include "jorvanteli/platform/url_opener.hpp"
#include "ops/args/operations.hpp"
#include "output.hpp"
#include "runtime.hpp"

namespace jorvanteli::cli {

namespace {

constexpr std::string_view kLog = "jorvanteli_cli::session";

using Duration = PollSchedule::Duration;

// Longer than any sign-in lives; keeps time points far from overflow.
constexpr Duration kLongest = std::chrono::hours(24 * 365 * 10);

// Caps every delay at kLongest so that adding it to a steady_clock time point stays far from
// overflow; e.g. a retry delay of 2^64-1 ms becomes ten years.
Duration clamp_ms(std::uint64_t ms) {
  return ms >= std::uint64_t(kLongest.count()) ? kLongest : Duration(ms);
}

// Compares before multiplying, so s * 1000 cannot wrap.
Duration seconds(std::uint64_t s) {
  return s >= std::uint64_t(kLongest.count()) / 1000 ? kLongest : Duration(s * 1000);
}

// A zero interval becomes 1000 ms, so the loop never polls without waiting.
Duration at_least_a_second(Duration d) { return std::max(d, Duration(1000)); }

const std::string& link_of(const PendingLogin& p) {
  // The complete link whenever the service sent one, even an empty one.
  return p.verification_uri_complete ? *p.verification_uri_complete : p.verification_uri;
}

// Takes the profile lock for one poll; a failure is a network failure of
// that poll, retried like one, unless waiting cannot mend it (a folder the
// user may not write): that one ends the sign-in, since the approval could
// never be kept.
boost::asio::awaitable<ProfileLock> lock_for_poll(const SessionStore& store) {
  // Runs the blocking lock call through spawn_blocking; the store is captured by value, so the job
  // does not hold the caller's reference.
  std::function<ProfileLock()> job = [store] { return profile_lock(store); };
  std::optional<ProfileLock> lock;
  std::optional<std::string> failure;
  try {
    ProfileLock held = co_await spawn_blocking(std::move(job));
    lock.emplace(std::move(held));
  } catch (const AppError& e) {
    // A lasting lock failure propagates unchanged and ends the sign-in; any other becomes a
    // network ApiError below, which the poll loop retries.
    if (lock_failure_lasts(e)) throw;
    failure = e.message();
  } catch (const std::exception& e) {
    failure = fmt::format("lock task: {}", e.what());
  }
  // Reached with failure set only when no lock was taken, so the dereference of lock below always
  // finds a value.
  if (failure) throw api::ApiError::network(std::move(*failure));
  co_return std::move(*lock);
}

}  // namespace

// ---- outcomes ------------------------------------------------------------------

json::Value login_outcome_value(const LoginOutcome& outcome) {
  // The pending object keeps verification_uri_complete as null when the service sent none.
  if (const auto* p = std::get_if<PendingLogin>(&outcome)) {
    return json::Value::object({
        {"status", "authorization_pending"},
        {"verification_uri", p->verification_uri},
        {"verification_uri_complete", json::Value(p->verification_uri_complete)},
        {"user_code", p->user_code},
        {"expires_in", p->expires_in},
        {"browser_opened", p->browser_opened},
    });
  }
  const auto& l = std::get<LoggedIn>(outcome);
  return json::Value::object({
      {"status", "logged_in"},
      {"user", json::Value::object({{"id", l.user.id}, {"email", l.user.email}, {"name", l.user.name}})},
      {"api", l.api},
      {"profile", l.profile},
      {"token_store", l.token_store ? json::Value(backend_word(*l.token_store)) : json::Value()},
  });
}

// Written member by member with json::Writer, so the keys keep this fixed order instead of the
// sorted order of json::Value.
std::string login_outcome_line(const LoginOutcome& outcome) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  if (const auto* p = std::get_if<PendingLogin>(&outcome)) {
    w.member("status", "authorization_pending").member("verification_uri", p->verification_uri);
    // The key is always written: null when the service sent no complete link.
    w.key("verification_uri_complete");
    if (p->verification_uri_complete) {
      w.value(*p->verification_uri_complete);
    } else {
      w.null();
    }
    w.member("user_code", p->user_code).member("expires_in", p->expires_in).member("browser_opened", p->browser_opened);
  } else {
    const auto& l = std::get<LoggedIn>(outcome);
    w.member("status", "logged_in").key("user");
    w.begin_object().member("id", l.user.id).member("email", l.user.email).member("name", l.user.name).end_object();
    w.member("api", l.api).member("profile", l.profile).key("token_store");
    if (l.token_store) {
      w.value(backend_word(*l.token_store));
    } else {
      w.null();
    }
  }
  w.end_object();
  return out;
}

void print_login_outcome(const LoginOutcome& outcome) { print_line(login_outcome_line(outcome)); }

std::string device_client_name() {
  // A missing or empty host name becomes "unknown host"; any other is converted with utf8_lossy
  // before it goes into the name.
  const auto host = platform::host_name();
  return fmt::format("jorvanteli-cli {} on {} (linux)", kProgramVersion,
                     host && !host->empty() ? json::utf8_lossy(*host) : std::string("unknown host"));
}

// ---- the poll schedule -----------------------------------------------------------

PollSchedule::PollSchedule(Clock::time_point start, std::uint64_t expires_in_s, std::uint64_t interval_s)
    : deadline_(start + seconds(expires_in_s)),
      interval_(at_least_a_second(seconds(interval_s))),
      wait_(interval_) {}

void PollSchedule::slow_down(std::optional<std::uint64_t> interval_s) {
  // With the service's interval the new interval is that many seconds, at least one; without it
  // the interval grows by 5000 ms, capped at kLongest. E.g. 5 s and no value gives 10 s.
  interval_ = interval_s ? at_least_a_second(seconds(*interval_s)) : std::min(interval_ + Duration(5000), kLongest);
  wait_ = interval_;
}

void PollSchedule::rate_limited(std::optional<std::uint64_t> retry_after_ms) {
  // Only wait_ changes, so polled() restores the plain interval after the next poll; e.g. interval
  // 5000 ms with retry_after 2000 gives 5000 ms, and no retry_after gives 30000 ms.
  wait_ = std::max(interval_, clamp_ms(retry_after_ms.value_or(30'000)));
}

// ---- the flow --------------------------------------------------------------------

LoginHooks default_login_hooks() {
  LoginHooks hooks;
  hooks.now = [] { return PollSchedule::Clock::now(); };
  // Waits on a steady_timer of the current coroutine's executor, so other work on that executor
  // goes on during the wait.
  hooks.sleep = [](Duration d) -> boost::asio::awaitable<void> {
    const auto executor = co_await boost::asio::this_coro::executor;
    boost::asio::steady_timer timer(executor, d);
    co_await timer.async_wait(boost::asio::use_awaitable);
  };
  hooks.open_url = [](std::string_view url) { return platform::open_url(url); };
  hooks.client_name = [] { return device_client_name(); };
  return hooks;
}

boost::asio::awaitable<LoginOutcome> device_login(const SessionContext& ctx, bool open_browser,
                                                  std::function<void(const LoginOutcome&)> on_pending,
                                                  const LoginHooks& hooks) {
  SessionTokens& tokens = *ctx.tokens;
  // Read before the sign-in starts because the approving poll stores the new session; it is needed
  // at the end to revoke the old one.
  const std::optional<LoadedSession> old = session_load(tokens.store());
  // A lock that can never be taken ends the sign-in before a link is shown.
  try {
    profile_lock_prepare(tokens.store());
  } catch (const AppError& e) {
    // Other lock failures are let through here and are met again, and retried, at each poll.
    if (lock_failure_lasts(e)) throw;
  }

  std::string client_name = hooks.client_name();
  api::DeviceLoginStart start;
  try {
    // A failed start request is not retried: it ends the flow as an AppError.
    start = co_await api::start_device_login(ctx.client, std::move(client_name));
  } catch (const api::ApiError& e) {
    throw AppError(e);
  }

  PendingLogin pending{start.verification_uri, start.verification_uri_complete, start.user_code, start.expires_in,
                       false};
  // Only http and https links are handed to the opener; others are shown.
  pending.browser_opened = open_browser && hooks.open_url(link_of(pending));
  on_pending(LoginOutcome(pending));

  // The deadline counts from after the pending report, on the hook clock.
  PollSchedule schedule(hooks.now(), start.expires_in, start.interval);
  api::AuthUser user;
  for (;;) {
    // Each poll, the first included, comes after a full wait, so the first poll goes out one
    // interval after the start.
    co_await hooks.sleep(schedule.wait());
    // Checked after waking and before polling, so no poll goes out at or past the deadline.
    if (schedule.expired(hooks.now())) throw AppError::login_expired();
    // Resets the wait, undoing a longer rate-limit wait from the previous round.
    schedule.polled();

    std::optional<api::DevicePoll> poll;
    std::optional<api::ApiError> failure;
    try {
      ProfileLock lock = co_await lock_for_poll(tokens.store());
      {
        // A poll may bring the grant: a stop signal waits until it is stored.
        platform::StopDeferral keep_the_grant;
        try {
          poll = co_await api::poll_device_token(ctx.client, start.device_code);
        } catch (const api::ApiError& e) {
          failure = e;
        }
      }
      // Releases the lock before the next sleep, so the lock is held only for one poll.
      profile_unlock(lock);
    } catch (const api::ApiError& e) {
      failure = e;  // the lock could not be taken
    }

    if (failure) {
      // A rate limit lengthens the next wait; status and network failures retry with the current
      // wait; any other kind ends the sign-in.
      switch (failure->kind()) {
        case api::ApiError::Kind::RateLimited:
          schedule.rate_limited(failure->retry_after_ms());
          continue;
        case api::ApiError::Kind::Status:
        case api::ApiError::Kind::Network:
          log::write(log::Level::Debug, kLog, "device login poll failed; retrying", {{"error", failure->display()}});
          continue;
        default:
          throw AppError(std::move(*failure));
      }
    }

    using K = api::DevicePoll::Kind;
    // poll holds a value here, since no failure was recorded.
    switch (poll->kind) {
      case K::Approved:
        user = std::move(poll->user);
        break;
      case K::Pending:
        continue;
      case K::SlowDown:
        schedule.slow_down(poll->interval);
        continue;
      case K::Denied:
        throw AppError::login_denied();
      case K::Expired:
      case K::InvalidGrant:
        throw AppError::login_expired();
    }
    // Reached only on Approved; every other case continues the loop or throws.
    break;
  }

  // The new session was stored by the approving poll, or recorded why not.
  if (auto message = tokens.take_persist_error()) throw AppError::token_store(std::move(*message));
  // Revokes only a session of the same API as this sign-in; a session of another API is left as it
  // is.
  if (old && old->session.api == ctx.api) co_await revoke_session(ctx.api, old->session);

  co_return LoginOutcome(LoggedIn{StoredUser{std::move(user.id), std::move(user.email), std::move(user.name)},
                                  ctx.api, ctx.profile, tokens.backend()});
}

boost::asio::awaitable<void> run_cli_login(const SessionContext& ctx, bool no_browser, bool json,
                                           const LoginHooks& hooks) {
  // Called once while pending: with json it prints the pending line on standard output; otherwise
  // the link and code go to standard error with control characters escaped, leaving standard
  // output for the result.
  auto on_pending = [json](const LoginOutcome& outcome) {
    if (json) {
      print_login_outcome(outcome);
      return;
    }
    const auto& p = std::get<PendingLogin>(outcome);
    platform::write_stderr(fmt::format("{}\n  {}\nCheck that the page shows the code {}. Waiting\u2026\n",
                                       p.browser_opened ? "Approve this sign-in in the browser that just opened:"
                                                        : "Open this link and approve the sign-in:",
                                       platform::escape_controls(link_of(p)),
                                       platform::escape_controls(p.user_code)));
  };
  const LoginOutcome outcome = co_await device_login(ctx, !no_browser, on_pending, hooks);
  if (json) {
    print_login_outcome(outcome);
  } else {
    // The outcome is always LoggedIn here, since device_login either answers that or throws.
    const auto& l = std::get<LoggedIn>(outcome);
    print_line(fmt::format("Signed in as {} <{}> (profile {}).", platform::escape_controls(l.user.name),
                           platform::escape_controls(l.user.email), l.profile));
  }
}

namespace ops {

Awaitable<void> cli_device_login(const SessionContext& ctx, bool no_browser, bool json) {
  co_await run_cli_login(ctx, no_browser, json, default_login_hooks());
}

}  // namespace ops

}  // namespace jorvanteli::cli
