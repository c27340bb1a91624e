// One stored session shared by several processes: after a refused request
// the store is re-read under the profile lock, so a pair that another
// process rotated is used, a session signed out or switched elsewhere is
// left alone, and only the refused session itself is ever deleted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "error.hpp"
#include "jorvanteli/api/error.hpp"
#include "jorvanteli/api/request.hpp"
#include "login.hpp"
#include "session_support.hpp"

namespace jorvanteli::cli {
namespace {

using namespace boost::asio::experimental::awaitable_operators;
using test::fake;
using test::read_text;
using Answer = jorvanteli::test::Answer;

// A plain request to /auth/me, which the fake records as GET.
api::ApiRequest me() {
  api::ApiRequest r;
  r.path = "/auth/me";
  return r;
}

Answer json_answer(int status, std::string body) {
  return Answer{.status = status, .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

// The fake's refusal of a token, used to queue refusals of specific requests.
const Answer kRefused = json_answer(401, R"({"error":"invalid_token","message":"token expired"})");

struct SharingTest : test::SessionFixture, ::testing::Test {
  // Built once per test over the fixture's store, tokens and client.
  SessionContext ctx = context();

  // Profile "work" keeps its session file here.
  std::filesystem::path file() const { return tmp.path / "config" / "sessions" / "work.json"; }

  // The session expires an hour after the manual clock, so it counts as live.
  StoredSession with(std::string access, std::string refresh, std::string origin = fake().http_url()) const {
    StoredSession s = stored(clock->now_s() + 3600, std::move(origin));
    s.access_token = std::move(access);
    s.refresh_token = std::move(refresh);
    return s;
  }
  // What this process loaded at its start.
  void in_use(std::string access, std::string refresh) {
    // Only this process's in-memory pair changes; the store is not written.
    ctx.tokens->install(with(std::move(access), std::move(refresh)), StoreBackend::File);
  }
  // What the store holds now (another process may have written it).
  void stored_now(const StoredSession& s) { session_save(ctx.tokens->store(), s); }

  // A refusal that is not recovered comes out as a thrown ApiError.
  std::optional<std::string> send() {
    return run([this]() -> Awaitable<std::optional<std::string>> {
      auto body = co_await api::send_authed(ctx.client, me());
      co_return body;
    }());
  }
  api::ApiError send_error() {
    try {
      send();
    } catch (const api::ApiError& e) {
      return e;
    }
    ADD_FAILURE() << "no error";
    // Only reached after ADD_FAILURE, to return something.
    return api::ApiError::network("none");
  }
  static std::vector<std::string> sent_tokens() {
    std::vector<std::string> out;
    // Authorization headers of every /auth/me request in order; an empty string marks one sent
    // without it.
    for (const auto& r : fake().requests("GET", "/auth/me")) out.push_back(r.header("Authorization").value_or(""));
    return out;
  }
  static std::size_t refreshes() { return fake().requests("POST", "/auth/refresh").size(); }
  std::optional<StoredSession> on_disk() const {
    auto loaded = session_load(ctx.tokens->store());
    if (!loaded) return std::nullopt;
    return loaded->session;
  }
};

// Once access-stale is refused, the store is re-read, and its differing live pair is installed and
// sent instead of refreshing.
TEST_F(SharingTest, APairRotatedByAnotherProcessIsUsedWithoutARefresh) {
  in_use("access-stale", "refresh-spent");
  stored_now(with("access-1", "refresh-1"));  // the seeded pair, live
  EXPECT_TRUE(send());
  EXPECT_EQ(sent_tokens(), (std::vector<std::string>{"Bearer access-stale", "Bearer access-1"}));
  EXPECT_EQ(refreshes(), 0u);
  EXPECT_EQ(ctx.tokens->current()->refresh_token, "refresh-1");
}

// In both cases the only request is the refused one: no refresh, no resend, and the file is not
// rewritten or created.
TEST_F(SharingTest, ASessionSignedOutOrSwitchedElsewhereIsNeitherRefreshedNorUsed) {
  struct Case {
    const char* name;
    std::optional<StoredSession> stored;
  };
  const Case cases[] = {
      {"signed out", std::nullopt},
      // A live pair, but of another origin: its token must never be sent here.
      {"another origin", with("access-1", "refresh-1", "https://other.example")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    std::filesystem::remove(file());
    in_use("access-stale", "refresh-1");
    if (c.stored) stored_now(*c.stored);
    // The file's text is kept so the check can show it was not rewritten.
    const std::string before = c.stored ? read_text(file()) : "";

    const auto e = send_error();
    EXPECT_EQ(e.kind(), api::ApiError::Kind::Unauthorized);
    EXPECT_EQ(e.message(), "access token is invalid or expired");
    EXPECT_EQ(sent_tokens(), std::vector<std::string>{"Bearer access-stale"});
    EXPECT_EQ(refreshes(), 0u);
    EXPECT_EQ(c.stored ? read_text(file()) : "", before);
    EXPECT_EQ(std::filesystem::exists(file()), c.stored.has_value());
  }
}

// The stored pair is refused in turn, so its refresh token, which was never tried, is spent once
// and the new pair is saved and used.
TEST_F(SharingTest, AnInstalledPairRefusedInTurnIsRefreshedOnce) {
  in_use("access-stale", "refresh-spent");
  stored_now(with("access-dead", "refresh-1"));  // its refresh token was never tried
  EXPECT_TRUE(send());
  const auto sent = sent_tokens();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1], "Bearer access-dead");
  const auto refresh = fake().requests("POST", "/auth/refresh");
  ASSERT_EQ(refresh.size(), 1u);
  EXPECT_EQ(refresh[0].body, R"({"refresh_token":"refresh-1"})");
  const auto saved = on_disk();
  ASSERT_TRUE(saved);
  EXPECT_EQ(sent[2], "Bearer " + saved->access_token);
  EXPECT_EQ(ctx.tokens->current()->refresh_token, saved->refresh_token);
}

TEST_F(SharingTest, ARefusedRefreshDeletesTheSessionItSpent) {
  in_use("access-stale", "refresh-dead");
  stored_now(with("access-stale", "refresh-dead"));
  const auto e = send_error();
  EXPECT_EQ(e.kind(), api::ApiError::Kind::Unauthorized);
  // The caller sees the refusal of the original request, not that of the refresh.
  EXPECT_EQ(e.message(), "access token is invalid or expired");  // the first answer's, not the refresh's
  EXPECT_EQ(refreshes(), 1u);
  // The spent session is removed from disk and from memory.
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_EQ(ctx.tokens->current(), std::nullopt);
}

TEST_F(SharingTest, APairRefusedRightAfterItsRefreshIsDeletedWhileStillStored) {
  // Both the first request and the resend after the refresh are refused; the refreshed pair is
  // still the stored one, so it is deleted, and there is no second refresh.
  fake().queue("GET", "/auth/me", kRefused, 2);
  in_use("access-1", "refresh-1");
  stored_now(with("access-1", "refresh-1"));
  EXPECT_EQ(send_error().kind(), api::ApiError::Kind::Unauthorized);
  EXPECT_EQ(refreshes(), 1u);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

// delete_if_stored removes the file only when the stored refresh token and origin both match; in
// every case the refused pair is dropped from memory.
TEST_F(SharingTest, OnlyTheRefusedStoredSessionIsDeleted) {
  struct Case {
    const char* name;
    std::optional<StoredSession> stored;
    bool deleted;
  };
  const Case cases[] = {
      {"still the refused one", with("a", "refresh-A"), true},
      {"saved by another process since", with("b", "refresh-B"), false},
      {"the same token, another origin", with("a", "refresh-A", "https://other.example"), false},
      {"nothing stored", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file());
    in_use("a", "refresh-A");
    if (c.stored) stored_now(*c.stored);
    ctx.tokens->delete_if_stored("refresh-A");
    EXPECT_EQ(std::filesystem::exists(file()), c.stored && !c.deleted);
    EXPECT_EQ(ctx.tokens->current(), std::nullopt);  // the refused pair is never used again
  }
  // A pair in use other than the refused one stays in use.
  in_use("b", "refresh-B");
  ctx.tokens->delete_if_stored("refresh-A");
  EXPECT_EQ(ctx.tokens->current()->access_token, "b");
}

// Whether another holder could take the profile lock now (a handle of its
// own: flock handles exclude each other within one process too).
bool profile_lock_free(const std::filesystem::path& session_file) {
  // The lock sits next to the session file: work.lock.
  const auto path = std::filesystem::path(session_file).replace_extension(".lock");
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  // With no lock file, nobody holds the lock.
  if (fd < 0) return true;
  // LOCK_NB keeps the test from blocking, and closing the handle releases the lock at once.
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// Waits on the runtime until the fake has received `count` requests of a route.
Awaitable<void> received(const char* method, const char* path, std::size_t count) {
  // Polls every 5 ms on the runtime's own executor, so the request being watched keeps running.
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  while (fake().requests(method, path).size() < count) {
    timer.expires_after(std::chrono::milliseconds(5));
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
}

// The lock is held while the refresh exchange is in flight (the grant waits 0.5 s) and released
// before the resend (delayed 0.3 s so the watcher looks while it is pending).
TEST_F(SharingTest, TheLockCoversTheRefreshExchangeAndNoResend) {
  struct Case {
    const char* name;
    StoredSession stored;
    bool refreshes;
  };
  const Case cases[] = {
      {"refreshed here", with("access-stale", "refresh-1"), true},
      {"rotated elsewhere", with("access-1", "refresh-1"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    in_use("access-stale", "refresh-1");
    stored_now(c.stored);
    fake().queue("GET", "/auth/me", kRefused);
    Answer resend = json_answer(200, "{}");
    resend.delay = 0.3;
    fake().queue("GET", "/auth/me", resend);
    Answer grant = json_answer(200, R"({"user":{"id":"u-1","name":"Ada","email":"ada@example.test"},)"
                                    R"("access_token":"access-2","refresh_token":"refresh-2","expires_in":3600})");
    grant.delay = 0.5;  // long enough to look at the lock meanwhile
    fake().queue("POST", "/auth/refresh", grant);

    std::optional<bool> free_while_refreshing;
    bool free_while_resending = false;
    run([&]() -> Awaitable<std::tuple<std::optional<std::string>, bool>> {
      auto request = [&]() -> Awaitable<std::optional<std::string>> {
        auto body = co_await api::send_authed(ctx.client, me());
        co_return body;
      };
      auto watch = [&]() -> Awaitable<bool> {
        // Only the case that refreshes has a refresh exchange to look at.
        if (c.refreshes) {
          co_await received("POST", "/auth/refresh", 1);
          free_while_refreshing = profile_lock_free(file());
        }
        co_await received("GET", "/auth/me", 2);
        free_while_resending = profile_lock_free(file());
        co_return true;
      };
      // The && operator runs both coroutines at once and waits for both.
      auto both = co_await (request() && watch());
      co_return both;
    }());
    EXPECT_EQ(refreshes(), c.refreshes ? 1u : 0u);
    // Left empty if the watcher never saw the refresh, and then it does not equal false.
    if (c.refreshes) EXPECT_EQ(free_while_refreshing, false);
    EXPECT_TRUE(free_while_resending);
  }
}

// Two concurrent requests are both refused, but only one refreshes; the other waits and uses the
// new pair, giving two stale and two fresh sends.
TEST_F(SharingTest, RequestsOfOneProcessShareOneRefresh) {
  in_use("access-stale", "refresh-1");
  stored_now(with("access-stale", "refresh-1"));
  const auto bodies = run([this]() -> Awaitable<std::tuple<std::optional<std::string>, std::optional<std::string>>> {
    auto one = [this]() -> Awaitable<std::optional<std::string>> {
      auto body = co_await api::send_authed(ctx.client, me());
      co_return body;
    };
    auto both = co_await (one() && one());
    co_return both;
  }());
  EXPECT_TRUE(std::get<0>(bodies) && std::get<1>(bodies));
  EXPECT_EQ(refreshes(), 1u);
  EXPECT_EQ(sent_tokens().size(), 4u);
}

TEST_F(SharingTest, ASignInPollHoldingTheLockDelaysTheRetryByOnePoll) {
  // This process signs in (as the MCP server's sign-in task does) while one
  // of its requests is refused; the poll holds the profile lock and its
  // approval stores a new session, which the refused request then uses.
  in_use("access-stale", "refresh-spent");
  stored_now(with("access-stale", "refresh-spent"));
  fake().queue("POST", "/auth/device/start",
               json_answer(200, R"({"device_code":"dev-1","user_code":"ABCD","verification_uri":"https://v.example",)"
                                R"("expires_in":600,"interval":1})"));
  Answer grant = json_answer(200, R"({"user":{"id":"u-1","name":"Ada","email":"ada@example.test"},)"
                                  R"("access_token":"access-1","refresh_token":"refresh-1","expires_in":3600})");
  grant.delay = 0.1;
  fake().queue("POST", "/auth/device/token", grant);

  LoginHooks hooks;
  auto now = PollSchedule::Clock::time_point{};
  // The login reads time from this hook.
  hooks.now = [&now] { return now; };
  hooks.sleep = [&now](PollSchedule::Duration d) -> Awaitable<void> {
    // Sleeping only advances the fake clock, so the poll interval costs no real time.
    now += d;
    co_return;
  };
  // No browser is opened.
  hooks.open_url = [](std::string_view) { return false; };
  hooks.client_name = [] { return std::string("test"); };

  auto outcome = run([&]() -> Awaitable<std::tuple<LoginOutcome, std::optional<std::string>>> {
    auto login = [&]() -> Awaitable<LoginOutcome> {
      auto out = co_await device_login(ctx, false, [](const LoginOutcome&) {}, hooks);
      co_return out;
    };
    auto request = [&]() -> Awaitable<std::optional<std::string>> {
      // Sent once the poll is on its way, under the lock.
      boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
      // The request waits until the token poll has been sent, so its refusal arrives while the
      // poll holds the lock.
      while (fake().requests("POST", "/auth/device/token").empty()) {
        timer.expires_after(std::chrono::milliseconds(5));
        co_await timer.async_wait(boost::asio::use_awaitable);
      }
      auto body = co_await api::send_authed(ctx.client, me());
      co_return body;
    };
    auto both = co_await (login() && request());
    co_return both;
  }());
  EXPECT_TRUE(std::holds_alternative<LoggedIn>(std::get<0>(outcome)));
  EXPECT_TRUE(std::get<1>(outcome));
  // The refused request waits for the lock, then finds and sends the pair the sign-in stored, with
  // no refresh.
  EXPECT_EQ(sent_tokens(), (std::vector<std::string>{"Bearer access-stale", "Bearer access-1"}));
  EXPECT_EQ(refreshes(), 0u);
}

}  // namespace
}  // namespace jorvanteli::cli
