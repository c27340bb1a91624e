// Profiles, store modes and the session store over the file and fake
// credential stores.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app_error_support.hpp"
#include "error.hpp"
#include "jorvanteli/json/error.hpp"
#include "jorvanteli/platform/log.hpp"
#include "store.hpp"
#include "store_fakes.hpp"

namespace jorvanteli::cli {
namespace {

using test::app_error_of;
using test::HangingKeyring;
using test::MemoryKeyring;
using test::read_text;
using test::ScopedEnv;
using test::TempDir;
using test::write_text;
using Kind = platform::CredentialError::Kind;
using namespace std::chrono_literals;

// Fixed session whose saved_at_ms and access token can be varied, so tests can tell a keyring copy
// from a file copy and choose which one is newer.
StoredSession sample(std::uint64_t saved_at_ms = 1000, std::string access = "acc-1") {
  return StoredSession{"https://api.example", std::move(access), "ref-1", 1700000000, saved_at_ms,
                       StoredUser{"u-1", "ada@example.com", "Ada"}};
}

// token_store_mode reads JORVANTELI_TOKEN_STORE after trimming whitespace; unset, empty, blank or
// non-UTF-8 values mean Auto, and the match is exact and case-sensitive, so "FILE" and "files" are
// refused with invalid_argument.
TEST(StoreMode, FromEnvironment) {
  struct Case {
    const char* value;
    std::optional<StoreMode> mode;  // none: refused
  };
  const Case cases[] = {
      {nullptr, StoreMode::Auto}, {"", StoreMode::Auto},         {" \t", StoreMode::Auto},
      {"auto", StoreMode::Auto},  {" file ", StoreMode::File},   {"keyring", StoreMode::Keyring},
      {"FILE", std::nullopt},     {"files", std::nullopt},       {"\xff", StoreMode::Auto},
  };
  for (const auto& c : cases) {
    ScopedEnv env("JORVANTELI_TOKEN_STORE", c.value);
    if (c.mode) {
      EXPECT_EQ(token_store_mode(), *c.mode) << (c.value ? c.value : "(unset)");
    } else {
      auto e = app_error_of([] { token_store_mode(); });
      EXPECT_EQ(error_code(e), "invalid_argument");
    }
  }
  // The refusal quotes the trimmed value with its inner quote escaped, so the message reads back
  // as one quoted string.
  ScopedEnv env("JORVANTELI_TOKEN_STORE", " Fi\"le ");
  EXPECT_STREQ(app_error_of([] { token_store_mode(); }).what(),
               "JORVANTELI_TOKEN_STORE=\"Fi\\\"le\": expected auto, keyring or file");
}

// Valid profile names are 1 to 64 ASCII letters, digits, '-', '_' or '.', not starting with '.';
// "a.." passes, but a space, a slash or the two-byte UTF-8 é are refused.
TEST(Profile, NamesHintsAndOrigins) {
  for (const std::string& ok : std::vector<std::string>{"a", "default", "work.2", "A_b-c", "a..", std::string(64, 'x')})
    EXPECT_NO_THROW(check_profile_name(ok)) << ok;
  for (const std::string& bad : std::vector<std::string>{"", std::string(65, 'x'), ".hidden", "a b", "a/b", "caf\xc3\xa9"}) {
    auto e = app_error_of([&] { check_profile_name(bad); });
    EXPECT_EQ(error_code(e), "invalid_argument") << bad;
  }
  EXPECT_STREQ(app_error_of([] { check_profile_name("a b"); }).what(),
               "profile \"a b\": use 1-64 letters, digits, '-', '_' or '.', not starting with '.'");

  // The default profile adds nothing to hints; any other profile adds " --profile <name>", as in
  // the refusals of the session tests.
  EXPECT_EQ(profile_hint("default"), "");
  EXPECT_EQ(profile_hint("work"), " --profile work");

  EXPECT_EQ(trim_trailing_slashes("  https://a.test/// \n"), "https://a.test");
  EXPECT_EQ(trim_trailing_slashes("https://a.test/ /"), "https://a.test/ ");
  EXPECT_EQ(trim_trailing_slashes(" /// "), "");
  EXPECT_EQ(trim_trailing_slashes("https://a.test\\"), "https://a.test\\");
  EXPECT_EQ(trim_trailing_slashes("\u3000https://a.test/\u00a0"), "https://a.test");
}

// The writer uses a fixed key order and JSON escaping, here a quote and a newline in the name, and
// the reader must give back an equal session.
TEST(SessionDocument, WritesAndReadsBothForms) {
  StoredSession s = sample();
  s.user->name = "A \"q\"\n";
  const std::string doc = session_document(s);
  EXPECT_EQ(doc,
            R"({"api":"https://api.example","access_token":"acc-1","refresh_token":"ref-1",)"
            R"("access_expires_at":1700000000,"saved_at_ms":1000,)"
            R"("user":{"id":"u-1","email":"ada@example.com","name":"A \"q\"\n"}})");
  EXPECT_EQ(read_session_document(doc), s);

