/*
 * Keeps one signed-in session per profile in the OS credential store, in a per-profile JSON file,
 * or in both, as the store's mode chooses. A session travels as one JSON document, built by
 * session_document and parsed by read_session_document, and that same text is the credential's
 * secret and the file's content. session_load reads the places the mode allows and, in Auto mode,
 * takes the newer copy by saved_at_ms. session_save writes to one place, and in Auto mode it
 * removes the file once the keyring write succeeds. session_delete clears every place the mode
 * covers. An unreadable stored document is warned about once per process and then treated as
 * absent.
 */
#include "store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "error.hpp"
#include "jorvanteli/json/writer.hpp"
#include "jorvanteli/platform/credential_store.hpp"
#include "jorvanteli/platform/files.hpp"
#include "jorvanteli/platform/log.hpp"
#include "jorvanteli/platform/unicode.hpp"

namespace jorvanteli::cli {

namespace {

constexpr std::string_view kLog = "jorvanteli_cli::store";

// SessionStore::keyring falls back to this whenever no credential store was handed to
// session_store_new, so all such stores share one instance; the function-local static is
// initialised once even when threads race.
std::shared_ptr<platform::CredentialStore> process_keyring() {
  // Made once per process; libsecret itself loads on the first call.
  static const std::shared_ptr<platform::CredentialStore> store = platform::os_credential_store();
  return store;
}

// The file's whole content; none when it does not exist.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  // O_CLOEXEC keeps the descriptor out of programs started by exec. ENOENT alone means no session;
  // every other open failure is thrown as AppError io with the context "read <path>".
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw AppError::io("read " + path.string(), std::error_code(errno, std::generic_category()));
  }
  std::string out;
  char buf[4096];
  for (;;) {
    auto n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A read interrupted by a signal is retried rather than reported as a failure.
      if (errno == EINTR) continue;
      // errno is captured before close, because close may overwrite it.
      std::error_code ec(errno, std::generic_category());
      ::close(fd);
      throw AppError::io("read " + path.string(), ec);
    }
    // End of file ends the loop, so an existing empty file yields an empty string rather than
    // none.
    if (n == 0) break;
    out.append(buf, std::size_t(n));
  }
  ::close(fd);
  return out;
}

// A command reads its session twice (for its context, then again under the
// lock): the warning about a broken one is shown once per process.
bool first_warning(const SessionStore& store, std::string_view where, std::string_view error) {
  static std::mutex mutex;
  static std::set<std::string> shown;
  // The key joins folder, profile, place ("keyring" or "file") and error text. For example, the
  // same broken file read twice by one command warns once, while the same error in another profile
  // or in the keyring warns again.
  std::string key = fmt::format("{}\n{}\n{}\n{}", store.dir().string(), store.profile(), where, error);
  std::lock_guard lock(mutex);
  // insert's second member is true only the first time this key is seen.
  return shown.insert(std::move(key)).second;
}

// Only decoding errors are absorbed here; a CredentialError from read propagates so that
// session_load can decide between failing and falling back.
std::optional<StoredSession> keyring_read(const SessionStore& store) {
  auto secret = store.keyring()->read(store.profile());
  if (!secret) return std::nullopt;
  try {
    return read_session_document(*secret);
  } catch (const json::DecodeError& e) {
    if (first_warning(store, "keyring", e.what()))
      log::write(log::Level::Warn, kLog, "ignoring an unreadable keyring session", {{"error", e.what()}});
    return std::nullopt;
  }
}

// Open and read failures other than a missing file reach the caller as AppError io; only a
// document that cannot be decoded is turned into none.
std::optional<StoredSession> file_read(const SessionStore& store) {
  const auto path = session_file_path(store);
  auto text = read_file(path);
  if (!text) return std::nullopt;
  try {
    return read_session_document(*text);
  } catch (const json::DecodeError& e) {
    if (first_warning(store, "file", e.what()))
      log::write(log::Level::Warn, kLog, "ignoring an unreadable session file",
                 {{"path", path.string()}, {"error", e.what()}});
    return std::nullopt;
  }
}

// Checking the level first avoids formatting a message that would be dropped.
void debug_fallback(std::string_view message, const platform::CredentialError& e) {
  // The error follows the message as its second value.
  if (log::enabled(log::Level::Debug, kLog))
    log::write(log::Level::Debug, kLog, fmt::format("{} {}", message, e.what()));
}

// A missing file is no error; any other removal failure becomes AppError io through io_failure.
void remove_session_file(const SessionStore& store) {
  try {
    platform::remove_file_if_exists(session_file_path(store));
  } catch (const std::system_error& e) {
    throw io_failure(e);
  }
}

}  // namespace

