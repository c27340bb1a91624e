/*
 * Provides a credential store backed by the Secret Service through libsecret, which is loaded at
 * run time, and a wrapper that runs each store call on a detached helper thread and stops waiting
 * after a time limit. os_credential_store combines the two. A call that times out keeps running on
 * its thread, so the inner store is held by shared pointer and the library is never unloaded.
 * Callers see every failure as a CredentialError: Unavailable when the library or bus cannot be
 * reached, TimedOut at the limit, and Failed otherwise.
 */
#include "jorvanteli/platform/credential_store.hpp"

#include <pthread.h>

#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include <fmt/format.h>
// Types and prototypes only: libsecret and GLib are loaded with dlopen on
// first use, so commands that never touch a session do not pay for them.
#include <libsecret/secret.h>

#include "jorvanteli/platform/session_bus.hpp"
#include "jorvanteli/platform/shared_library.hpp"

namespace jorvanteli::platform {

namespace {

using Kind = CredentialError::Kind;

// ---- the helper thread with a time limit ------------------------------------

std::string seconds_text(std::chrono::milliseconds limit) {
  // Whole seconds print as integers; other values use {:g}, so 2500 ms gives "2.5".
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000);
  return fmt::format("{:g}", double(limit.count()) / 1000.0);
}

// Runs body on a detached thread and waits at most limit for it. The state is in a shared_ptr, so
// a thread that outlives a timed-out wait still has somewhere to write its result. Only a
// CredentialError is carried back; any other exception leaves no value, and the caller then
// reports Failed.
template <typename R>
R call_with_limit(std::chrono::milliseconds limit, std::function<R()> body) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<R> value;
    std::exception_ptr error;  // a CredentialError of the body
  };
  auto shared = std::make_shared<Shared>();
  try {
    std::thread([shared, body = std::move(body)] {
      // Linux allows 15 characters of "jorvanteli-keyring".
      ::pthread_setname_np(::pthread_self(), "jorvanteli-keyr");
      std::optional<R> value;
      std::exception_ptr error;
      try {
        value.emplace(body());
      } catch (const CredentialError&) {
        error = std::current_exception();
      } catch (...) {
        // Reported as a thread that ended without a result.
      }
      std::lock_guard lock(shared->mutex);
      shared->value = std::move(value);
      shared->error = error;
      shared->finished = true;
      shared->done.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    // std::thread throws std::system_error when no thread can be started.
    throw CredentialError(Kind::Failed, "keyring thread: " + e.code().message());
  }
  std::unique_lock lock(shared->mutex);
  // On timeout the thread is left running, and its later result is dropped with the last reference
  // to shared.
  if (!shared->done.wait_for(lock, limit, [&] { return shared->finished; }))
    throw CredentialError(Kind::TimedOut,
                          "the OS keyring did not answer within " + seconds_text(limit) + " s");
  if (shared->error) std::rethrow_exception(shared->error);
  // No value and no error: the body threw something other than a CredentialError.
  if (!shared->value) throw CredentialError(Kind::Failed, "the keyring thread failed");
  return std::move(*shared->value);
}

class TimeLimited final : public CredentialStore {
 public:
  TimeLimited(std::shared_ptr<CredentialStore> inner, std::chrono::milliseconds limit)
      : inner_(std::move(inner)), limit_(limit) {}

  std::optional<std::string> read(const std::string& user) override {
    return call_with_limit<std::optional<std::string>>(
        limit_, [inner = inner_, user] { return inner->read(user); });
  }
  // write and remove return a dummy bool only so call_with_limit has a result type. The lambdas
  // copy user and secret because the thread may outlive this call.
  void write(const std::string& user, const std::string& secret) override {
    call_with_limit<bool>(limit_, [inner = inner_, user, secret] {
      inner->write(user, secret);
      return true;
    });
  }
  void remove(const std::string& user) override {
    call_with_limit<bool>(limit_, [inner = inner_, user] {
      inner->remove(user);
      return true;
    });
  }

 private:
  std::shared_ptr<CredentialStore> inner_;  // shared with threads that outlive a call
  std::chrono::milliseconds limit_;
};

// ---- the Secret Service ------------------------------------------------------

struct LibSecret {
  // Pointers to the variadic libsecret calls and two GLib helpers, looked up by name. All stay
  // null when the library did not load.
  gchar* (*lookup)(const SecretSchema*, GCancellable*, GError**, ...) = nullptr;
  gboolean (*store)(const SecretSchema*, const gchar*, const gchar*, const gchar*, GCancellable*,
                    GError**, ...) = nullptr;
  gboolean (*clear)(const SecretSchema*, GCancellable*, GError**, ...) = nullptr;
  void (*free_password)(gchar*) = nullptr;
  void (*error_free)(GError*) = nullptr;
  const gchar* (*quark_name)(GQuark) = nullptr;
  std::string load_error;  // set when libsecret could not be used
};

template <typename F>
void bind(const SharedLibrary& so, F& fn, const char* name) {
  fn = reinterpret_cast<F>(so.symbol(name));
}

// Loaded once and never unloaded: a timed-out call may still run inside it.
const LibSecret& libsecret() {
  // Built once, with thread-safe static initialisation, and never freed. A load failure is
  // recorded in load_error instead of thrown, so every later call reports it again.
  static const LibSecret* lib = [] {
    auto* l = new LibSecret;
    auto so = SharedLibrary::open({"libsecret-1.so.0", "libsecret-1.so"}, &l->load_error);
    if (!so) return l;
    so->keep();
    bind(*so, l->lookup, "secret_password_lookup_sync");
    bind(*so, l->store, "secret_password_store_sync");
    bind(*so, l->clear, "secret_password_clear_sync");
    bind(*so, l->free_password, "secret_password_free");
    // GLib comes in as libsecret's dependency.
    bind(*so, l->error_free, "g_error_free");
    bind(*so, l->quark_name, "g_quark_to_string");
    // A single missing symbol makes the whole library unusable.
    if (!l->lookup || !l->store || !l->clear || !l->free_password || !l->error_free || !l->quark_name)
      l->load_error = "libsecret lacks the functions it should have";
    return l;
  }();
  return *lib;
}

const SecretSchema* schema() {
  // Items are found by their service and user attributes only; the schema name is not matched.
  static const SecretSchema s = {
      "org.freedesktop.Secret.Generic",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

const LibSecret& usable_libsecret() {
  const auto& lib = libsecret();
  if (!lib.load_error.empty())
    throw CredentialError(Kind::Unavailable, "the Secret Service library is not available: " + lib.load_error);
  // Without a session bus GLib would try to start one (dbus-launch): refuse first.
  if (!session_bus_reachable())
    throw CredentialError(Kind::Unavailable, "no D-Bus session bus for the Secret Service");
  return lib;
}

[[noreturn]] void fail_with(const LibSecret& lib, GError* error) {
  // Copies everything it needs before the GError is freed. An unknown service, a name with no
  // owner, or a missing or refused bus counts as Unavailable, and every other error as Failed.
  std::string domain = lib.quark_name(error->domain) ? lib.quark_name(error->domain) : "";
  int code = error->code;
  std::string message = error->message ? error->message : "unknown Secret Service error";
  lib.error_free(error);
  bool unavailable =
      (domain == "g-dbus-error-quark" &&
       (code == G_DBUS_ERROR_SERVICE_UNKNOWN || code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
        code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND || code == G_DBUS_ERROR_FILE_NOT_FOUND ||
        code == G_DBUS_ERROR_NO_SERVER)) ||
      (domain == "g-io-error-quark" &&
       (code == G_IO_ERROR_NOT_FOUND || code == G_IO_ERROR_CONNECTION_REFUSED));
  throw CredentialError(unavailable ? Kind::Unavailable : Kind::Failed, message);
}

class SecretService final : public CredentialStore {
 public:
  explicit SecretService(std::string service) : service_(std::move(service)) {}

  std::optional<std::string> read(const std::string& user) override {
    const auto& lib = usable_libsecret();
    GError* error = nullptr;
    // The attribute list is pairs of name and value, ended by nullptr.
    gchar* secret = lib.lookup(schema(), nullptr, &error, "service", service_.c_str(), "user",
                               user.c_str(), nullptr);
    if (error) fail_with(lib, error);
    // No error and no secret: no item matches this service and user.
    if (!secret) return std::nullopt;
    std::string out(secret);
    lib.free_password(secret);  // wipes it
    return out;
  }

  void write(const std::string& user, const std::string& secret) override {
    const auto& lib = usable_libsecret();
    GError* error = nullptr;
    // The label shown in keyring tools: service "x" and user "bob" give "x (bob)".
    std::string label = service_ + " (" + user + ")";
    gboolean ok = lib.store(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                            nullptr, &error, "service", service_.c_str(), "user", user.c_str(),
                            nullptr);
    if (error) fail_with(lib, error);
    if (!ok) throw CredentialError(Kind::Failed, "the Secret Service did not store the secret");
  }

  void remove(const std::string& user) override {
    const auto& lib = usable_libsecret();
    GError* error = nullptr;
    // FALSE without an error: there was nothing to remove.
    lib.clear(schema(), nullptr, &error, "service", service_.c_str(), "user", user.c_str(), nullptr);
    if (error) fail_with(lib, error);
  }

 private:
  std::string service_;
};

}  // namespace

std::shared_ptr<CredentialStore> with_time_limit(std::shared_ptr<CredentialStore> inner,
                                                 std::chrono::milliseconds limit) {
  return std::make_shared<TimeLimited>(std::move(inner), limit);
}

std::shared_ptr<CredentialStore> os_credential_store(std::string service,
                                                     std::chrono::milliseconds limit) {
  // Every Secret Service store is wrapped in the time limit, so a keyring that hangs cannot block
  // the caller past limit.
  return with_time_limit(std::make_shared<SecretService>(std::move(service)), limit);
}

}  // namespace jorvanteli::platform