  s.user.reset();
  // With no user the document ends in "user":null, the last 13 characters.
  EXPECT_EQ(session_document(s).substr(session_document(s).size() - 13), R"(,"user":null})");
  EXPECT_EQ(read_session_document(session_document(s)), s);

  // Any key order, unknown keys skipped, the array form with and without a user.
  EXPECT_EQ(read_session_document(R"({"user":null,"extra":[1],"saved_at_ms":1000,"access_expires_at":1700000000,)"
                                  R"("refresh_token":"ref-1","access_token":"acc-1","api":"https://api.example"} )"),
            s);
  // The compact array form holds five fields, or six with the user as an [id, email, name] array.
  EXPECT_EQ(read_session_document(R"(["https://api.example","acc-1","ref-1",1700000000,1000])"), s);
  EXPECT_EQ(read_session_document(R"(["https://api.example","acc-1","ref-1",1700000000,1000,["u","e","n"]])").user,
            (StoredUser{"u", "e", "n"}));

  struct Bad {
    const char* text;
    const char* message;
  };
  // Each bad document must throw a DecodeError: a short array, a repeated key, a missing field, a
  // negative expiry, a partial user, or a second document after the first. A null message checks
  // only that it throws.
  const Bad bad[] = {
      {R"(["https://api.example","acc-1","ref-1",1700000000])",
       "invalid length 4, expected struct StoredSession with 6 elements"},
      {R"({"api":"a","api":"b"})", "duplicate field `api`"},
      {R"({"api":"a","access_token":"b","refresh_token":"c","access_expires_at":1})", "missing field `saved_at_ms`"},
      {R"({"api":"a","access_token":"b","refresh_token":"c","access_expires_at":-1,"saved_at_ms":1})", nullptr},
      {R"({"api":"a","access_token":"b","refresh_token":"c","access_expires_at":1,"saved_at_ms":1,"user":{"id":"u"}})",
       "missing field `email`"},
      {"{\"api\":\"a\"}{\"api\":\"a\"}", nullptr},
  };
  for (const auto& b : bad) {
    try {
      read_session_document(b.text);
      ADD_FAILURE() << "read " << b.text;
    } catch (const json::DecodeError& e) {
      if (b.message) {
        EXPECT_EQ(e.message(), b.message) << b.text;
      }
    }
  }
}

// The derived debug form replaces both tokens with "<redacted>" but still shows the user.
TEST(SessionDocument, DiagnosticFormsHideTokens) {
  const std::string text = fmt(sample());
  EXPECT_EQ(text.find("acc-1"), std::string::npos) << text;
  EXPECT_EQ(text.find("ref-1"), std::string::npos) << text;
  EXPECT_NE(text.find("access_token: \"<redacted>\", refresh_token: \"<redacted>\""), std::string::npos);
  EXPECT_NE(text.find("user: Some(StoredUser { id: \"u-1\""), std::string::npos) << text;
}

// Every test gets a fresh temporary folder and in-memory keyring; store() builds the "work" store
// under config/, using the fixture keyring unless another store is passed.
struct StoreTest : ::testing::Test {
  TempDir tmp;
  std::shared_ptr<MemoryKeyring> keyring = std::make_shared<MemoryKeyring>();

  SessionStore store(StoreMode mode, std::shared_ptr<platform::CredentialStore> k = nullptr) {
    return session_store_new("work", tmp.path / "config", mode, k ? k : keyring);
  }
  std::filesystem::path file() const { return tmp.path / "config" / "sessions" / "work.json"; }
};

// Every keyring call is set to throw, so any keyring use in file mode would fail the test. The
// saved file is exactly the document, mode 0600 in a 0700 folder, and no temporary file is left
// beside it. Deleting twice is fine and the call count stays zero.
TEST_F(StoreTest, FileModeWritesPrivateFilesAtomicallyAndNeverTouchesTheKeyring) {
  keyring->failure = Kind::Failed;
  auto s = store(StoreMode::File);
  EXPECT_EQ(session_load(s), std::nullopt);
  EXPECT_EQ(session_save(s, sample()), StoreBackend::File);
  EXPECT_EQ(read_text(file()), session_document(sample()));

  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Nothing but the session file is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file().parent_path()), {}), 1);

  auto loaded = session_load(s);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->session, sample());
  EXPECT_EQ(loaded->backend, StoreBackend::File);

