#pragma once
// The configuration folder, profiles, where sessions are stored, and the
// profile lock that orders processes sharing a profile.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "jorvanteli/platform/file_lock.hpp"

namespace jorvanteli::cli {

class AppError;
class SessionStore;

// AppError io of a platform failure whose text starts with its context
// ("write <file>: <system message>").
AppError io_failure(const std::system_error& e);

// JORVANTELI_CONFIG_DIR when set and not empty, else the per-user folder.
// Throws AppError token_store when there is none.
std::filesystem::path config_dir();

enum class StoreMode { Auto, Keyring, File };

// "Auto", "Keyring", "File".
std::string_view store_mode_name(StoreMode mode) noexcept;

// From JORVANTELI_TOKEN_STORE: unset, blank or "auto" gives Auto; "keyring"
// and "file" (white space around them ignored, letter case kept). Throws
// AppError invalid_argument for anything else.
StoreMode token_store_mode();

// 1-64 bytes of ASCII letters, digits, '-', '_' or '.', not starting with
// '.'. Throws AppError invalid_argument.
void check_profile_name(std::string_view profile);

// Appended to the advice to sign in: "" for "default", else " --profile <name>".
std::string profile_hint(std::string_view profile);

// White space trimmed at both ends, then every trailing '/' removed.
std::string trim_trailing_slashes(std::string_view text);

// Wall-clock Unix milliseconds; 0 before 1970.
std::uint64_t now_ms();

// The exclusive lock on `sessions/<profile>.lock`, held while this lives.
class ProfileLock {
 public:
  explicit ProfileLock(platform::FileLock lock) : lock_(std::move(lock)) {}
  ProfileLock(ProfileLock&&) noexcept = default;
  ProfileLock& operator=(ProfileLock&&) noexcept = default;
  bool held() const noexcept { return lock_.held(); }

 private:
  friend void profile_unlock(ProfileLock& lock) noexcept;
  platform::FileLock lock_;
};

// Blocks until the profile's lock is held: never call it on a runtime
// thread. Throws AppError io ("create <folder>", "open <file>", "lock <file>").
ProfileLock profile_lock(const SessionStore& store);

// Creates the sessions folder and the lock file without taking the lock, so
// that a lock that can never be had is known before anything waits for it.
// Throws AppError io as profile_lock does.
void profile_lock_prepare(const SessionStore& store);

// True for a failure of profile_lock that waiting cannot mend: permission
// denied, a read-only file system, a file where a folder belongs (or the
// reverse), no space left.
bool lock_failure_lasts(const AppError& error) noexcept;

// Releases the lock; a failure is only logged (closing the handle, which the
// destructor does, releases it anyway).
void profile_unlock(ProfileLock& lock) noexcept;

}  // namespace jorvanteli::cli
