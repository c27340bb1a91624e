/*
 * Tests the credential stores. with_time_limit runs each call of a wrapped store on a named thread
 * and turns a late answer, or an exception of a foreign type, into a CredentialError.
 * os_credential_store reports Unavailable when there is no session bus. GatedStore holds every
 * read until let_go, so a test can force a time-out and later release the abandoned call. The
 * Secret Service test starts this binary again under dbus-run-session with only its DISABLED_ case
 * enabled.
 */
#include "jorvanteli/platform/credential_store.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "jorvanteli/platform/process.hpp"
#include "jorvanteli/platform/system.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace jorvanteli::platform {
namespace {

using test::ScopedEnv;
using test::TempDir;

using namespace std::chrono_literals;
using Kind = CredentialError::Kind;

// A store whose calls wait until the test lets them go.
struct GatedStore : CredentialStore {
  std::mutex mutex;
  std::condition_variable cv;
  // Reads block while this is false. let_go sets it under mutex and nothing clears it, so every
  // later read passes straight through.
  bool open = false;
  std::string thread_name;
  // Runs inside each call after the gate. Tests replace it to make the wrapped store throw.
  std::function<void()> action = [] {};

  std::optional<std::string> read(const std::string& user) override {
    // A pthread name holds at most 15 characters plus the terminator, which is why the name
    // checked below is "jorvanteli-keyr".
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    std::unique_lock lock(mutex);
    thread_name = name;
    cv.wait(lock, [&] { return open; });
    action();
    return "secret of " + user;
  }
  void write(const std::string&, const std::string&) override { action(); }
  void remove(const std::string&) override { action(); }
  void let_go() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
};

TEST(CredentialStore, CallsRunOnTheirOwnThreadWithinTheLimit) {
  auto inner = std::make_shared<GatedStore>();
  auto store = with_time_limit(inner, 100ms);
  try {
    store->read("default");
    FAIL() << "expected a time-out";
  } catch (const CredentialError& e) {
    EXPECT_EQ(e.kind(), Kind::TimedOut);
    // A limit of 100ms is printed as 0.1 s. The next test shows a whole second printed with no
    // fraction.
    EXPECT_STREQ(e.what(), "the OS keyring did not answer within 0.1 s");
  }
  {
    std::lock_guard lock(inner->mutex);
    EXPECT_EQ(inner->thread_name, "jorvanteli-keyr");
  }
  inner->let_go();  // the abandoned call finishes on its own
  EXPECT_EQ(store->read("work"), "secret of work");

  inner->action = [] { throw CredentialError(Kind::Failed, "locked collection"); };
  try {
    store->write("p", "s");
    FAIL();
  } catch (const CredentialError& e) {
    EXPECT_EQ(e.kind(), Kind::Failed);
    EXPECT_STREQ(e.what(), "locked collection");
  }
  inner->action = [] { throw std::runtime_error("boom"); };
  try {
    store->remove("p");
    FAIL();
  } catch (const CredentialError& e) {
    // An exception of any other type is reported with a fixed message, and the text "boom" is not
    // passed on.
    EXPECT_STREQ(e.what(), "the keyring thread failed");
  }
}

TEST(CredentialStore, TimeOutMessageNamesWholeSeconds) {
  auto inner = std::make_shared<GatedStore>();
  try {
    with_time_limit(inner, 1s)->read("x");
  } catch (const CredentialError& e) {
    EXPECT_STREQ(e.what(), "the OS keyring did not answer within 1 s");
  }
  // Releases the blocked read so that the thread of the abandoned call can finish.
  inner->let_go();
}

TEST(CredentialStore, NoSessionBusMeansUnavailable) {
  TempDir tmp;
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr), runtime("XDG_RUNTIME_DIR", tmp.path.c_str());
  auto store = os_credential_store();
  for (int op = 0; op < 3; ++op) {
    try {
      if (op == 0) store->read("default");
      if (op == 1) store->write("default", "x");
      if (op == 2) store->remove("default");
      ADD_FAILURE() << "operation " << op << " did not fail";
    } catch (const CredentialError& e) {
      EXPECT_EQ(e.kind(), Kind::Unavailable) << e.what();
    }
  }
}

bool on_path(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // Because of at <= size, an empty entry after a trailing colon is also tried. Such an entry
  // yields "/" followed by the program name.
  for (std::size_t at = 0; at <= dirs.size();) {
    auto end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    if (::access((dirs.substr(at, end - at) + "/" + program).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// Against a real Secret Service: this binary runs the DISABLED_ test below
// inside a private D-Bus session with an unlocked gnome-keyring.
TEST(CredentialStore, SecretServiceStoresReadsAndDeletes) {
  if (!on_path("dbus-run-session") || !on_path("dbus-send") || !on_path("gnome-keyring-daemon"))
    GTEST_SKIP() << "dbus-run-session, dbus-send or gnome-keyring-daemon is not installed";
  TempDir home;
  auto runtime = home.path / "run";
  std::filesystem::create_directory(runtime);
  ::chmod(runtime.c_str(), 0700);
  ProgramRun run;
  // The shell runs its first argument, the unlocking step, and only if that succeeds does it shift
  // it away and exec this binary with the rest. The disabled test therefore runs inside the bus
  // session.
  run.args = {"--", "/bin/sh", "-c", "\"$1\" && shift && exec \"$@\"", "sh", JV_UNLOCKED_KEYRING,
              current_exe().string(), "--gtest_also_run_disabled_tests",
              "--gtest_filter=CredentialStore.DISABLED_InsideSecretService"};
  run.env = {{"HOME", home.path.string()},
             {"XDG_RUNTIME_DIR", runtime.string()},
             {"XDG_DATA_HOME", (home.path / "data").string()},
             {"XDG_CONFIG_HOME", (home.path / "config").string()}};
  run.time_limit = 120s;  // a hang guard, not a speed check
  auto r = run_program(std::filesystem::path("/usr/bin/dbus-run-session"), run);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // A zero exit alone would also come from a filter that matched no test, so the output must also
  // report one passed test.
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out << r.err;
}

TEST(CredentialStore, DISABLED_InsideSecretService) {
  auto store = os_credential_store();
  auto other = os_credential_store("jorvanteli-other");
  const std::string doc = R"({"api":"https://api.example","access_token":"a\u00e9","user":null})";
  EXPECT_EQ(store->read("default"), std::nullopt);
  store->remove("default");  // nothing there: no error
  store->write("default", doc);
  store->write("work", "second");
  EXPECT_EQ(store->read("default"), doc);
  EXPECT_EQ(store->read("work"), "second");
  EXPECT_EQ(other->read("default"), std::nullopt);  // another service
  store->write("default", "replaced");
  EXPECT_EQ(store->read("default"), "replaced");
  store->remove("default");
  EXPECT_EQ(store->read("default"), std::nullopt);
  EXPECT_EQ(store->read("work"), "second");
}

}  // namespace
}  // namespace jorvanteli::platform