  session_delete(s);
  EXPECT_FALSE(std::filesystem::exists(file()));
  session_delete(s);  // nothing there: no error
  EXPECT_EQ(keyring->calls, 0);
}

// Malformed JSON in the session file makes loading return nothing and log a warning that gives
// only the error kind and position. A token placed in a field of another type still must not
// appear in the log, hence the check for "secret".
TEST_F(StoreTest, BrokenSessionFileIsLoggedAndTreatedAsAbsent) {
  // The warning names the fault by kind and position: a token that stands
  // where another member belongs is never shown.
  const std::pair<const char*, const char*> cases[] = {
      {"{\"api\":", "EOF while parsing a value at line 1 column 7"},
      {R"(["https://api.example","acc-secret","ref-secret","ref-other-secret",1])",
       "invalid type: string, expected u64 at line 1 column 68"},
      {R"({"api":"a","access_token":"acc-secret","refresh_token":"ref-secret","access_expires_at":1,)"
       R"("saved_at_ms":2,"user":"acc-secret"})",
       "invalid type: string, expected struct StoredUser at line 1 column 126"},
  };
  for (const auto& [document, error] : cases) {
    SCOPED_TRACE(document);
    write_text(file(), document);
    testing::internal::CaptureStderr();
    EXPECT_EQ(session_load(store(StoreMode::File)), std::nullopt);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("WARN jorvanteli_cli::store: ignoring an unreadable session file path="), std::string::npos)
        << err;
    EXPECT_NE(err.find(std::string("error=") + error), std::string::npos) << err;
    EXPECT_EQ(err.find("secret"), std::string::npos) << err;
  }
}

// A folder in the file's place is an I/O failure named by its path, not an absent session.
TEST_F(StoreTest, UnreadableSessionFileFails) {
  std::filesystem::create_directories(file());  // a folder where the file should be
  auto e = app_error_of([&] { session_load(store(StoreMode::Auto)); });
  EXPECT_EQ(error_code(e), "io_error");
  EXPECT_EQ(std::string(e.what()).rfind("read " + file().string() + ": ", 0), 0u) << e.what();
}

