/*
 * Supplies what the session store stands on: the configuration folder, the store mode read from
 * the environment, profile-name validation, small text and time helpers, and the per-profile file
 * lock. Platform std::system_error failures become AppError io through io_failure, which both
 * profile_lock and profile_lock_prepare use. lock_failure_lasts then sorts those errors into ones
 * that waiting cannot mend. The lock file sits beside the session files as
 * sessions/<profile>.lock, so both rely on check_profile_name keeping the profile a plain file
 * name.
 */
#include "store_profile.hpp"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "error.hpp"
#include "jorvanteli/json/utf8.hpp"
#include "jorvanteli/platform/config_dir.hpp"
#include "jorvanteli/platform/log.hpp"
#include "jorvanteli/platform/system.hpp"
#include "jorvanteli/platform/unicode.hpp"
#include "store.hpp"

namespace jorvanteli::cli {

namespace {
constexpr std::string_view kLog = "jorvanteli_cli::store";
}  // namespace

std::filesystem::path config_dir() {
  if (auto dir = platform::config_dir()) return std::move(*dir);
  throw AppError::token_store("no per-user config directory; set JORVANTELI_CONFIG_DIR");
}

std::string_view store_mode_name(StoreMode mode) noexcept {
  switch (mode) {
    case StoreMode::Auto: return "Auto";
    case StoreMode::Keyring: return "Keyring";
    case StoreMode::File: return "File";
  }
  return "Auto";
}

StoreMode token_store_mode() {
  const char* raw = std::getenv("JORVANTELI_TOKEN_STORE");
  // A value that is not text counts as unset.
  if (!raw || !json::is_valid_utf8(raw)) return StoreMode::Auto;
  const std::string_view value = platform::trim_white_space(raw);
  // Matching is case-sensitive after trimming. For example, " file " gives File, while "File"
  // throws.
  if (value.empty() || value == "auto") return StoreMode::Auto;
  if (value == "keyring") return StoreMode::Keyring;
  if (value == "file") return StoreMode::File;
  throw AppError::invalid_argument(fmt::format("JORVANTELI_TOKEN_STORE={}: expected auto, keyring or file",
                                               platform::quoted(value)));
}

void check_profile_name(std::string_view profile) {
  // Length is counted in bytes, and any non-ASCII byte fails the character test. For example,
  // "work.2" passes, while ".hidden", "a/b" and "" fail.
  bool ok = !profile.empty() && profile.size() <= 64 && profile.front() != '.';
  for (char c : profile) {
    const bool allowed = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         c == '-' || c == '.' || c == '_';
    ok = ok && allowed;
  }
  if (!ok)
    throw AppError::invalid_argument(fmt::format(
        "profile {}: use 1-64 letters, digits, '-', '_' or '.', not starting with '.'", platform::quoted(profile)));
}

std::string profile_hint(std::string_view profile) {
  // "default" needs no flag, so the hint is empty.
  if (profile == "default") return {};
  return fmt::format(" --profile {}", profile);
}

std::string trim_trailing_slashes(std::string_view text) {
  std::string_view t = platform::trim_white_space(text);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  return std::string(t);
}

std::uint64_t now_ms() { return platform::now_unix_ms(); }

AppError io_failure(const std::system_error& e) {
  std::string context = e.what();
  const std::string suffix = ": " + e.code().message();
  // For example, "write /x/f: Permission denied" loses its suffix, leaving the context "write
  // /x/f" with the error code kept beside it. Text without that exact suffix stays whole.
  if (context.size() >= suffix.size() && context.ends_with(suffix)) context.resize(context.size() - suffix.size());
  return AppError::io(std::move(context), e.code());
}

namespace {

std::filesystem::path lock_file_path(const SessionStore& store) {
  // For example, profile work locks sessions/work.lock beside sessions/work.json.
  return store.dir() / "sessions" / (store.profile() + ".lock");
}

}  // namespace

ProfileLock profile_lock(const SessionStore& store) {
  try {
    return ProfileLock(platform::FileLock::acquire(lock_file_path(store)));
  } catch (const std::system_error& e) {
    throw io_failure(e);
  }
}

void profile_lock_prepare(const SessionStore& store) {
  try {
    platform::FileLock::prepare(lock_file_path(store));
  } catch (const std::system_error& e) {
    throw io_failure(e);
  }
}

bool lock_failure_lasts(const AppError& error) noexcept {
  if (error.kind() != AppError::Kind::Io) return false;
  switch (error.io_code().value()) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOTDIR:
    case EISDIR:
    case ENOSPC:
    case EDQUOT:
      // The number counts only in the generic or system category, so an equal value from another
      // error category does not count.
      return error.io_code().category() == std::generic_category() ||
             error.io_code().category() == std::system_category();
    default:
      return false;
  }
}

void profile_unlock(ProfileLock& lock) noexcept {
  // release returns an error code, and a non-zero one is only logged at debug level.
  if (auto ec = lock.lock_.release()) {
    log::write(log::Level::Debug, kLog, "profile unlock failed; the OS releases it on exit",
               {{"error", ec.message()}});
  }
}

}  // namespace jorvanteli::cli
