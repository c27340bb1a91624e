// The device sign-in: its poll schedule, the flow against scripted answers of
// the fake service (in virtual time), and the MCP task around it.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "error.hpp"
#include "jorvanteli/json/writer.hpp"
#include "login.hpp"
#include "login_task.hpp"
#include "session_support.hpp"

namespace jorvanteli::cli {
namespace {

using namespace std::chrono_literals;
using test::app_error_of;
using test::fake;
using Answer = jorvanteli::test::Answer;
using Ms = PollSchedule::Duration;

// ---- the schedule ------------------------------------------------------------------

TEST(PollSchedule, WaitsFollowTheServiceAndNeverPassTheDeadline) {
  // A default time point as the start keeps deadlines as plain offsets, e.g. 600 s after t0.
  const PollSchedule::Clock::time_point t0{};
  PollSchedule s(t0, 600, 0);
  EXPECT_EQ(s.interval(), 1s);  // 0 means the least: one second

  s = PollSchedule(t0, 600, 5);
  // Each slow_down without a value adds 5 s to the interval: 5 becomes 10, 15, then 20, and the
  // wait follows.
  for (auto expected : {10s, 15s, 20s}) {
    s.slow_down(std::nullopt);
    EXPECT_EQ(s.wait(), expected);
  }
  // polled() does not undo a slowed interval, so the wait stays 20 s.
  s.polled();
  EXPECT_EQ(s.wait(), 20s);
  // A slow_down carrying a value sets the interval to that many seconds instead of adding, and 0
  // is raised to the one-second floor.
  s.slow_down(2);
  EXPECT_EQ(s.interval(), 2s);
  s.slow_down(0);
  EXPECT_EQ(s.interval(), 1s);

  s = PollSchedule(t0, 600, 5);
  // A rate limit with no hint waits 30 s for one turn only; after polled() the wait is back to the
  // 5 s interval.
  s.rate_limited(std::nullopt);
  EXPECT_EQ(s.wait(), 30s);
  s.polled();
  EXPECT_EQ(s.wait(), 5s);  // once only
  // These hints are milliseconds: 2500 is below the 5 s interval and is raised to it, while 7500
  // is kept as 7500 ms.
  s.rate_limited(2500);
  EXPECT_EQ(s.wait(), 5s);  // never below the interval
  s.rate_limited(7500);
  EXPECT_EQ(s.wait(), 7500ms);

  s = PollSchedule(t0, 12, 5);
  // The deadline itself counts as expired: t0+12s is expired, one millisecond earlier is not.
  EXPECT_FALSE(s.expired(t0 + 11999ms));
  EXPECT_TRUE(s.expired(t0 + 12s));
}

TEST(PollSchedule, DurationsFromTheServiceSaturate) {
  const auto t0 = PollSchedule::Clock::now();
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Maximum values for the lifetime and interval must not wrap. The deadline stays after t0, and
  // the interval and wait stay positive through every later change.
  PollSchedule s(t0, kMax, kMax);
  EXPECT_GT(s.deadline(), t0);
  EXPECT_GT(s.interval(), 24h * 365);
  s.slow_down(std::nullopt);
  EXPECT_GT(s.interval(), 0s);
  s.slow_down(kMax);
  s.rate_limited(kMax);
  EXPECT_GT(s.wait(), 0s);
}

// ---- the flow ------------------------------------------------------------------------

Answer json_answer(int status, std::string body, jorvanteli::test::HeaderList headers = {}) {
  // Content-Type is appended after any caller headers, so every scripted answer is read as JSON.
  headers.emplace_back("Content-Type", "application/json");
  return Answer{.status = status, .headers = std::move(headers), .body = std::move(body)};
}

Answer poll_error(std::string_view code, std::string extra = "") {
  // extra is spliced inside the object after the error member, so it must start with a comma, as
  // in ,"interval":2.
  return json_answer(400, fmt::format(R"({{"error":"{}"{}}})", code, extra));
}

// The successful token answer reused by every test that ends in a sign-in.
const Answer kGrant = json_answer(
    200, R"({"user":{"id":"u-7","name":"Cy","email":"cy@example.test","credit_balance":3,"email_2fa_enabled":false},)"
         R"("access_token":"new-access","refresh_token":"new-refresh","token_type":"Bearer","expires_in":3600})");

// now is a virtual clock moved only by the sleep hook. sleeps records each wait, and opened
// records each URL handed to the opener. polls_before_pending records how many token polls had run
// when the pending callback fired, and stays -1 if it never fired.
struct LoginTest : test::SessionFixture, ::testing::Test {
  PollSchedule::Clock::time_point now{};
  std::vector<Ms> sleeps;
  std::vector<std::string> opened;
  bool opener_works = true;
  int polls_before_pending = -1;

