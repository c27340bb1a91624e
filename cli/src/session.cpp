/*
 * Keeps the profile's signed-in session for the API client and builds what each command runs with.
 * SessionTokens holds the session in use under state_mutex_, with where it was stored and the last
 * save failure under their own mutexes. The client reads tokens through current, saves rotations
 * through store_rotated, and on a refresh calls lock_and_reload, which takes the cross-process
 * profile lock and re-reads the store. session_context builds the store, origin and client without
 * sending anything. authed_client loads and installs the stored session under that lock and
 * refreshes it near expiry; revoke_session signs an old session out through a separate client.
 */
#include "session.hpp"

#include <cstdlib>
#include <limits>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "error.hpp"
#include "jorvanteli/api/error.hpp"
#include "jorvanteli/api/invalid_argument.hpp"
#include "jorvanteli/api/refresh.hpp"
#include "jorvanteli/api/request.hpp"
#include "jorvanteli/json/utf8.hpp"
#include "jorvanteli/platform/log.hpp"
#include "jorvanteli/platform/stop_signals.hpp"
#include "jorvanteli/platform/unicode.hpp"
#include "runtime.hpp"

namespace jorvanteli::cli {

namespace {

constexpr std::string_view kLog = "jorvanteli_cli::session";
// The access token is refreshed when it expires within this many seconds of now.
constexpr std::uint64_t kRefreshMarginSeconds = 60;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Clamps instead of wrapping: a = max - 10 and b = 20 gives max, not 9.
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::optional<std::string> stream_origin_from_env() {
  const char* raw = std::getenv("JORVANTELI_STREAM_ORIGIN");
  // An unset or non-UTF-8 variable, or one that is empty after trimming, leaves the stream origin
  // unset.
  if (!raw || !json::is_valid_utf8(raw)) return std::nullopt;
  std::string origin = trim_trailing_slashes(raw);
  if (origin.empty()) return std::nullopt;
  return origin;
}

api::ApiClient build_client(boost::asio::any_io_executor executor, const std::string& origin,
                            std::shared_ptr<api::TokenSource> tokens) {
  try {
    return api::api_client_new(std::move(executor), api::client_config(origin), std::move(tokens));
  } catch (const api::InvalidArgument& e) {
    // The client configuration's own rejection becomes the CLI's invalid_argument, so the command
    // reports it like its other errors.
    throw AppError::invalid_argument(e.what());
  }
}

// Releases the profile lock on every way out of a critical section.
struct UnlockOnExit {
  ProfileLock& lock;
  // Runs on a normal return and on every exception, so no path out of the scope keeps the profile
  // locked.
  ~UnlockOnExit() { profile_unlock(lock); }
};

}  // namespace

// ---- SessionTokens -----------------------------------------------------------

SessionTokens::SessionTokens(SessionStore store, std::string api, std::shared_ptr<api::Clock> clock)
    : store_(std::move(store)),
      api_(std::move(api)),
      clock_(clock ? std::move(clock) : std::make_shared<api::SystemClock>()) {}

std::uint64_t SessionTokens::now_ms() const { return clock_->now_ms(); }

std::string SessionTokens::fmt() const {
  // state_mutex_ is taken first and held while each of the other two is taken and released in
  // turn, matching the lock order the header gives.
  std::lock_guard state_lock(state_mutex_);
  std::string backend = "None";
  {
    std::lock_guard lock(backend_mutex_);
    if (backend_) backend = fmt::format("Some({})", backend_name(*backend_));
  }
  std::string persist = "None";
  {
    std::lock_guard lock(persist_mutex_);
    if (persist_error_) persist = fmt::format("Some({})", platform::quoted(*persist_error_));
  }
  return fmt::format("SessionTokens {{ store: {}, api: {}, state: {}, backend: {}, persist_error: {} }}",
                     store_.fmt(), platform::quoted(api_),
                     state_ ? "Some(" + cli::fmt(*state_) + ")" : std::string("None"), backend, persist);
}

std::optional<api::TokenPair> SessionTokens::current() {
  std::lock_guard lock(state_mutex_);
  if (!state_) return std::nullopt;
  const std::uint64_t now_s = now_ms() / 1000;
  std::int64_t expires_in = 0;
  // Seconds left, never negative: expires_at 1000 at now 990 gives 10; an expiry at or before now
  // gives 0.
  if (state_->access_expires_at > now_s) {
    const std::uint64_t left = state_->access_expires_at - now_s;
    expires_in = left > std::uint64_t(std::numeric_limits<std::int64_t>::max())
                     ? std::numeric_limits<std::int64_t>::max()
                     : std::int64_t(left);
  }
  return api::TokenPair{state_->access_token, state_->refresh_token, expires_in};
}

void SessionTokens::store_rotated(api::TokenPair tokens, std::optional<api::AuthUser> user) {
  // The clock is read before taking the lock, so the lock is not held during the clock call.
  const std::uint64_t now = now_ms();
  std::lock_guard lock(state_mutex_);
  std::optional<StoredUser> stored_user;
  // A user given with the rotation wins; otherwise the user of the current session is kept, and
  // with neither the saved session has none.
  if (user) {
    stored_user = StoredUser{std::move(user->id), std::move(user->email), std::move(user->name)};
  } else if (state_ && state_->user) {
    stored_user = state_->user;
  }
  StoredSession session{api_,
                        std::move(tokens.access_token),
                        std::move(tokens.refresh_token),
                        saturating_add(now / 1000, tokens.expires_in > 0 ? std::uint64_t(tokens.expires_in) : 0),
                        now,
                        std::move(stored_user)};
  try {
    const StoreBackend where = session_save(store_, session);
    std::lock_guard b(backend_mutex_);
    // The backend changes only after a successful save; after a failure it keeps its previous
    // value.
    backend_ = where;
  } catch (const AppError& e) {
    log::write(log::Level::Error, kLog, "the rotated session could not be stored", {{"error", e.what()}});
    std::lock_guard p(persist_mutex_);
    // Reported later as a token-store failure: keep a store failure's own
    // text so that its prefix does not appear twice.
    persist_error_ = e.kind() == AppError::Kind::TokenStore ? e.text() : e.message();
  }
  // The client goes on with the new tokens even when they could not be saved.
  state_ = std::move(session);
}

void SessionTokens::delete_rejected() {
  std::optional<std::string> refused;
  {
    // The token is copied out and the lock released before delete_if_stored, which takes
    // state_mutex_ itself; std::mutex is not recursive, so holding it across the call would
    // deadlock.
    std::lock_guard lock(state_mutex_);
    if (state_) refused = state_->refresh_token;
  }
  if (refused) delete_if_stored(*refused);
}

void SessionTokens::delete_if_stored(std::string_view refused_refresh_token) {
  {
    std::lock_guard lock(state_mutex_);
    // Memory is cleared only while it still holds the refused token, so a newer session installed
    // meanwhile stays in use.
    if (state_ && state_->refresh_token == refused_refresh_token) state_.reset();
  }
  // Compared with the store itself: with single-use refresh tokens, a session
  // that another process has saved since is alive and must stay.
  try {
    const auto stored = session_load(store_);
    // Nothing stored, a session of another origin, or another refresh token means the refused
    // session is already gone from the store.
    if (!stored || stored->session.api != api_ || stored->session.refresh_token != refused_refresh_token) {
      log::debug(kLog, "the refused session is no longer stored; nothing to delete");
      return;
    }
    session_delete(store_);
  } catch (const AppError& e) {
    // Only logged: the in-memory session is already dropped, and the store keeps what it had.
    log::write(log::Level::Warn, kLog, "could not delete the rejected session", {{"error", e.what()}});
  }
}

namespace {

class ProfileReloadLock final : public api::StoredSessionLock {
 public:
  ProfileReloadLock(SessionTokens& tokens, ProfileLock lock, Found found)
      : StoredSessionLock(found), tokens_(tokens), lock_(std::move(lock)) {}
  // The profile lock is held for as long as the caller keeps this object and is released when it
  // is destroyed.
  ~ProfileReloadLock() override { profile_unlock(lock_); }
  void delete_if_stored(std::string_view refused_refresh_token) override {
    tokens_.delete_if_stored(refused_refresh_token);
  }