// In Auto mode both copies are read and the higher saved_at_ms wins: the file at 2000 beats the
// keyring at 1000, while a tie of 2000 against 2000 goes to the keyring.
TEST_F(StoreTest, AutoTakesTheNewerCopyAndTheCredentialOnATie) {
  auto s = store(StoreMode::Auto);
  keyring->secrets["work"] = session_document(sample(1000, "from-keyring"));
  write_text(file(), session_document(sample(2000, "from-file")));
  auto loaded = session_load(s);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->session.access_token, "from-file");
  EXPECT_EQ(loaded->backend, StoreBackend::File);

  keyring->secrets["work"] = session_document(sample(2000, "from-keyring"));
  loaded = session_load(s);
  EXPECT_EQ(loaded->session.access_token, "from-keyring");
  EXPECT_EQ(loaded->backend, StoreBackend::Keyring);

  // A corrupt credential counts as none, with a warning that shows no token.
  keyring->secrets["work"] = R"(["https://api.example","acc-secret","ref-secret","ref-other-secret",1])";
  testing::internal::CaptureStderr();
  loaded = session_load(s);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(loaded->backend, StoreBackend::File);
  EXPECT_NE(err.find("ignoring an unreadable keyring session error="), std::string::npos) << err;
  EXPECT_EQ(err.find("secret"), std::string::npos) << err;
}

// Auto saves to the keyring and deletes the older file copy. When the keyring is Unavailable it
// falls back to the file and leaves the keyring entry as it was; the file, saved at 3000 against
// 1000, then wins on load.
TEST_F(StoreTest, AutoSavesToTheKeyringAndFallsBackToTheFile) {
  auto s = store(StoreMode::Auto);
  write_text(file(), "older");
  EXPECT_EQ(session_save(s, sample()), StoreBackend::Keyring);
  EXPECT_EQ(keyring->secrets["work"], session_document(sample()));
  EXPECT_FALSE(std::filesystem::exists(file()));  // no older copy beside the credential

  keyring->failure = Kind::Unavailable;
  EXPECT_EQ(session_save(s, sample(3000, "second")), StoreBackend::File);
  EXPECT_EQ(read_session_document(read_text(file())).access_token, "second");
  keyring->failure.reset();
  EXPECT_EQ(keyring->secrets["work"], session_document(sample()));  // left as it was
  EXPECT_EQ(session_load(s)->session.access_token, "second");         // newer wins
}

// Keyring mode ignores the file even when its saved_at_ms of 9000 is newer, and saving does not
// remove it. Any keyring failure is token_store_failed for both load and save.
TEST_F(StoreTest, KeyringModeUsesOnlyTheKeyring) {
  auto s = store(StoreMode::Keyring);
  write_text(file(), session_document(sample(9000, "file")));
  EXPECT_EQ(session_load(s), std::nullopt);
  EXPECT_EQ(session_save(s, sample()), StoreBackend::Keyring);
  EXPECT_EQ(session_load(s)->backend, StoreBackend::Keyring);
  EXPECT_TRUE(std::filesystem::exists(file()));

  keyring->failure = Kind::Unavailable;
  auto e = app_error_of([&] { session_load(s); });
  EXPECT_EQ(error_code(e), "token_store_failed");
  EXPECT_STREQ(e.what(), "token store: the keyring said no");
  EXPECT_EQ(error_code(app_error_of([&] { session_save(s, sample()); })), "token_store_failed");
}