  // sleep returns at once after advancing now by its duration, so a whole sign-in runs in virtual
  // time and sleeps lists the schedule actually used.
  LoginHooks hooks() {
    LoginHooks h;
    h.now = [this] { return now; };
    h.sleep = [this](Ms d) -> Awaitable<void> {
      sleeps.push_back(d);
      now += d;
      co_return;
    };
    h.open_url = [this](std::string_view url) {
      opened.emplace_back(url);
      return opener_works;
    };
    h.client_name = [] { return std::string("test client"); };
    return h;
  }

  // fields is spliced raw into the start answer, so a test can change expires_in or interval, or
  // leave the interval out. complete is the raw JSON value of verification_uri_complete.
  void start(std::string fields = R"("expires_in":600,"interval":5)",
             std::string complete = R"("https://v.example/?c=ABCD")") {
    fake().queue("POST", "/auth/device/start",
                 json_answer(200, R"({"device_code":"dev-1","user_code":"ABCD","verification_uri":"https://v.example",)"
                                  R"("verification_uri_complete":)" +
                                      complete + "," + fields + "}"));
  }
  void polls(std::initializer_list<Answer> answers) {
    for (const auto& a : answers) fake().queue("POST", "/auth/device/token", a);
  }
  std::size_t poll_count() const { return fake().requests("POST", "/auth/device/token").size(); }

