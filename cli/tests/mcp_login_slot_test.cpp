// The `login` tool over the fake service's device sign-in, with the task's
// waits opened by the test: answers from the slot, fresh starts, failures,
// logout in between, and a stale task that must not overwrite a newer one.
#include <gtest/gtest.h>

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <thread>

#include "jorvanteli/json/writer.hpp"
#include "mcp/login_slot.hpp"
#include "mcp/tool_dispatch.hpp"
#include "session_support.hpp"

namespace jorvanteli::cli::mcp {
namespace {

using namespace std::chrono_literals;
using test::fake;

// Each wait of a sign-in task passes only when the test opens it.
struct Gate {
  // Up to 64 opens can be queued before any sleep takes one. Each open releases exactly one sleep,
  // whether already waiting or yet to come.
  explicit Gate(const boost::asio::any_io_executor& ex) : channel(ex, 64) {}
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> channel;
  // `now` reads this on every call, so setting it before open() makes the released task see its
  // deadline as passed.
  std::atomic<bool> expired{false};  // the clock reads past every deadline

  // try_send's result is ignored; an open beyond the channel's capacity is lost.
  void open() { channel.try_send(boost::system::error_code{}); }
};

// Sleep ignores its duration and waits for one open, so a sign-in task polls only when the test
// allows it. `now` reads either the clock's epoch or 24 hours past it.
LoginHooks gated(std::shared_ptr<Gate> gate) {
  LoginHooks h;
  h.now = [gate] { return PollSchedule::Clock::time_point{} + (gate->expired ? 24h : 0h); };
  h.sleep = [gate](PollSchedule::Duration) -> Awaitable<void> {
    co_await gate->channel.async_receive(boost::asio::use_awaitable);
  };
  h.open_url = [](std::string_view) { return false; };
  h.client_name = [] { return std::string("test client"); };
  return h;
}

// Every answer queued on the fake service is JSON with this status and body.
jorvanteli::test::Answer json_answer(int status, std::string body) {
  return {.status = status, .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

// A successful reply to the token poll, queued before a gate is opened so the released poll ends
// the sign-in.
const auto kGrant = json_answer(
    200, R"({"user":{"id":"u-7","name":"Cy","email":"cy@example.test","credit_balance":3,"email_2fa_enabled":false},)"
         R"("access_token":"new-access","refresh_token":"new-refresh","token_type":"Bearer","expires_in":3600})");

struct LoginSlotTest : test::SessionFixture, ::testing::Test {
  McpServer server{context(), [](std::string) {}};
  // The token reference count with no sign-in task alive; wait_for_tasks counts tasks against it.
  long base_uses = server.ctx.tokens.use_count();

  std::shared_ptr<Gate> new_gate() {
    // new_gate replaces login_hooks, so only sign-ins started after it use this gate. The two-task
    // test depends on that.
    auto gate = std::make_shared<Gate>(runtime.workers());
    server.login_hooks = gated(gate);
    return gate;
  }

  json::Value login() { return to_json(run(login_tool(server))); }
  json::Value dispatch_result(std::string_view tool, const json::Value& arguments) {
    // Dereferenced without a check: `tool` must be a name in the table.
    return to_json(*run(dispatch_tool_call(server, tool, arguments)));
  }

  // These count the requests the fake service has received, used to show whether a login call
  // started or polled anything.
  std::size_t starts() const { return fake().requests("POST", "/auth/device/start").size(); }
  std::size_t polls() const { return fake().requests("POST", "/auth/device/token").size(); }

  // Waits until `tasks` sign-in tasks hold a copy of the context.
  void wait_for_tasks(long tasks) {
    // Each running sign-in task holds one SessionContext copy. The loop polls up to 500 times at
    // 10 ms, about 5 s, for the count to reach base plus tasks × share; the ASSERT then reports
    // the final count if it never did.
    const long per_task = task_share();
    for (int i = 0; i < 500 && server.ctx.tokens.use_count() != base_uses + tasks * per_task; ++i)
      std::this_thread::sleep_for(10ms);
    ASSERT_EQ(server.ctx.tokens.use_count(), base_uses + tasks * per_task);
  }
  // References to the tokens that one context copy holds.
  long task_share() const {
    // The temporary copy is destroyed on return, so measuring leaves the count unchanged.
    const long before = server.ctx.tokens.use_count();
    const SessionContext copy = server.ctx;
    return server.ctx.tokens.use_count() - before;
  }
};

std::string status_of(const json::Value& result) {
  // Returns the status string, or "error:" plus the error code when there is no status.
  const json::Value* status = result.find("structuredContent")->find("status");
  if (status) return *status->as_string();
  return "error:" + *result.find("structuredContent")->find("error")->find("code")->as_string();
}

bool is_error(const json::Value& result) { return *result.find("isError")->as_bool(); }

TEST_F(LoginSlotTest, PendingIsAnsweredAgainThenTheEndOnceThenAFreshStart) {
  auto gate = new_gate();
  const auto first = login();
  EXPECT_FALSE(is_error(first));
  const json::Value& pending = *first.find("structuredContent");
  EXPECT_EQ(*pending.find("status"), json::Value("authorization_pending"));
  EXPECT_EQ(*pending.find("user_code"), json::Value("WXYZ-1234"));
  EXPECT_EQ(*pending.find("next"),
            json::Value("Show the user the link (and the code it displays); once they approve it, call login again "
                        "to finish."));
  EXPECT_EQ(*first.find("content")->as_array()->at(0).find("text"), json::Value(json::to_pretty(pending)));

  // Asked again before approval: the same answer, nothing sent.
  EXPECT_EQ(login(), first);
  // Through dispatch, with 5 as arguments, the answer is identical to the direct call.
  EXPECT_EQ(dispatch_result("login", json::Value(5)), first);  // arguments of any kind are ignored
  EXPECT_EQ(starts(), 1u);
  // No poll yet: the task is held in its first sleep.
  EXPECT_EQ(polls(), 0u);

  // The grant is queued before opening, so the one poll the gate releases receives it. Waiting for
  // zero tasks ensures the task has finished.
  fake().queue("POST", "/auth/device/token", kGrant);
  gate->open();
  wait_for_tasks(0);
  const auto done = login();
  EXPECT_FALSE(is_error(done));
  EXPECT_EQ(status_of(done), "logged_in");
  EXPECT_EQ(*done.find("structuredContent")->find("user")->find("name"), json::Value("Cy"));
  // Once its end has been answered, the slot is emptied.
  EXPECT_EQ(server.login_slot->get().state, LoginSlot::State::None);

  // The next login starts a new sign-in, a second start request.
  EXPECT_EQ(status_of(login()), "authorization_pending");  // a new sign-in
  EXPECT_EQ(starts(), 2u);
  // The task is expired and released so that it ends before the fixture goes away.
  gate->expired = true;
  gate->open();
  wait_for_tasks(0);
}

TEST_F(LoginSlotTest, AFailedStartLeavesTheSlotEmptyAndTheNextCallRetries) {
  auto gate = new_gate();
  // A 503 start fails the call with the service's own error code; no task is left behind.
  fake().queue("POST", "/auth/device/start", json_answer(503, R"({"error":"unavailable","message":"down"})"));
  const auto failed = login();
  EXPECT_TRUE(is_error(failed));
  EXPECT_EQ(status_of(failed), "error:unavailable");
  EXPECT_EQ(server.login_slot->get().state, LoginSlot::State::None);

  EXPECT_EQ(status_of(login()), "authorization_pending");
  EXPECT_EQ(starts(), 2u);
  // Its end is a failure answered once, with isError.
  fake().queue("POST", "/auth/device/token", json_answer(400, R"({"error":"access_denied"})"));
  gate->open();
  wait_for_tasks(0);
  const auto denied = login();
  EXPECT_TRUE(is_error(denied));
  EXPECT_EQ(status_of(denied), "error:login_denied");
  EXPECT_EQ(server.login_slot->get().state, LoginSlot::State::None);
}

TEST_F(LoginSlotTest, LogoutWhilePendingThenApprovalStillEndsInDone) {
  auto gate = new_gate();
  EXPECT_EQ(status_of(login()), "authorization_pending");
  // The logout path empties the slot, but the running task goes on.
  clear_login_slot(server);
  EXPECT_EQ(server.login_slot->get().state, LoginSlot::State::None);

  fake().queue("POST", "/auth/device/token", kGrant);
  gate->open();
  wait_for_tasks(0);
  // The approval is still reported by the next login, even though the slot had been emptied
  // meanwhile.
  EXPECT_EQ(status_of(login()), "logged_in");
  EXPECT_EQ(server.login_slot->get().state, LoginSlot::State::None);
}

TEST_F(LoginSlotTest, AnOlderTaskDoesNotOverwriteANewerSignIn) {
  auto first_gate = new_gate();
  const auto first = login();
  EXPECT_EQ(status_of(first), "authorization_pending");
  clear_login_slot(server);  // logout; the first task goes on

  auto second_gate = new_gate();
  const auto second = login();
  EXPECT_EQ(status_of(second), "authorization_pending");
  EXPECT_EQ(starts(), 2u);
  // Both sign-in tasks are alive at this point.
  wait_for_tasks(2);

  // The first sign-in expires: its end goes nowhere.
  first_gate->expired = true;
  first_gate->open();
  // Only the first task has ended.
  wait_for_tasks(1);
  // The second sign-in's pending answer is unchanged: the older task's expiry did not overwrite
  // it, and no new start was made.
  EXPECT_EQ(login(), second);
  EXPECT_EQ(server.login_slot->get().state, LoginSlot::State::Pending);
  EXPECT_EQ(starts(), 2u);

  second_gate->expired = true;
  second_gate->open();
  wait_for_tasks(0);
  // The second task reaches its deadline, and the next login reports login_expired.
  EXPECT_EQ(status_of(login()), "error:login_expired");
}

}  // namespace
}  // namespace jorvanteli::cli::mcp
