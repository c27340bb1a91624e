/*
 * A mutex-guarded TokenSource test double that holds an optional token pair, replaces it on each
 * rotation and clears it on rejection, counting both so tests can check what the client did.
 */
#pragma once
#include <mutex>
#include <optional>

#include "jorvanteli/api/tokens.hpp"

namespace jorvanteli::api::testing {

// A token source that remembers what the client did to it.
class RecordingTokens : public TokenSource {
 public:
  explicit RecordingTokens(std::optional<TokenPair> pair) : pair_(std::move(pair)) {}
  std::string fmt() const override { return "RecordingTokens"; }
  // Returns a copy taken under the lock, never a view of the live pair.
  std::optional<TokenPair> current() override {
    std::lock_guard lock(mutex_);
    return pair_;
  }
  void store_rotated(TokenPair tokens, std::optional<AuthUser> user) override {
    std::lock_guard lock(mutex_);
    pair_ = std::move(tokens);
    last_user_ = std::move(user);
    ++rotations_;
  }
  // Later current() calls return none; last_user_ is kept.
  void delete_rejected() override {
    std::lock_guard lock(mutex_);
    pair_.reset();
    ++deletions_;
  }
  int rotations() const { std::lock_guard lock(mutex_); return rotations_; }
  int deletions() const { std::lock_guard lock(mutex_); return deletions_; }
  std::optional<AuthUser> last_user() const { std::lock_guard lock(mutex_); return last_user_; }

 private:
  // Mutable so the const counter getters can lock it.
  mutable std::mutex mutex_;
  std::optional<TokenPair> pair_;
  std::optional<AuthUser> last_user_;
  int rotations_ = 0;
  int deletions_ = 0;
};

}  // namespace jorvanteli::api::testing