  // Runs the sign-in to its end. The callback checks that the outcome it gets is pending and
  // records the poll count at that moment.
  LoginOutcome login(const SessionContext& ctx, bool open_browser = false) {
    return run(device_login(ctx, open_browser,
                            [this](const LoginOutcome& pending) {
                              EXPECT_TRUE(std::holds_alternative<PendingLogin>(pending));
                              polls_before_pending = int(poll_count());
                            },
                            hooks()));
  }
};

TEST_F(LoginTest, PollsAsTheServiceAsksUntilApproval) {
  auto ctx = context();
  start();
  polls({poll_error("authorization_pending"), poll_error("slow_down"), poll_error("slow_down", R"(,"interval":2)"),
         json_answer(429, R"({"error":"rate_limited","message":"easy"})"),
         json_answer(429, R"({"error":"rate_limited","message":"easy"})", {{"Retry-After", "7"}}),
         json_answer(503, R"({"error":"unavailable","message":"down"})")});
  // A dropped connection: a transport failure, retried at the next turn.
  fake().queue("POST", "/auth/device/token", Answer{.close = true});
  polls({poll_error("authorization_pending"), kGrant});
  const auto outcome = login(ctx, true);

  // The pending outcome is reported before any poll is sent.
  EXPECT_EQ(polls_before_pending, 0);
  // A sleep precedes each of the nine polls. The first two use the 5 s interval, and the plain
  // slow_down raises it to 10 s. The slow_down with interval 2 sets 2 s. A 429 without Retry-After
  // waits 30 s, and Retry-After 7 waits 7 s. The 503, the dropped connection and the last pending
  // each wait the 2 s interval.
  EXPECT_EQ(sleeps, (std::vector<Ms>{5s, 5s, 10s, 2s, 30s, 7s, 2s, 2s, 2s}));
  EXPECT_EQ(opened, std::vector<std::string>{"https://v.example/?c=ABCD"});
  const auto& done = std::get<LoggedIn>(outcome);
  EXPECT_EQ(done.user, (StoredUser{"u-7", "cy@example.test", "Cy"}));
  EXPECT_EQ(done.api, fake().http_url());
  EXPECT_EQ(done.profile, "work");
  // The fixture's default context signs in under profile "work" with a file token store.
  EXPECT_EQ(done.token_store, StoreBackend::File);

  const auto saved = session_load(ctx.tokens->store());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->session.access_token, "new-access");
  EXPECT_EQ(saved->session.api, fake().http_url());
  // The start request carries the hook's client name, and each poll sends the device code from the
  // start answer.
  EXPECT_EQ(fake().requests("POST", "/auth/device/start")[0].body, R"({"client_name":"test client"})");
  EXPECT_EQ(fake().requests("POST", "/auth/device/token")[0].body, R"({"device_code":"dev-1"})");
  EXPECT_TRUE(fake().requests("POST", "/auth/logout").empty());  // there was no old session
}

TEST_F(LoginTest, AnswersThatEndTheSignIn) {
  struct Case {
    Answer answer;
    const char* code;
  };
  // Each answer ends the sign-in after exactly one poll and stores no session. invalid_grant
  // counts as expiry like expired_token, and a 403 keeps its own code.
  const Case cases[] = {
      {poll_error("access_denied"), "login_denied"},
      {poll_error("expired_token"), "login_expired"},
      {poll_error("invalid_grant"), "login_expired"},
      {json_answer(403, R"({"error":"forbidden","message":"no"})"), "forbidden"},
  };
  for (const auto& c : cases) {
    // Each case starts from a cleared fake, so its poll count is its own.
    fake().reset();
    auto ctx = context();
    start();
    polls({c.answer});
    auto e = app_error_of([&] { login(ctx); });
    EXPECT_EQ(error_code(e), c.code);
    EXPECT_EQ(poll_count(), 1u) << c.code;
    EXPECT_FALSE(session_load(ctx.tokens->store())) << c.code;
  }
}

TEST_F(LoginTest, NoPollAtOrAfterTheDeadline) {
  auto ctx = context();
  start(R"("expires_in":12,"interval":5)");
  fake().queue("POST", "/auth/device/token", poll_error("authorization_pending"), 0);
  // Every sleep is a whole wait; the deadline is looked at on waking.
  EXPECT_EQ(error_code(app_error_of([&] { login(ctx); })), "login_expired");
  // With a 12 s lifetime and a 5 s interval, the polls come after waking at 5 s and 10 s. Waking
  // at 15 s is past the deadline, so the sign-in fails without a third poll.
  EXPECT_EQ(sleeps, (std::vector<Ms>{5s, 5s, 5s}));
  EXPECT_EQ(poll_count(), 2u);

  fake().reset();
  sleeps.clear();
  // With a lifetime of 0, one 5 s sleep still happens before the deadline check on waking, and no
  // poll is ever sent.
  start(R"("expires_in":0)");  // the interval defaults to 5 s
  EXPECT_EQ(error_code(app_error_of([&] { login(ctx); })), "login_expired");
  EXPECT_EQ(sleeps, std::vector<Ms>{5s});
  EXPECT_EQ(poll_count(), 0u);
}

TEST_F(LoginTest, TheLinkAndTheOpener) {
  auto ctx = context();
  // An empty complete link is the link; a failing opener is no failure.
  start(R"("expires_in":600,"interval":1)", R"("")");
  polls({kGrant});
  opener_works = false;
  std::optional<PendingLogin> shown;
  run(device_login(
      ctx, true, [&](const LoginOutcome& o) { shown = std::get<PendingLogin>(o); }, hooks()));
  // The opener was handed the empty link. Its false result becomes browser_opened false rather
  // than an error.
  EXPECT_EQ(opened, std::vector<std::string>{""});
  ASSERT_TRUE(shown);
  EXPECT_FALSE(shown->browser_opened);
  EXPECT_EQ(shown->verification_uri_complete, "");

  // Without open_browser the opener is never asked.
  fake().reset();
  opened.clear();
  start();
  polls({kGrant});
  // The first sign-in left a session on the same origin, so this one revokes it and the logout
  // needs an answer.
  fake().queue("POST", "/auth/logout", Answer{.status = 204});  // the session of the first sign-in
  login(ctx, false);
  EXPECT_TRUE(opened.empty());
}

TEST_F(LoginTest, TheOldSessionIsRevokedOnlyOnTheSameOriginOnceTheNewOneIsStored) {
  auto ctx = context(StoreMode::Keyring);
  // This saved session, valid for another hour, is the one the logout below revokes with its own
  // tokens.
  session_save(ctx.tokens->store(), stored(clock->now_s() + 3600));
  start();
  polls({kGrant});
  fake().queue("POST", "/auth/logout", Answer{.status = 204});
  EXPECT_EQ(std::get<LoggedIn>(login(ctx)).token_store, StoreBackend::Keyring);
  const auto revoked = fake().requests("POST", "/auth/logout");
  ASSERT_EQ(revoked.size(), 1u);
  EXPECT_EQ(revoked[0].header("Authorization"), "Bearer access-1");
  // Only this device is revoked: all_devices is false, and the body carries the old refresh token.
  EXPECT_EQ(revoked[0].body, R"({"refresh_token":"refresh-1","all_devices":false})");

  // Another origin's session is replaced without a word to anyone.
  fake().reset();
  // The same kind of session, but stored under a different origin.
  session_save(ctx.tokens->store(), stored(clock->now_s() + 3600, "https://elsewhere.example"));
  start();
  polls({kGrant});
  login(ctx);
  EXPECT_TRUE(fake().requests("POST", "/auth/logout").empty());

  // A new session that cannot be stored fails the sign-in and spares the old one.
  fake().reset();
  session_save(ctx.tokens->store(), stored(clock->now_s() + 3600));
  // The keyring now refuses writes, so the new session cannot be saved.
  keyring->fail_writes = true;
  start();
  polls({kGrant});
  // The store's stderr output is captured and dropped so it stays out of the test log.
  testing::internal::CaptureStderr();
  auto e = app_error_of([&] { login(ctx); });
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(e.what(), "token store: the keyring said no");
  EXPECT_TRUE(fake().requests("POST", "/auth/logout").empty());
  // The old session survives unrevoked, because revoking comes only after the new one is stored.
  EXPECT_EQ(session_load(ctx.tokens->store())->session.access_token, "access-1");
}

TEST_F(LoginTest, ALockThatCanNeverBeTakenEndsTheSignIn) {
  auto ctx = context();
  const auto sessions = tmp.path / "config" / "sessions";
  const auto lock_file = sessions / "work.lock";

  // Known before the start: nothing is asked of the service, no link is shown.
  std::filesystem::create_directories(lock_file);  // a folder where the lock file belongs
  auto e = app_error_of([&] { login(ctx); });
  EXPECT_EQ(std::string(e.what()), "open " + lock_file.string() + ": Is a directory");
  // Pending was never reported, and the start request was never sent.
  EXPECT_EQ(polls_before_pending, -1);
  EXPECT_TRUE(fake().requests("POST", "/auth/device/start").empty());

  // Turning bad while waiting: the next poll's lock ends it, instead of
  // waiting out the request's lifetime.
  std::filesystem::remove(lock_file);
  start();
  fake().queue("POST", "/auth/device/token", poll_error("authorization_pending"), 0);
  // Wraps the recording sleep. Once two polls have run, the lock path becomes a directory, so
  // taking the lock before the third poll fails.
  auto sleep = hooks().sleep;
  LoginHooks h = hooks();
  h.sleep = [&, sleep](Ms d) -> Awaitable<void> {
    if (poll_count() == 2) {
      std::filesystem::remove(lock_file);
      std::filesystem::create_directories(lock_file);
    }
    co_await sleep(d);
  };
  e = app_error_of([&] { run(device_login(ctx, false, [](const LoginOutcome&) {}, h)); });
  // Two polls and three sleeps: the third sleep finishes, then the lock fails before a third poll
  // is sent.
  EXPECT_EQ(error_code(e), "io_error");
  EXPECT_EQ(poll_count(), 2u);
  EXPECT_EQ(sleeps.size(), 3u);
}

TEST_F(LoginTest, AFailedStartSendsNothingMore) {
  auto ctx = context();
  fake().queue("POST", "/auth/device/start", json_answer(500, R"({"error":"boom","message":"down"})"));
  // A 500 on start maps to server_error, with no poll sent and no pending outcome reported.
  EXPECT_EQ(error_code(app_error_of([&] { login(ctx); })), "server_error");
  EXPECT_EQ(polls_before_pending, -1);
  EXPECT_EQ(poll_count(), 0u);
}

TEST(LoginOutcome, LinesKeepTheirOrderAndValuesSortTheirKeys) {
  const LoginOutcome pending = PendingLogin{"https://v", std::nullopt, "AB\"C", 600, true};
  // The line form keeps field order and escapes the quote in the user code, while the value form
  // below sorts its keys.
  EXPECT_EQ(login_outcome_line(pending),
            R"({"status":"authorization_pending","verification_uri":"https://v","verification_uri_complete":null,)"
            R"("user_code":"AB\"C","expires_in":600,"browser_opened":true})");
  EXPECT_EQ(json::to_string(login_outcome_value(pending)),
            R"({"browser_opened":true,"expires_in":600,"status":"authorization_pending","user_code":"AB\"C",)"
            R"("verification_uri":"https://v","verification_uri_complete":null})");