 private:
  SessionTokens& tokens_;  // outlives the lock: the client holding both is sending
  ProfileLock lock_;
};

}  // namespace

boost::asio::awaitable<std::unique_ptr<api::StoredSessionLock>> SessionTokens::lock_and_reload(
    std::optional<api::TokenPair> sent) {
  using Found = api::StoredSessionLock::Found;
  ProfileLock lock = co_await acquire_profile_lock(store_);
  auto loaded = session_load(store_);  // a failure unlocks as the handle closes
  Found found = Found::Same;
  if (!loaded || loaded->session.api != api_) {
    found = Found::Gone;
    log::debug(kLog, "the stored session is gone or of another origin; not refreshing");
  } else if (!sent || loaded->session.access_token != sent->access_token ||
             loaded->session.refresh_token != sent->refresh_token) {
    found = Found::Rotated;
    log::debug(kLog, "another process stored a new session; using it");
    // Installed so that current() now gives the client the newer pair and its backend.
    install(std::move(loaded->session), loaded->backend);
  }
  co_return std::make_unique<ProfileReloadLock>(*this, std::move(lock), found);
}

void SessionTokens::install(StoredSession session, StoreBackend backend) {
  std::lock_guard lock(state_mutex_);
  state_ = std::move(session);
  std::lock_guard b(backend_mutex_);
  backend_ = backend;
}

std::optional<StoreBackend> SessionTokens::backend() const {
  std::lock_guard lock(backend_mutex_);
  return backend_;
}

std::optional<StoredSession> SessionTokens::session() const {
  std::lock_guard lock(state_mutex_);
  return state_;
}

std::optional<std::string> SessionTokens::take_persist_error() {
  std::lock_guard lock(persist_mutex_);
  return std::exchange(persist_error_, std::nullopt);
}

std::optional<std::string> take_persist_error(SessionTokens& tokens) { return tokens.take_persist_error(); }

// ---- the context -------------------------------------------------------------

SessionContext session_context(boost::asio::any_io_executor executor, std::string profile,
                               std::optional<std::string> api,
                               std::shared_ptr<platform::CredentialStore> keyring) {
  auto dir = config_dir();
  const StoreMode mode = token_store_mode();
  SessionStore store = session_store_new(profile, std::move(dir), mode, std::move(keyring));

  std::string origin;
  // Precedence: --api (trimmed), then the stored session's origin, then the built-in default.
  if (api) {
    origin = trim_trailing_slashes(*api);
  } else if (auto loaded = session_load(store)) {
    origin = std::move(loaded->session.api);
  } else {
    origin = std::string(kDefaultApiOrigin);
  }

  // One token source is shared by the context and the client, so the client's rotations land in
  // the object that authed_client and the command read.
  auto tokens = std::make_shared<SessionTokens>(std::move(store), origin);
  api::ApiClient client = build_client(std::move(executor), origin, tokens);
  return SessionContext{std::move(origin), std::move(profile), stream_origin_from_env(), std::move(client),
                        std::move(tokens)};
}

boost::asio::awaitable<ProfileLock> acquire_profile_lock(const SessionStore& store) {
  // Named, and awaited on a statement of its own: GCC 12 mishandles
  // temporaries and nested awaits in one expression with co_await.
  std::function<ProfileLock()> job = [store] { return profile_lock(store); };
  std::optional<ProfileLock> lock;
  try {
    ProfileLock held = co_await spawn_blocking(std::move(job));
    lock.emplace(std::move(held));
  } catch (const AppError&) {
    throw;
  } catch (const std::exception& e) {
    throw AppError::token_store(fmt::format("lock task: {}", e.what()));
  }
  co_return std::move(*lock);
}

boost::asio::awaitable<api::ApiClient> authed_client(const SessionContext& ctx) {
  SessionTokens& tokens = *ctx.tokens;
  ProfileLock lock = co_await acquire_profile_lock(tokens.store());
  // Holds the profile lock through loading, installing and any refresh, and releases it on every
  // throw below as well as on return.
  UnlockOnExit unlock{lock};

  auto loaded = session_load(tokens.store());
  if (!loaded) throw AppError::not_logged_in(profile_hint(ctx.profile));
  if (loaded->session.api != tokens.api())
    throw AppError::profile_api_mismatch(fmt::format(
        "profile {} is logged in to {}, not {}: pass --profile to use another profile, or `jorvanteli login` to "
        "switch it",
        platform::quoted(ctx.profile), loaded->session.api, tokens.api()));
  const std::uint64_t expires_at = loaded->session.access_expires_at;
  // Copied before install moves the session away; it identifies the session to delete if the
  // refresh is refused.
  const std::string loaded_refresh_token = loaded->session.refresh_token;
  tokens.install(std::move(loaded->session), loaded->backend);

  const std::uint64_t now_s = ctx.client.clock()->now_ms() / 1000;
  // Refreshes when the expiry is at most 60 s away: expires_at = now + 60 refreshes, now + 61 does
  // not.
  if (expires_at <= saturating_add(now_s, kRefreshMarginSeconds)) {
    // A stop signal waits for the rotated pair to be stored, or the refused
    // one to be deleted.
    platform::StopDeferral keep_the_session;
    std::optional<api::ApiError> failure;
    try {
      co_await api::refresh_tokens(ctx.client, ctx.client.refresh_generation());
    } catch (const api::ApiError& e) {
      failure = e;
    }
    if (failure) {
      const auto kind = failure->kind();
      // Only 401 and 403 count as a refused refresh token; other failures leave the stored session
      // alone and surface as they are.
      if (kind == api::ApiError::Kind::Unauthorized || kind == api::ApiError::Kind::Forbidden) {
        tokens.delete_if_stored(loaded_refresh_token);  // still under the lock
        throw AppError::session_expired();
      }
      throw AppError(std::move(*failure));
    }
    // The refresh worked but its save failed: the command fails with token_store although the
    // client holds working tokens.
    if (auto message = tokens.take_persist_error()) throw AppError::token_store(std::move(*message));
  }
  co_return ctx.client;
}

boost::asio::awaitable<void> revoke_session(std::string api, StoredSession session) {
  auto executor = co_await boost::asio::this_coro::executor;
  // A fixed pair with expires_in 0 gives the logout client exactly the old session's tokens.
  auto pair = api::make_fixed_pair(api::TokenPair{session.access_token, session.refresh_token, 0});
  std::optional<api::ApiClient> client;
  try {
    client.emplace(api::api_client_new(executor, api::client_config(api), pair));
  } catch (const std::exception& e) {
    log::write(log::Level::Warn, kLog, "could not build a client to revoke the old session", {{"error", e.what()}});
    co_return;
  }
  const auto tokens = pair->current();
  api::ApiRequest request;
  request.method = api::HttpMethod::Post;
  request.path = "/auth/logout";
  request.auth = api::AuthMode::BearerNoRefresh;
  request.body = api::json_body([&](json::Writer& w) {
    w.begin_object().member("refresh_token", tokens->refresh_token).member("all_devices", false).end_object();
  });
  std::optional<std::string> failure;
  try {
    co_await api::send_no_content(*client, std::move(request));
  } catch (const api::ApiError& e) {
    failure = e.display();
  }
  // A failed revoke is only logged; the caller's command goes on.
  if (failure)
    log::write(log::Level::Warn, kLog, "the old session could not be revoked; it expires on its own",
               {{"error", *failure}});
}

}  // namespace jorvanteli::cli