// The record is found by overload on the pointer's type and built once; all three user fields must
// be present in a stored user object.
const json::Record<StoredUser>& json_record(const StoredUser*) {
  static const json::Record<StoredUser> r("StoredUser", {
                                                            json::required<&StoredUser::id>("id"),
                                                            json::required<&StoredUser::email>("email"),
                                                            json::required<&StoredUser::name>("name"),
                                                        });
  return r;
}

const json::Record<StoredSession>& json_record(const StoredSession*) {
  static const json::Record<StoredSession> r(
      "StoredSession", {
                           json::required<&StoredSession::api>("api"),
                           json::required<&StoredSession::access_token>("access_token"),
                           json::required<&StoredSession::refresh_token>("refresh_token"),
                           json::required<&StoredSession::access_expires_at>("access_expires_at"),
                           json::required<&StoredSession::saved_at_ms>("saved_at_ms"),
                           json::field<&StoredSession::user>("user"),
                       });
  // The user member, unlike the rest, is not marked required, which matches its optional type.
  return r;
}

std::string fmt(const StoredUser& user) {
  std::string out = "StoredUser { id: ";
  out += platform::quoted(user.id);
  out += ", email: ";
  out += platform::quoted(user.email);
  out += ", name: ";
  out += platform::quoted(user.name);
  out += " }";
  return out;
}

// Tokens are never printed. Doubled braces are literal braces in fmt, and the user shows as
// Some(...) or None.
std::string fmt(const StoredSession& s) {
  return fmt::format(
      "StoredSession {{ api: {}, access_token: \"<redacted>\", refresh_token: \"<redacted>\", "
      "access_expires_at: {}, saved_at_ms: {}, user: {} }}",
      platform::quoted(s.api), s.access_expires_at, s.saved_at_ms, s.user ? "Some(" + fmt(*s.user) + ")" : "None");
}

std::string session_document(const StoredSession& s) {
  std::string out;
  // A starting capacity only; the writer appends to out and grows it as needed.
  out.reserve(128);
  json::Writer w(out);
  w.begin_object()
      .member("api", s.api)
      .member("access_token", s.access_token)
      .member("refresh_token", s.refresh_token)
      .member("access_expires_at", s.access_expires_at)
      .member("saved_at_ms", s.saved_at_ms)
      .key("user");
  // Writing null when there is no user keeps the "user" key in every document.
  if (s.user) {
    w.begin_object().member("id", s.user->id).member("email", s.user->email).member("name", s.user->name).end_object();
  } else {
    w.null();
  }
  w.end_object();
  return out;
}

// Its strings are tokens, and its decoding errors reach a warning: they
// name what was refused by kind and position, never by its text.
StoredSession read_session_document(std::string_view text) { return json::decode_hiding_text<StoredSession>(text); }

std::string_view backend_name(StoreBackend backend) noexcept {
  // Any value other than Keyring maps to the file name.
  return backend == StoreBackend::Keyring ? "Keyring" : "File";
}

std::string_view backend_word(StoreBackend backend) noexcept {
  return backend == StoreBackend::Keyring ? "keyring" : "file";
}

std::shared_ptr<platform::CredentialStore> SessionStore::keyring() const {
  // keyring_ is non-null only when session_store_new received a credential store.
  return keyring_ ? keyring_ : process_keyring();
}

std::string SessionStore::fmt() const {
  return fmt::format("SessionStore {{ profile: {}, dir: {}, mode: {} }}", platform::quoted(profile_),
                     platform::quoted(dir_.string()), store_mode_name(mode_));
}

SessionStore session_store_new(std::string profile, std::filesystem::path dir, StoreMode mode,
                               std::shared_ptr<platform::CredentialStore> keyring) {
  // The check runs before a store exists. The profile becomes a file name and the credential's
  // user, so a name such as "../x" is refused here.
  check_profile_name(profile);
  SessionStore store;
  store.profile_ = std::move(profile);
  store.dir_ = std::move(dir);
  store.mode_ = mode;
  store.keyring_ = std::move(keyring);
  return store;
}

std::filesystem::path session_file_path(const SessionStore& store) {
  // For example, dir /x and profile work give /x/sessions/work.json.
  return store.dir() / "sessions" / fmt::format("{}.json", store.profile());
}