  LoginOutcome done = LoggedIn{StoredUser{"u", "e@x", "N"}, "https://a", "work", StoreBackend::Keyring};
  EXPECT_EQ(login_outcome_line(done),
            R"({"status":"logged_in","user":{"id":"u","email":"e@x","name":"N"},"api":"https://a",)"
            R"("profile":"work","token_store":"keyring"})");
  // A missing token store is written as null, not left out.
  std::get<LoggedIn>(done).token_store.reset();
  EXPECT_EQ(json::to_string(login_outcome_value(done)),
            R"({"api":"https://a","profile":"work","status":"logged_in","token_store":null,)"
            R"("user":{"email":"e@x","id":"u","name":"N"}})");
}

TEST(LoginOutcome, PendingHintAndClientName) {
  // Only a pending object gains a "next" member; other statuses and non-objects come back
  // unchanged.
  const auto hinted = login_pending_hint(json::Value::object({{"status", "authorization_pending"}}));
  EXPECT_EQ(*hinted.find("next")->as_string(),
            "Show the user the link (and the code it displays); once they approve it, call login again to finish.");
  const auto other = json::Value::object({{"status", "logged_in"}});
  EXPECT_EQ(login_pending_hint(other), other);
  EXPECT_EQ(login_pending_hint(json::Value("x")), json::Value("x"));

  const std::string name = device_client_name();
  // The client name starts with the program name and version and ends with the platform in
  // parentheses.
  EXPECT_EQ(name.rfind("jorvanteli-cli 0.1.7 on ", 0), 0u) << name;
  EXPECT_TRUE(name.ends_with(" (linux)")) << name;
}

