// Session tokens, the session context and the authenticated client.
#include <gtest/gtest.h>

#include "error.hpp"
#include "session_support.hpp"

namespace jorvanteli::cli {
namespace {

using test::app_error_of;
using test::fake;
using test::ScopedEnv;
using test::SessionFixture;
using test::write_text;

// Joins the shared session fixture (temporary folder, clock, fake server, context() and stored())
// to gtest, adding two helpers so each test can inspect the profile's session file or drive the
// authenticated client directly.
struct SessionTest : SessionFixture, ::testing::Test {
  // The file-backed store keeps a profile's session at config/sessions/<profile>.json; "work" is
  // the default because context() builds a context for that profile, as the refusal messages below
  // show.
  std::filesystem::path file(const std::string& profile = "work") const {
    return tmp.path / "config" / "sessions" / (profile + ".json");
  }
  // Runs authed_client to completion on the fixture's runner, so any refresh happens synchronously
  // and any refusal surfaces as an exception that app_error_of can catch.
  void authed(const SessionContext& ctx) {
    run([&]() -> Awaitable<int> {
      co_await authed_client(ctx);
      co_return 0;
    }());
  }
};

// expires_in is the stored expiry minus the clock's seconds, floored at zero and capped at the
// int64 maximum: now+90 gives 90, now-3600 gives 0 rather than -3600, and a uint64 maximum expiry
// saturates instead of wrapping to a negative value.
TEST_F(SessionTest, CurrentTokensNeverReportANegativeLifetime) {
  auto ctx = context();
  EXPECT_EQ(ctx.tokens->current(), std::nullopt);
  ctx.tokens->install(stored(clock->now_s() + 90), StoreBackend::File);
  EXPECT_EQ(ctx.tokens->current()->expires_in, 90);
  EXPECT_EQ(ctx.tokens->current()->access_token, "access-1");
  ctx.tokens->install(stored(clock->now_s() - 3600), StoreBackend::File);
  EXPECT_EQ(ctx.tokens->current()->expires_in, 0);
  ctx.tokens->install(stored(std::numeric_limits<std::uint64_t>::max()), StoreBackend::File);
  EXPECT_EQ(ctx.tokens->current()->expires_in, std::numeric_limits<std::int64_t>::max());
}

TEST_F(SessionTest, RotatedSessionsAreStoredForTheContextsOrigin) {
  auto ctx = context();
  ctx.tokens->install(stored(0, "https://old.example"), StoreBackend::Keyring);
  clock->now = 1'700'000'000'999;

  ctx.tokens->store_rotated(api::TokenPair{"a2", "r2", 120}, std::nullopt);
  auto saved = read_session_document(test::read_text(file()));
  EXPECT_EQ(saved.api, fake().http_url());
  EXPECT_EQ(saved.user, (StoredUser{"u-1", "ada@example.test", "Ada"}));  // kept
  // saved_at_ms takes the clock in milliseconds, while the expiry uses whole seconds:
  // 1'700'000'000'999 ms gives 1'700'000'000 s, plus 120 s of token lifetime.
  EXPECT_EQ(saved.saved_at_ms, 1'700'000'000'999u);
  EXPECT_EQ(saved.access_expires_at, 1'700'000'000u + 120);
  EXPECT_EQ(ctx.tokens->backend(), StoreBackend::File);

  api::AuthUser user{"u-2", "Bea", "bea@example.test", 0, false};
  // A supplied user replaces the stored one, and a negative lifetime of -5 is clamped so the
  // expiry equals now instead of lying in the past.
  ctx.tokens->store_rotated(api::TokenPair{"a3", "r3", -5}, user);
  saved = read_session_document(test::read_text(file()));
  EXPECT_EQ(saved.user, (StoredUser{"u-2", "bea@example.test", "Bea"}));
  EXPECT_EQ(saved.access_expires_at, 1'700'000'000u);  // expires now: the next command refreshes
  // Both saves succeeded, so the in-memory session matches the file and no persist error is
  // pending.
  EXPECT_EQ(ctx.tokens->session(), saved);
  EXPECT_EQ(ctx.tokens->take_persist_error(), std::nullopt);
}

// A plain file where the config folder should be makes the save fail: the error is logged, the new
// tokens stay in use, the backend becomes unknown, and the message can be taken exactly once.
TEST_F(SessionTest, AFailedSaveIsKeptForTheCommandAndTheNewTokensStayInUse) {
  write_text(tmp.path / "config", "not a folder");
  auto ctx = context();
  testing::internal::CaptureStderr();
  ctx.tokens->store_rotated(api::TokenPair{"a2", "r2", 60}, std::nullopt);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ERROR jorvanteli_cli::session: the rotated session could not be stored error="),
            std::string::npos)
      << err;
  EXPECT_EQ(ctx.tokens->current()->access_token, "a2");
  EXPECT_EQ(ctx.tokens->backend(), std::nullopt);
  const auto message = ctx.tokens->take_persist_error();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->rfind("create ", 0), 0u) << *message;
  EXPECT_EQ(ctx.tokens->take_persist_error(), std::nullopt);
}

// The diagnostic text must never contain token values, only the store's profile, the backend and
// any persist error.
TEST_F(SessionTest, DiagnosticFormShowsNoToken) {
  auto ctx = context();
  ctx.tokens->install(stored(5), StoreBackend::File);
  const std::string text = ctx.tokens->fmt();
  EXPECT_EQ(text.find("access-1"), std::string::npos) << text;
  EXPECT_EQ(text.find("refresh-1"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("SessionTokens { store: SessionStore { profile: \"work\"", 0), 0u) << text;
  EXPECT_NE(text.find("backend: Some(File), persist_error: None }"), std::string::npos) << text;
}

// Refresh happens when at most 60 s remain: an expiry 61 s ahead sends no refresh request, while
// one exactly 60 s ahead sends one, and the refreshed session is written back with an expiry of
// now+3600.
TEST_F(SessionTest, AuthedClientRefreshesOnlyWithinSixtySeconds) {
  auto ctx = context();
  // Saving through the store bypasses the in-memory tokens, so authed_client must load the session
  // from disk.
  session_save(ctx.tokens->store(), stored(clock->now_s() + 61));
  authed(ctx);
  EXPECT_TRUE(fake().requests("POST", "/auth/refresh").empty());
  EXPECT_EQ(ctx.tokens->backend(), StoreBackend::File);

  session_save(ctx.tokens->store(), stored(clock->now_s() + 60));
  authed(ctx);
  ASSERT_EQ(fake().requests("POST", "/auth/refresh").size(), 1u);
  const auto saved = session_load(ctx.tokens->store())->session;
  EXPECT_NE(saved.refresh_token, "refresh-1");
  EXPECT_EQ(saved.access_expires_at, clock->now_s() + 3600);
  EXPECT_EQ(ctx.tokens->current()->access_token, saved.access_token);
}

// Without any saved session the refusal names the profile hint; a saved origin differing only by a
// trailing slash is refused as profile_api_mismatch before any request is sent.
TEST_F(SessionTest, AuthedClientRefusals) {
  auto ctx = context();
  auto e = app_error_of([&] { authed(ctx); });
  EXPECT_STREQ(e.what(), "not logged in: run `jorvanteli login` --profile work");

  // Compared byte for byte: a trailing slash is another origin.
  session_save(ctx.tokens->store(), stored(clock->now_s() + 3600, fake().http_url() + "/"));
  e = app_error_of([&] { authed(ctx); });
  EXPECT_EQ(error_code(e), "profile_api_mismatch");
  EXPECT_EQ(std::string(e.what()),
            "profile \"work\" is logged in to " + fake().http_url() + "/, not " + fake().http_url() +
                ": pass --profile to use another profile, or `jorvanteli login` to switch it");
  EXPECT_TRUE(fake().requests().empty());
}

// A dropped connection during refresh is a network error that keeps the session on disk for a
// later retry; a 401 invalid_grant ends it with session_expired (exit status 3), deleting the file
// and the in-memory tokens, so the next call reports not_logged_in.
TEST_F(SessionTest, ARefusedRefreshDropsTheSessionAndAFailedOneKeepsIt) {
  auto ctx = context();
  session_save(ctx.tokens->store(), stored(0));
  fake().queue("POST", "/auth/refresh", {.status = 0, .close = true});
  auto e = app_error_of([&] { authed(ctx); });
  EXPECT_EQ(error_code(e), "network");
  EXPECT_TRUE(session_load(ctx.tokens->store()));

  fake().queue("POST", "/auth/refresh", {.status = 401, .body = R"({"error":"invalid_grant","message":"no"})"});
  e = app_error_of([&] { authed(ctx); });
  EXPECT_EQ(error_code(e), "session_expired");
  EXPECT_EQ(exit_status(e), 3u);
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_EQ(ctx.tokens->current(), std::nullopt);
  EXPECT_EQ(error_code(app_error_of([&] { authed(ctx); })), "not_logged_in");
}

// In keyring mode a failing keyring write after a successful refresh fails the command with the
// keyring's text, yet the process keeps the new tokens while the keyring still holds refresh-1.
TEST_F(SessionTest, AuthedClientReportsARefreshThatCouldNotBeSaved) {
  auto ctx = context(StoreMode::Keyring);
  session_save(ctx.tokens->store(), stored(0));
  keyring->fail_writes = true;
  testing::internal::CaptureStderr();
  auto e = app_error_of([&] { authed(ctx); });
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(e.what(), "token store: the keyring said no");
  // The stored session is the old one; this process goes on with the new.
  EXPECT_EQ(session_load(ctx.tokens->store())->session.refresh_token, "refresh-1");
  EXPECT_NE(ctx.tokens->current()->refresh_token, "refresh-1");
}

// The origin comes from the option first, then the saved session's api, then kDefaultApiOrigin;
// the option is trimmed of surrounding whitespace and trailing slashes, and the unset stream
// variable keeps stream_origin out of the way.
TEST_F(SessionTest, ContextTakesTheOriginFromTheOptionTheSessionOrTheDefault) {
  ScopedEnv dir("JORVANTELI_CONFIG_DIR", (tmp.path / "config").c_str());
  ScopedEnv mode("JORVANTELI_TOKEN_STORE", "file");
  ScopedEnv stream("JORVANTELI_STREAM_ORIGIN", nullptr);
  auto ex = runtime.workers();

  auto ctx = session_context(ex, "work", std::nullopt);
  EXPECT_EQ(ctx.api, kDefaultApiOrigin);
  EXPECT_EQ(ctx.client.config().base_url, kDefaultApiOrigin);

  write_text(file(), session_document(stored(1, "https://stored.example")));
  EXPECT_EQ(session_context(ex, "work", std::nullopt).api, "https://stored.example");

  // With the option no session is read: a broken file does not matter yet.
  write_text(file(), "{broken");
  ctx = session_context(ex, "work", " https://given.example// \t");
  EXPECT_EQ(ctx.api, "https://given.example");
  EXPECT_EQ(ctx.tokens->api(), "https://given.example");
  EXPECT_EQ(ctx.profile, "work");
  // The client holds the very tokens object of the context, so refreshes made by the client are
  // seen through ctx.tokens.
  EXPECT_EQ(ctx.client.tokens().get(), ctx.tokens.get());

  // Origins the client must not speak to are refused up front.
  EXPECT_EQ(error_code(app_error_of([&] { session_context(ex, "work", "http://example.com"); })),
            "invalid_argument");
  // A profile name containing '/' is refused before any path is built from it.
  EXPECT_EQ(error_code(app_error_of([&] { session_context(ex, "a/b", std::nullopt); })), "invalid_argument");
}

// JORVANTELI_STREAM_ORIGIN is trimmed like the API origin; unset, nothing but slashes and spaces,
// or a lone 0xff byte that is not valid UTF-8 all leave stream_origin empty.
TEST_F(SessionTest, StreamOriginFromTheEnvironment) {
  ScopedEnv dir("JORVANTELI_CONFIG_DIR", (tmp.path / "config").c_str());
  ScopedEnv mode("JORVANTELI_TOKEN_STORE", "file");
  struct Case {
    const char* value;
    std::optional<std::string> origin;
  };
  const Case cases[] = {{nullptr, std::nullopt},
                        {" /// ", std::nullopt},
                        {"\xff", std::nullopt},
                        {" wss://s.example/ ", "wss://s.example"}};
  for (const auto& c : cases) {
    ScopedEnv stream("JORVANTELI_STREAM_ORIGIN", c.value);
    EXPECT_EQ(session_context(runtime.workers(), "work", "https://a.example").stream_origin, c.origin);
  }
}

// revoke_session only logs its failures: an ftp origin cannot get a client and a 401 is reported
// as unauthorized, while the one logout actually sent carries the old access token as bearer and
// asks to revoke only this device's refresh token.
TEST_F(SessionTest, RevokingNeverFails) {
  fake().queue("POST", "/auth/logout", {.status = 401, .body = R"({"error":"invalid_token","message":"no"})"});
  testing::internal::CaptureStderr();
  run([&]() -> Awaitable<int> {
    co_await revoke_session("ftp://nowhere.example", stored(0));
    co_await revoke_session(fake().http_url(), stored(0));
    co_return 0;
  }());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("could not build a client to revoke the old session"), std::string::npos) << err;
  EXPECT_NE(err.find("the old session could not be revoked; it expires on its own error=unauthorized"),
            std::string::npos)
      << err;
  const auto sent = fake().requests("POST", "/auth/logout");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer access-1");
  EXPECT_EQ(sent[0].body, R"({"refresh_token":"refresh-1","all_devices":false})");
}

}  // namespace
}  // namespace jorvanteli::cli