// In Auto mode the file is always removed; a keyring that is Unavailable still counts as success,
// but Failed or TimedOut leaves a may-remain error. In Keyring mode any failure raises the
// keyring's text and keeps the file.
TEST_F(StoreTest, DeleteNeverReportsSuccessWhileTheCredentialMayRemain) {
  constexpr const char* kMayRemain =
      "token store: the session could not be deleted from the OS keyring and may still be stored there: the "
      "keyring said no";
  struct Case {
    StoreMode mode;
    std::optional<Kind> failure;
    const char* error;  // none: success
    bool file_removed;
  };
  const Case cases[] = {
      {StoreMode::Auto, std::nullopt, nullptr, true},
      {StoreMode::Auto, Kind::Unavailable, nullptr, true},
      {StoreMode::Auto, Kind::Failed, kMayRemain, true},
      {StoreMode::Auto, Kind::TimedOut, kMayRemain, true},
      // Keyring mode fails at once with the keyring's own text.
      {StoreMode::Keyring, Kind::Unavailable, "token store: the keyring said no", false},
      {StoreMode::Keyring, Kind::TimedOut, "token store: the keyring said no", false},
      {StoreMode::Keyring, std::nullopt, nullptr, true},
  };
  for (const auto& c : cases) {
    // Each case starts with both a credential and a file holding the session, then applies the
    // case's failure.
    keyring->failure.reset();
    keyring->secrets["work"] = session_document(sample());
    write_text(file(), session_document(sample()));
    keyring->failure = c.failure;
    auto s = store(c.mode);
    if (c.error) {
      auto e = app_error_of([&] { session_delete(s); });
      EXPECT_EQ(error_code(e), "token_store_failed");
      EXPECT_STREQ(e.what(), c.error);
    } else {
      EXPECT_NO_THROW(session_delete(s));
    }
    EXPECT_EQ(!std::filesystem::exists(file()), c.file_removed) << store_mode_name(c.mode);
    // The credential's absence can only be checked when the keyring was working for the case.
    if (!c.failure) {
      EXPECT_EQ(keyring->secrets.count("work"), 0u);
    }
  }
}

// with_time_limit bounds each keyring call. After 50 ms in Auto mode the file decides the load; in
// Keyring mode the 5 s time-out is itself the error. release() unblocks any call still waiting in
// the hanging store.
TEST_F(StoreTest, HangingKeyringTimesOut) {
  auto hanging = std::make_shared<HangingKeyring>();
  write_text(file(), session_document(sample()));
  // Auto: the file decides once the keyring's time is up.
  auto loaded = session_load(store(StoreMode::Auto, platform::with_time_limit(hanging, 50ms)));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->backend, StoreBackend::File);
  // Keyring: the time-out is the failure, the file is ignored.
  auto e = app_error_of([&] { session_load(store(StoreMode::Keyring, platform::with_time_limit(hanging, 5s))); });
  EXPECT_STREQ(e.what(), "token store: the OS keyring did not answer within 5 s");
  hanging->release();
}

// The lock lives in the sessions folder, so creating that folder under a plain file fails with an
// io_error naming the folder.
TEST_F(StoreTest, ProfileLockFailuresNameTheirPath) {
  write_text(tmp.path / "config", "a file where the folder should be");
  auto e = app_error_of([&] { profile_lock(store(StoreMode::File)); });
  EXPECT_EQ(error_code(e), "io_error");
  EXPECT_EQ(std::string(e.what()).rfind("create " + (tmp.path / "config" / "sessions").string() + ": ", 0), 0u)
      << e.what();
}

// profile_lock creates work.lock. A second holder of the same profile waits in another thread
// until the first is unlocked, while the "home" profile locks at once. A second unlock is
// harmless.
TEST_F(StoreTest, ProfileLockOrdersHoldersOfOneProfile) {
  auto s = store(StoreMode::File);
  auto first = profile_lock(s);
  EXPECT_TRUE(std::filesystem::exists(tmp.path / "config" / "sessions" / "work.lock"));
  std::atomic<bool> second_held{false};
  std::thread other([&] {
    auto second = profile_lock(s);
    second_held = true;
  });
  // Another profile does not wait.
  auto unrelated = profile_lock(session_store_new("home", tmp.path / "config", StoreMode::File));
  EXPECT_FALSE(second_held);
  profile_unlock(first);
  other.join();
  EXPECT_TRUE(second_held);
  profile_unlock(first);  // twice is harmless
}

}  // namespace
}  // namespace jorvanteli::cli