// ---- the MCP task ------------------------------------------------------------------------

struct LoginTaskTest : LoginTest {
  // Shared between the task and the test, which reads the task's final state from it.
  std::shared_ptr<SharedLoginSlot> slot = std::make_shared<SharedLoginSlot>();

  // Starts the task, answers what the reply carries, then lets the task end.
  std::optional<json::Value> start_task(const SessionContext& ctx, std::function<void()> after_reply = {}) {
    return run([&]() -> Awaitable<std::optional<json::Value>> {
      // No structured bindings here: GCC 12 mishandles them in coroutines.
      const auto ex = co_await boost::asio::this_coro::executor;
      // The task gets the sending half, and the test waits on the receiving half.
      auto channel = LoginReply::make(ex);
      auto done = std::make_shared<Signal>(ex);
      const std::uint64_t generation = slot->next_generation();
      boost::asio::co_spawn(ex, device_login_task(ctx, slot, generation, std::move(channel.first), hooks()),
                            [done](std::exception_ptr) { done->notify(); });
      auto value = co_await channel.second.receive();
      if (after_reply) after_reply();
      // Waiting for the task to end means the slot holds its final state before the test reads it.
      co_await done->wait();
      co_return value;
    }());
  }
};

TEST_F(LoginTaskTest, AFailureBeforePendingGoesThroughTheReply) {
  fake().queue("POST", "/auth/device/start", json_answer(503, R"({"error":"unavailable","message":"down"})"));
  const auto value = start_task(context());
  ASSERT_TRUE(value);
  // A failure before pending is sent as the reply, an error object with the service's code, and
  // the slot holds the same value as Failed.
  EXPECT_EQ(*value->find("error")->find("code")->as_string(), "unavailable");
  const auto state = slot->get();
  EXPECT_EQ(state.state, LoginSlot::State::Failed);
  EXPECT_EQ(state.value, *value);
}

