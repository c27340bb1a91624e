#pragma once
// The session of a command: the profile's token source over the session
// store, the context every command receives, and the authenticated client
// that a command asks for before it talks to the service as the user.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "jorvanteli/api/client.hpp"
#include "jorvanteli/api/clock.hpp"
#include "jorvanteli/api/tokens.hpp"
#include "store.hpp"

namespace jorvanteli::cli {

// The service's API origin when neither --api nor a stored session names one.
inline constexpr std::string_view kDefaultApiOrigin = "https://api.jorvanteli.com";

// The profile's tokens as the API client sees them. The session in use is
// (re)installed from the store at the start of each command; rotations are
// saved through the store, and a failure to save is kept for the command to
// report. Safe to use from several threads.
class SessionTokens final : public api::TokenSource {
 public:
  // `clock`: null for the system clock.
  SessionTokens(SessionStore store, std::string api, std::shared_ptr<api::Clock> clock = nullptr);

  const SessionStore& store() const noexcept { return store_; }
  const std::string& api() const noexcept { return api_; }

  // SessionTokens { store: ..., api: "...", state: Some(StoredSession {...}), backend: Some(File), persist_error: None }
  std::string fmt() const override;
  // The tokens of the session in use; expires_in never below 0.
  std::optional<api::TokenPair> current() override;
  // Saves the new pair as this profile's session for this origin (keeping
  // the previous user when none is given) and uses it, saved or not.
  void store_rotated(api::TokenPair tokens, std::optional<api::AuthUser> user) override;
  // Forgets the session in memory and, while it still holds the same
  // refresh token, in the store. Call it under the profile lock.
  void delete_rejected() override;
  // Takes the profile lock and re-reads the stored session: the same pair
  // as `sent`; another pair of this origin (installed); or none, or one of
  // another origin (left alone). Throws AppError (io, token_store).
  boost::asio::awaitable<std::unique_ptr<api::StoredSessionLock>> lock_and_reload(
      std::optional<api::TokenPair> sent) override;
  // Under the profile lock: forgets the session whose refresh token was
  // refused, in memory and in the store, but only where it is still held.
  void delete_if_stored(std::string_view refused_refresh_token);

  void install(StoredSession session, StoreBackend backend);
  // Where the session in use was loaded from or last saved to.
  std::optional<StoreBackend> backend() const;
  // The session in use (a copy).
  std::optional<StoredSession> session() const;
  // The message of the last failed save, cleared by taking it.
  std::optional<std::string> take_persist_error();

 private:
  std::uint64_t now_ms() const;

  const SessionStore store_;
  const std::string api_;
  const std::shared_ptr<api::Clock> clock_;
  mutable std::mutex state_mutex_;  // taken before the two below
  std::optional<StoredSession> state_;
  mutable std::mutex backend_mutex_;
  std::optional<StoreBackend> backend_;
  mutable std::mutex persist_mutex_;
  std::optional<std::string> persist_error_;
};

std::optional<std::string> take_persist_error(SessionTokens& tokens);

// What every command receives.
struct SessionContext {
  std::string api;      // the API origin of this run
  std::string profile;  // the profile name
  std::optional<std::string> stream_origin;  // JORVANTELI_STREAM_ORIGIN, trimmed
  api::ApiClient client;                     // sends with `tokens`
  std::shared_ptr<SessionTokens> tokens;
};

// Builds the context of a run: configuration folder, store mode, profile,
// API origin (`api` trimmed, else the stored session's, else the built-in
// one), token source, client and stream origin. Sends nothing and needs no
// session. `executor`: where the client's I/O runs. `keyring`: null for the
// system credential store. Throws AppError.
SessionContext session_context(boost::asio::any_io_executor executor, std::string profile,
                               std::optional<std::string> api,
                               std::shared_ptr<platform::CredentialStore> keyring = nullptr);

// The context's client, ready to send as the signed-in user: under the
// profile lock it loads the stored session, refuses a missing one or one of
// another origin, installs it and refreshes an access token that expires
// within 60 seconds. Throws AppError (not_logged_in, profile_api_mismatch,
// session_expired, token_store_failed, io_error, the refresh's API errors).
boost::asio::awaitable<api::ApiClient> authed_client(const SessionContext& ctx);

// Signs a replaced session out at `api` with its own tokens; failures are
// only logged.
boost::asio::awaitable<void> revoke_session(std::string api, StoredSession session);

// Runs profile_lock off the runtime and awaits it. Throws AppError io, or
// token_store "lock task: ..." when the blocking task itself failed.
boost::asio::awaitable<ProfileLock> acquire_profile_lock(const SessionStore& store);

}  // namespace jorvanteli::cli
