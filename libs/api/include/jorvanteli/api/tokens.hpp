#pragma once
// How the API client reaches the session: it reads the tokens to send, hands
// back a rotated session and drops one the service refused.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "jorvanteli/api/records/account.hpp"

namespace jorvanteli::api {

struct TokenPair {
  std::string access_token;
  std::string refresh_token;
  std::int64_t expires_in = 0;  // seconds the access token has left

  // TokenPair { access_token: "<redacted>", refresh_token: "<redacted>", expires_in: N }
  std::string fmt() const;
};

// Shared between tasks and threads; every implementation does its own locking.
// No operation reports a failure to the client.
class TokenSource {
 public:
  virtual ~TokenSource() = default;
  virtual std::string fmt() const = 0;
  virtual std::optional<TokenPair> current() = 0;
  virtual void store_rotated(TokenPair tokens, std::optional<AuthUser> user) = 0;
  virtual void delete_rejected() = 0;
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
