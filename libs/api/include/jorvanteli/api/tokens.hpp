#pragma once
// How the API client reaches the session: it reads the tokens to send, hands
// back a rotated session and drops one the service refused.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "jorvanteli/api/records/account.hpp"

namespace jorvanteli::api {

struct TokenPair {
  std::string access_token;
  std::string refresh_token;
  std::int64_t expires_in = 0;  // seconds the access token has left

  // TokenPair { access_token: "<redacted>", refresh_token: "<redacted>", expires_in: N }
  std::string fmt() const;
};

// The stored session as re-read under the lock that orders the processes
// sharing it, compared with the pair a refused request carried. Destroying
// it releases the lock.
class StoredSessionLock {
 public:
  enum class Found {
    Same,     // the store still holds the refused pair: refreshing is ours to do
    Rotated,  // another process stored a newer pair, now the current one
    Gone,     // signed out, or signed in to another origin: nothing to use
  };

  explicit StoredSessionLock(Found found) : found_(found) {}
  virtual ~StoredSessionLock() = default;
  StoredSessionLock(const StoredSessionLock&) = delete;
  StoredSessionLock& operator=(const StoredSessionLock&) = delete;

  Found found() const noexcept { return found_; }
  // Forgets the session, in memory and in the store, but only while the
  // store still holds `refused_refresh_token`: a session that another
  // process saved is left alone.
  virtual void delete_if_stored(std::string_view refused_refresh_token) = 0;

 private:
  Found found_;
};

// Shared between tasks and threads; every implementation does its own locking.
// No operation but lock_and_reload reports a failure to the client.
class TokenSource {
 public:
  virtual ~TokenSource() = default;
  virtual std::string fmt() const = 0;
  virtual std::optional<TokenPair> current() = 0;
  virtual void store_rotated(TokenPair tokens, std::optional<AuthUser> user) = 0;
  virtual void delete_rejected() = 0;

  // For the refresh after a refused request: takes the lock that orders the
  // processes sharing the session (off the runtime thread; never call it
  // while holding that lock), re-reads the stored session and compares it
  // with `sent`, installing a rotated one. Null for a source that shares its
  // session with no one (the default). A failure to lock or read is the
  // source's own error, thrown as it is.
  virtual boost::asio::awaitable<std::unique_ptr<StoredSessionLock>> lock_and_reload(
      std::optional<TokenPair> sent);
};

// A source over one given pair: hands it out, keeps nothing, deletes nothing.
class FixedPair final : public TokenSource {
 public:
  explicit FixedPair(TokenPair pair) : pair_(std::move(pair)) {}
  std::string fmt() const override;
  std::optional<TokenPair> current() override { return pair_; }
  void store_rotated(TokenPair, std::optional<AuthUser>) override {}
  void delete_rejected() override {}

 private:
  const TokenPair pair_;
};

std::shared_ptr<TokenSource> make_fixed_pair(TokenPair pair);

}  // namespace jorvanteli::api
