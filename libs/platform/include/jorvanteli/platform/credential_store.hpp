#pragma once
// The system credential store: one secret text per (service, user).
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace jorvanteli::platform {

class CredentialError : public std::runtime_error {
 public:
  enum class Kind {
    Unavailable,  // no credential store here (no libsecret, no D-Bus session, no Secret Service)
    TimedOut,     // the store did not answer in time
    Failed,       // the store answered with an error
  };
  CredentialError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

// Blocking operations on the secrets of one service. Each throws CredentialError.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The secret of `user`; none when there is no credential.
  virtual std::optional<std::string> read(const std::string& user) = 0;
  virtual void write(const std::string& user, const std::string& secret) = 0;
  // Removes the credential; none there is success.
  virtual void remove(const std::string& user) = 0;
};

// The Secret Service (libsecret, loaded on first use) for `service`; entries
// carry the attributes service=<service> and user=<user>. Every call runs on
// its own short-lived thread (named "jorvanteli-keyr", the 15 characters Linux
// allows of "jorvanteli-keyring") and is waited for at most `limit`; a call that
// does not end in time fails with TimedOut "the OS keyring did not answer
// within 5 s" and is left to finish on its own.
std::shared_ptr<CredentialStore> os_credential_store(
    std::string service = "jorvanteli-cli",
    std::chrono::milliseconds limit = std::chrono::seconds(5));

// Runs every call of `inner` on its own short-lived thread, waited for at most
// `limit` (as above). Lets tests put a fake store behind the same time limit.
std::shared_ptr<CredentialStore> with_time_limit(std::shared_ptr<CredentialStore> inner,
                                                 std::chrono::milliseconds limit);

}  // namespace jorvanteli::platform
