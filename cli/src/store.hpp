#pragma once
// The session store: one signed-in session per profile, kept in the system
// credential store (service "jorvanteli-cli", user = profile), in
// `sessions/<profile>.json` under the configuration folder, or in both, as
// the store mode says. It does no locking of its own: callers that need to
// exclude other processes hold the profile lock.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "jorvanteli/json/record.hpp"
#include "store_profile.hpp"

namespace jorvanteli::platform {
class CredentialStore;
}

namespace jorvanteli::cli {

struct StoredUser {
  std::string id;
  std::string email;
  std::string name;
  bool operator==(const StoredUser&) const = default;
};

struct StoredSession {
  std::string api;  // the API origin the session belongs to
  std::string access_token;
  std::string refresh_token;
  std::uint64_t access_expires_at = 0;  // Unix seconds
  std::uint64_t saved_at_ms = 0;        // Unix milliseconds
  std::optional<StoredUser> user;
  bool operator==(const StoredSession&) const = default;
};

const json::Record<StoredUser>& json_record(const StoredUser*);
const json::Record<StoredSession>& json_record(const StoredSession*);

// Diagnostic forms; the session's tokens show as "<redacted>".
std::string fmt(const StoredUser& user);
std::string fmt(const StoredSession& session);

// The session document: compact JSON, keys in member order, `user` always
// present (null when none). The credential's secret and the file's content.
std::string session_document(const StoredSession& session);
// Reads one whole session document (white space may follow it).
// Throws json::DecodeError.
StoredSession read_session_document(std::string_view text);

enum class StoreBackend { Keyring, File };

// "Keyring", "File"; and what users see: "keyring", "file".
std::string_view backend_name(StoreBackend backend) noexcept;
std::string_view backend_word(StoreBackend backend) noexcept;

class SessionStore {
 public:
  const std::string& profile() const noexcept { return profile_; }
  const std::filesystem::path& dir() const noexcept { return dir_; }
  StoreMode mode() const noexcept { return mode_; }
  // The credential store in use (the process's Secret Service unless a test
  // handed in another). Made on first use.
  std::shared_ptr<platform::CredentialStore> keyring() const;

  // SessionStore { profile: "p", dir: "/x", mode: Auto }
  std::string fmt() const;

 private:
  friend SessionStore session_store_new(std::string, std::filesystem::path, StoreMode,
                                        std::shared_ptr<platform::CredentialStore>);
  SessionStore() = default;
  std::string profile_;
  std::filesystem::path dir_;
  StoreMode mode_ = StoreMode::Auto;
  std::shared_ptr<platform::CredentialStore> keyring_;
};

// Checks the profile name (AppError invalid_argument). `keyring`: null for
// the system credential store behind its 5-second limit.
SessionStore session_store_new(std::string profile, std::filesystem::path dir, StoreMode mode,
                               std::shared_ptr<platform::CredentialStore> keyring = nullptr);

// <dir>/sessions/<profile>.json
std::filesystem::path session_file_path(const SessionStore& store);

struct LoadedSession {
  StoredSession session;
  StoreBackend backend;
};

// The profile's stored session and where it came from; none when there is
// none. Auto reads both places and takes the newer by saved_at_ms (the
// credential on a tie); an unreadable session is logged and ignored.
// Throws AppError token_store or io.
std::optional<LoadedSession> session_load(const SessionStore& store);

// Stores the session and answers where it went. Throws AppError
// token_store or io.
StoreBackend session_save(const SessionStore& store, const StoredSession& session);

// Removes the profile's session wherever it is; none stored is no error.
// Temporary session files of writers that were killed before their rename
// go too (save removes them as well). Throws AppError token_store or io.
void session_delete(const SessionStore& store);

// Writes the session file atomically (mode 0600 in a 0700 `sessions`
// folder). Throws AppError io ("create <folder>", "write <file>").
void session_file_write(const SessionStore& store, std::string_view document);

}  // namespace jorvanteli::cli