std::optional<LoadedSession> session_load(const SessionStore& store) {
  std::optional<StoredSession> from_keyring;
  // Keyring mode never looks at the file: credential errors become token_store, and a missing or
  // unreadable credential means none. Auto mode only logs credential errors at debug and goes on
  // to the file. File mode skips the keyring entirely.
  switch (store.mode()) {
    case StoreMode::Keyring:
      try {
        from_keyring = keyring_read(store);
      } catch (const platform::CredentialError& e) {
        throw AppError::token_store(e.what());
      }
      if (!from_keyring) return std::nullopt;
      return LoadedSession{std::move(*from_keyring), StoreBackend::Keyring};
    case StoreMode::Auto:
      try {
        from_keyring = keyring_read(store);
      } catch (const platform::CredentialError& e) {
        debug_fallback("keyring unavailable; using the session file", e);
      }
      break;
    case StoreMode::File:
      break;
  }
  // Reached in Auto and File modes only; file I/O errors other than not-found throw.
  auto from_file = file_read(store);
  // The file wins only when it is strictly newer.
  if (from_file && (!from_keyring || from_file->saved_at_ms > from_keyring->saved_at_ms))
    return LoadedSession{std::move(*from_file), StoreBackend::File};
  // For example, keyring saved_at_ms 1000 with a file at 1000 returns the keyring copy, while a
  // file at 1001 returns the file copy.
  if (from_keyring) return LoadedSession{std::move(*from_keyring), StoreBackend::Keyring};
  return std::nullopt;
}

void session_file_write(const SessionStore& store, std::string_view document) {
  const auto folder = store.dir() / "sessions";
  try {
    // Creating the folder must succeed; tightening its mode afterwards only warns, and the write
    // still proceeds.
    platform::make_directories(folder, 0700);
  } catch (const std::system_error& e) {
    throw io_failure(e);
  }
  // A folder made looser by hand or by another tool holds tokens too.
  try {
    platform::restrict_folder_mode(folder, 0700);
  } catch (const std::system_error& e) {
    log::write(log::Level::Warn, kLog, "could not restrict the sessions folder to its owner",
               {{"error", e.what()}});
  }
  try {
    // The file is written to a temporary and renamed, with mode 0600, so a reader sees either the
    // old document or the new one.
    platform::write_file_atomic(session_file_path(store), document, 0600);
  } catch (const std::system_error& e) {
    throw io_failure(e);
  }
}

namespace {

// A writer killed between its write and its rename left a copy of its tokens behind.
void remove_stale_session_temporaries(const SessionStore& store) {
  // The count of removed files is returned, and the debug line appears only when it is non-zero.
  if (const auto removed = platform::remove_stale_temporaries(session_file_path(store)))
    log::debug(kLog, "removed {} temporary session file(s) of ended processes", removed);
}

}  // namespace

StoreBackend session_save(const SessionStore& store, const StoredSession& session) {
  // Leftover temporaries are cleared on every save, whichever place the session then goes to.
  remove_stale_session_temporaries(store);
  // Built once and used for whichever place receives it, including the file fallback in Auto mode.
  const std::string document = session_document(session);
  switch (store.mode()) {
    case StoreMode::Keyring:
      try {
        store.keyring()->write(store.profile(), document);
      } catch (const platform::CredentialError& e) {
        throw AppError::token_store(e.what());
      }
      // Keyring mode leaves any file alone; session_load in this mode never reads the file.
      return StoreBackend::Keyring;
    case StoreMode::File:
      session_file_write(store, document);
      return StoreBackend::File;
    case StoreMode::Auto:
      try {
        store.keyring()->write(store.profile(), document);
      } catch (const platform::CredentialError& e) {
        debug_fallback("keyring unavailable; writing the session file", e);
        session_file_write(store, document);
        // The caller learns that the session landed in the file, not the keyring.
        return StoreBackend::File;
      }
      // No older file may stay beside the credential.
      remove_session_file(store);
      return StoreBackend::Keyring;
  }
  // Reached only for a mode value outside the three enumerators.
  return StoreBackend::File;
}

void session_delete(const SessionStore& store) {
  // Signed out means no tokens left behind, in a killed writer's file either.
  remove_stale_session_temporaries(store);
  // The keyring error is held back so the file is still removed before it is reported.
  std::optional<std::string> keyring_failure;
  if (store.mode() != StoreMode::File) {
    try {
      store.keyring()->remove(store.profile());
    } catch (const platform::CredentialError& e) {
      // Keyring mode stops here and leaves the file alone.
      if (store.mode() == StoreMode::Keyring) throw AppError::token_store(e.what());
      // In Auto mode a machine without a credential store holds nothing
      // there; any other failure may leave the session stored, which the
      // caller must hear about.
      if (e.kind() == platform::CredentialError::Kind::Unavailable) {
        debug_fallback("keyring unavailable while deleting the session", e);
      } else {
        keyring_failure = e.what();
      }
    }
  }
  // Runs in every mode, including Keyring mode after a successful keyring removal.
  remove_session_file(store);
  if (keyring_failure)
    throw AppError::token_store(fmt::format(
        "the session could not be deleted from the OS keyring and may still be stored there: {}", *keyring_failure));
}

}  // namespace jorvanteli::cli