TEST_F(LoginTaskTest, PendingGoesThroughTheReplyAndTheEndThroughTheSlot) {
  auto ctx = context();
  start();
  polls({poll_error("access_denied")});
  // By the time the reply arrives, the slot already reads Pending; the final outcome goes only to
  // the slot.
  auto value = start_task(ctx, [&] { EXPECT_EQ(slot->get().state, LoginSlot::State::Pending); });
  ASSERT_TRUE(value);
  EXPECT_EQ(*value->find("status")->as_string(), "authorization_pending");
  // No opener call was made, so browser_opened is false.
  EXPECT_FALSE(*value->find("browser_opened")->as_bool());
  EXPECT_TRUE(value->find("next"));
  EXPECT_TRUE(opened.empty());
  auto end = slot->get();
  EXPECT_EQ(end.state, LoginSlot::State::Failed);
  EXPECT_EQ(*end.value.find("error")->find("code")->as_string(), "login_denied");

  // A slot cleared meanwhile (logout does that) does not stop the sign-in.
  fake().reset();
  start();
  polls({kGrant});
  // Clearing the slot after the reply does not stop the task; it still finishes and writes Done.
  value = start_task(ctx, [&] { slot->take(); });
  end = slot->get();
  EXPECT_EQ(end.state, LoginSlot::State::Done);
  EXPECT_EQ(*end.value.find("status")->as_string(), "logged_in");
  EXPECT_EQ(*end.value.find("token_store")->as_string(), "file");
  EXPECT_EQ(session_load(ctx.tokens->store())->session.access_token, "new-access");
}

TEST(LoginReply, ADroppedSenderClosesIt) {
  Runtime rt(1);
  const auto got = rt.block_on([]() -> Awaitable<std::pair<bool, int>> {
    const auto ex = co_await boost::asio::this_coro::executor;
    auto first = LoginReply::make(ex);
    { auto gone = std::move(first.first); }
    const auto nothing = co_await first.second.receive();
    auto second = LoginReply::make(ex);
    second.first.send(json::Value(1));
    second.first.send(json::Value(2));  // dropped
    // Only the first value sent arrives, so one is 1.
    const auto one = co_await second.second.receive();
    co_return std::pair{!nothing.has_value(), int(*one->as_i64())};
  }());
  EXPECT_TRUE(got.first);
  EXPECT_EQ(got.second, 1);
}

}  // namespace
}  // namespace jorvanteli::cli
