// Tool dispatch against a recording double of the operations: every tool
// reaches its operation with the record read from its arguments, tools
// without a record ignore theirs, and every outcome is a tool result.
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <any>
#include <future>
#include <set>
#include <thread>
#include <tuple>

#include "agent_guide.hpp"
#include "jorvanteli/json/writer.hpp"
#include "mcp/tool_dispatch.hpp"
#include "mcp/tool_result.hpp"
#include "mcp/tool_table.hpp"
#include "session_support.hpp"

namespace jorvanteli::cli::mcp {
namespace {

// One recorded invocation. `op` is the name the Recorder was built with, which need not be the
// tool's name: macro_stop, for example, records macro_binding_action. `args` keeps the exact tuple
// type, so a predicate from given() can only match when the operation received exactly the types
// it expects.
struct Call {
  std::string op;
  std::any args;  // std::tuple of what the operation was given after the context
};

// Answers {"op": name} and notes what it was given.
struct Recorder {
  // Each operation appends here in call order, including version, macro_nodes and macro_validate.
  // Tests clear or count it to show that a tool call ran exactly one operation, or none when the
  // arguments were refused.
  std::vector<Call> calls;
  // The call is recorded and its thread noted before this runs, so a throwing operation still
  // appears in `calls`. version, macro_nodes and macro_validate never run it.
  std::function<void()> fail;  // when set, every operation runs it first
  // Only operations built by op<> set this. version, macro_nodes and macro_validate leave it as it
  // was.
  std::thread::id thread;      // where the last operation ran

  // Builds one coroutine operation for a given argument list. It ignores the context, notes the
  // thread, stores a tuple copy of the arguments, lets `fail` throw, and otherwise answers {"op":
  // name} with no image. It captures `this`, so the Recorder must outlive the Operations it
  // returns; DispatchTest's member order guarantees that.
  template <typename... A>
  OpFn<A...> op(std::string name) {
    // `name` is captured by value so each operation keeps its own label after op() returns.
    return [this, name](const SessionContext&, const A&... args) -> Awaitable<CommandOutput> {
      thread = std::this_thread::get_id();
      // Recording comes before `fail` so that a failing operation is still counted; the logout
      // test relies on this when it expects one call after a throw.
      calls.push_back({name, std::tuple<A...>(args...)});
      if (fail) fail();
      co_return CommandOutput{"text", std::nullopt, json::Value::object({{"op", name}})};
    };
  }

  // Fills every slot of Operations with a recorder. Each records under its slot name, except
  // macro_nodes and macro_validate, which record the names the cases expect for them.
  Operations operations() {
    Operations o;
    o.logout = op<>("logout");
    o.whoami = op<>("whoami");
    o.account_show = op<>("account_show");
    o.account_sessions = op<>("account_sessions");
    o.account_sign_out_session = op<RevokeArgs>("account_sign_out_session");
    // version takes no SessionContext, so it is written by hand rather than through op<>. It
    // neither notes the thread nor runs `fail`.
    o.version = [this]() -> Awaitable<CommandOutput> {
      calls.push_back({"version", std::tuple<>()});
      co_return CommandOutput{"", std::nullopt, json::Value::object({{"op", "version"}})};
    };
    o.phones_list = op<>("phones_list");
    o.phone_tiers = op<>("phone_tiers");
    o.phone_regions = op<>("phone_regions");
    o.phone_vouchers = op<>("phone_vouchers");
    o.credits_balance = op<>("credits_balance");
    o.phone_show = op<PhoneArgs>("phone_show");
    o.phone_restart = op<PhoneArgs>("phone_restart");
    o.phone_extend = op<PhoneArgs>("phone_extend");
    o.phone_update = op<PhoneArgs>("phone_update");
    o.phone_move_targets = op<PhoneArgs>("phone_move_targets");
    o.phone_create = op<CreateArgs>("phone_create");
    o.phone_cancel = op<ConfirmedPhoneArgs>("phone_cancel");
    o.phone_recreate = op<ConfirmedPhoneArgs>("phone_recreate");
    o.phone_rename = op<RenameArgs>("phone_rename");
    o.phone_move = op<MoveArgs>("phone_move");
    o.autoclicker = op<AutoclickerArgs>("autoclicker");
    o.credits_history = op<HistoryArgs>("credits_history");
    o.credits_buy = op<BuyArgs>("credits_buy");
    o.redeem = op<RedeemArgs>("redeem");
    o.screenshot = op<ScreenshotArgs>("screenshot");
    o.tap = op<TapArgs>("tap");
    o.swipe = op<SwipeArgs>("swipe");
    o.type_text = op<TypeArgs>("type_text");
    o.key = op<KeyArgs>("key");
    o.macros_list = op<>("macros_list");
    o.macro_show = op<ShowArgs>("macro_show");
    o.macros_market = op<MarketArgs>("macros_market");
    o.macro_install = op<InstallArgs>("macro_install");
    o.macros_on_phone = op<PhoneArgs>("macros_on_phone");
    o.macro_run = op<RunArgs>("macro_run");
    // A two-type operation records tuple<BindingArgs, BindingAction>, so its cases must pass both
    // values to given(). The three tools macro_stop, macro_pause and macro_remove share it and
    // differ only in the action.
    o.macro_binding_action = op<BindingArgs, BindingAction>("macro_binding_action");
    o.macro_status = op<BindingArgs>("macro_status");
    o.macro_options_get = op<BindingArgs>("macro_options_get");
    o.macro_logs = op<LogsArgs>("macro_logs");
    o.macro_options_set = op<OptionsSetArgs>("macro_options_set");
    o.macro_options_reset = op<OptionsResetArgs>("macro_options_reset");
    // macro_nodes and macro_validate are plain synchronous functions with no context. They record
    // as render_node_catalogue and validate_report, which are the `op` values their cases and
    // structuredContent checks expect.
    o.macro_nodes = [this](const NodesArgs& a) {
      calls.push_back({"render_node_catalogue", std::tuple<NodesArgs>(a)});
      return CommandOutput{"", std::nullopt, json::Value::object({{"op", "render_node_catalogue"}})};
    };
    // Validation is given the graph value itself, not a record, so its case compares a
    // tuple<json::Value>.
    o.macro_validate = [this](const json::Value& graph) {
      calls.push_back({"validate_report", std::tuple<json::Value>(graph)});
      return CommandOutput{"", std::nullopt, json::Value::object({{"op", "validate_report"}})};
    };
    o.macro_new = op<NewArgs>("macro_new");
    o.macro_get = op<MacroArgs>("macro_get");
    o.macro_options_schema_get = op<MacroArgs>("macro_options_schema_get");
    o.macro_put = op<PutArgs>("macro_put");
    o.macro_delete = op<ConfirmedMacroArgs>("macro_delete");
    o.macro_unpublish = op<ConfirmedMacroArgs>("macro_unpublish");
    o.macro_rename = op<MacroRenameArgs>("macro_rename");
    o.macro_set_private = op<PrivateArgs>("macro_set_private");
    o.macro_options_schema_set = op<OptionsSchemaSetArgs>("macro_options_schema_set");
    o.macro_publish = op<PublishArgs>("macro_publish");
    o.macro_tidy = op<TidyArgs>("macro_tidy");
    o.macro_vars = op<VarsArgs>("macro_vars");
    o.macro_bind = op<BindArgs>("macro_bind");
    o.macro_unbind = op<UnbindArgs>("macro_unbind");
    o.macro_convert_to_var = op<ConvertArgs>("macro_convert_to_var");
    return o;
  }
};

// Members initialise in declaration order: recorder first, then ops (whose lambdas hold
// &recorder), then the server built from the session context and ops. The string callback drops
// anything the server would write.
struct DispatchTest : test::SessionFixture, ::testing::Test {
  Recorder recorder;
  Operations ops = recorder.operations();
  McpServer server{context(), [](std::string) {}, ops};

  // The result as MCP shows it; its compact text must be the one the loop writes.
  std::optional<json::Value> call(std::string_view name, const json::Value& arguments) {
    // For a name outside the table, dispatch yields no ToolResult at all. call() passes that on as
    // nullopt, so tests can tell an unknown tool apart from an error result.
    const std::optional<ToolResult> result = run(dispatch_tool_call(server, name, arguments));
    if (!result) return std::nullopt;
    std::string text;
    // Every result in the suite goes through both serialisations. The streaming writer must match
    // the compact text of the value byte for byte, so the two paths cannot drift apart.
    append_json(text, *result);
    EXPECT_EQ(text, json::to_string(to_json(*result)));
    return to_json(*result);
  }
};

// What a case expects the operation to be given.
template <typename... A>
std::function<bool(const std::any&)> given(A... expected) {
  // Expected values are captured by copy. The pointer form of any_cast returns null when the
  // stored tuple type differs, for example BindingArgs alone where BindingArgs plus BindingAction
  // was recorded. That case yields false instead of throwing.
  return [=](const std::any& got) {
    const auto* args = std::any_cast<std::tuple<A...>>(&got);
    return args && *args == std::tuple<A...>(expected...);
  };
}

// One row: the tool called, its arguments as JSON text, the operation name that must be recorded,
// and the predicate on what that operation received.
struct Case {
  std::string_view tool;
  const char* arguments;
  std::string_view op;
  std::function<bool(const std::any&)> args;
};

TEST_F(DispatchTest, EveryToolReachesItsOperationWithItsRecord) {
  // `j` builds the json::Value members of expected records. `none` stands for every optional
  // member the arguments leave out.
  const auto j = [](const char* text) { return json::parse(text); };
  const std::nullopt_t none = std::nullopt;
  // The arguments appear in several shapes. Objects are read by field name, and arrays by position
  // (phone_restart, swipe). Values such as 5, null, [1] and "x" go to tools without a record, and
  // those calls must still succeed. The expected records show the defaults too: omitting confirm
  // gives false, as in phone_cancel and macro_unpublish.
  const Case cases[] = {
      {"logout", "{}", "logout", given()},
      {"whoami", "5", "whoami", given()},
      {"version", "null", "version", given()},
      {"phones_list", "[1]", "phones_list", given()},
      {"phone_show", R"({"phone":"p1"})", "phone_show", given(PhoneArgs{"p1"})},
      {"phone_tiers", "\"x\"", "phone_tiers", given()},
      {"phone_regions", "{}", "phone_regions", given()},
      {"phone_vouchers", "{}", "phone_vouchers", given()},
      {"phone_create", R"({"region":"eu","tier":2,"plan":"trial"})", "phone_create",
       given(CreateArgs{2, "eu", none, "trial", none})},
      {"phone_cancel", R"({"phone":"p"})", "phone_cancel", given(ConfirmedPhoneArgs{"p", false})},
      {"phone_recreate", R"({"phone":"p","confirm":true})", "phone_recreate", given(ConfirmedPhoneArgs{"p", true})},
      {"phone_restart", R"(["p"])", "phone_restart", given(PhoneArgs{"p"})},
      {"phone_extend", R"({"phone":"p"})", "phone_extend", given(PhoneArgs{"p"})},
      {"phone_rename", R"({"phone":"p","name":"n"})", "phone_rename", given(RenameArgs{"p", "n"})},
      {"phone_update", R"({"phone":"p"})", "phone_update", given(PhoneArgs{"p"})},
      {"phone_move", R"({"phone":"p","from_snapshot":"s"})", "phone_move", given(MoveArgs{"p", none, "s"})},
      {"phone_move_targets", R"({"phone":"p"})", "phone_move_targets", given(PhoneArgs{"p"})},
      {"screenshot", R"({"phone":"p","path":"a.png","settle_ms":5})", "screenshot",
       given(ScreenshotArgs{"p", std::filesystem::path("a.png"), 5u, none})},
      {"tap", R"({"phone":"p","x":1,"y":2,"hold_ms":600})", "tap", given(TapArgs{"p", 1, 2, 600u, none})},
      {"swipe", R"(["p",1,2,3,4])", "swipe", given(SwipeArgs{"p", 1, 2, 3, 4, none, none})},
      {"type_text", R"({"phone":"p","text":"hi ","timeout_secs":3})", "type_text", given(TypeArgs{"p", "hi ", 3u})},
      {"key", R"({"phone":"p","keys":["home","back"]})", "key", given(KeyArgs{"p", {"home", "back"}, none})},
      {"autoclicker", R"({"phone":"p","action":"status"})", "autoclicker",
       given(AutoclickerArgs{"p", AutoclickerAction::Status, none, none, none})},
      {"macros_list", "null", "macros_list", given()},
      {"macro_show", R"({"macro":"m","source":true})", "macro_show", given(ShowArgs{"m", true})},
      {"macros_market", "{}", "macros_market", given(MarketArgs{})},
      {"macro_install", R"({"listing":"l","version":3})", "macro_install", given(InstallArgs{"l", 3})},
      {"macros_on_phone", R"({"phone":"p"})", "macros_on_phone", given(PhoneArgs{"p"})},
      {"macro_run", R"({"phone":"p","macro":"m","reset_options":["k"]})", "macro_run",
       given(RunArgs{"p", "m", {"k"}})},
      {"macro_stop", R"({"phone":"p","macro":"m"})", "macro_binding_action",
       given(BindingArgs{"p", "m"}, BindingAction::Stop)},
      {"macro_pause", R"({"phone":"p","macro":"m"})", "macro_binding_action",
       given(BindingArgs{"p", "m"}, BindingAction::Pause)},
      {"macro_remove", R"({"phone":"p","macro":"m"})", "macro_binding_action",
       given(BindingArgs{"p", "m"}, BindingAction::Remove)},
      {"macro_status", R"({"phone":"p","macro":"m"})", "macro_status", given(BindingArgs{"p", "m"})},
      {"macro_logs", R"({"phone":"p","macro":"m","tail":10})", "macro_logs", given(LogsArgs{"p", "m", 10u})},
      {"macro_options_get", R"({"phone":"p","macro":"m"})", "macro_options_get", given(BindingArgs{"p", "m"})},
      {"macro_options_set", R"({"phone":"p","macro":"m","values":{"k":1}})", "macro_options_set",
       given(OptionsSetArgs{"p", "m", j(R"({"k":1})")})},
      {"macro_options_reset", R"({"phone":"p","macro":"m"})", "macro_options_reset",
       given(OptionsResetArgs{"p", "m", {}})},
      {"macro_nodes", R"({"category":"flow"})", "render_node_catalogue", given(NodesArgs{none, "flow"})},
      {"macro_validate", R"({"graph":{"version":1}})", "validate_report", given(j(R"({"version":1})"))},
      {"macro_new", R"({"name":"n","private":true})", "macro_new", given(NewArgs{"n", none, true, false})},
      {"macro_get", R"({"macro":"m"})", "macro_get", given(MacroArgs{"m"})},
      {"macro_put", R"({"macro":"m","graph":{},"expected_version":4})", "macro_put",
       given(PutArgs{"m", json::Value::object(), 4, false})},
      {"macro_delete", R"({"macro":"m","confirm":true})", "macro_delete", given(ConfirmedMacroArgs{"m", true})},
      {"macro_rename", R"({"macro":"m","name":"n"})", "macro_rename", given(MacroRenameArgs{"m", "n"})},
      {"macro_set_private", R"({"macro":"m","private":false})", "macro_set_private",
       given(PrivateArgs{"m", false})},
      {"macro_options_schema_get", R"({"macro":"m"})", "macro_options_schema_get", given(MacroArgs{"m"})},
      {"macro_options_schema_set", R"({"macro":"m","options":[]})", "macro_options_schema_set",
       given(OptionsSchemaSetArgs{"m", json::Value::array()})},
      {"macro_publish", R"({"macro":"m","game":"g"})", "macro_publish", given(PublishArgs{"m", none, none, "g", none})},
      {"macro_unpublish", R"({"macro":"m"})", "macro_unpublish", given(ConfirmedMacroArgs{"m", false})},
      {"macro_tidy", R"({"macro":"m","dry_run":true})", "macro_tidy", given(TidyArgs{"m", none, none, true})},
      {"macro_vars", R"({"macro":"m","action":"rm","name":"v"})", "macro_vars",
       given(VarsArgs{GraphTarget{"m", none}, VarsAction::Rm, "v", none, none, none, none, none, none, false})},
      {"macro_bind", R"({"macro":"m","node":"a","pin":"b","var":"v"})", "macro_bind",
       given(BindArgs{GraphTarget{"m", none}, "a", "b", "v", none, false})},
      {"macro_unbind", R"({"graph":{},"node":"a","pin":"b"})", "macro_unbind",
       given(UnbindArgs{GraphTarget{none, json::Value::object()}, "a", "b", false})},
      {"macro_convert_to_var", R"({"macro":"m","nodes":["x"]})", "macro_convert_to_var",
       given(ConvertArgs{GraphTarget{"m", none}, {"x"}, false})},
      {"credits_balance", "{}", "credits_balance", given()},
      {"credits_history", R"({"before":"c"})", "credits_history", given(HistoryArgs{none, "c"})},
      {"credits_buy", R"({"package":"small"})", "credits_buy", given(BuyArgs{"small"})},
      {"redeem", R"({"code":"ABC"})", "redeem", given(RedeemArgs{"ABC"})},
      {"account_show", "{}", "account_show", given()},
      {"account_sessions", "{}", "account_sessions", given()},
      {"account_sign_out_session", R"({"session":"s-2"})", "account_sign_out_session", given(RevokeArgs{"s-2"})},
  };
  // The set must end up equal to the advertised list, so these two are seeded by hand.
  std::set<std::string_view> covered{"login", "agent_guide"};  // answered without an operation
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    // Cleared per case so that the size check counts only this tool's call.
    recorder.calls.clear();
    const auto result = call(c.tool, json::parse(c.arguments));
    ASSERT_TRUE(result);
    // On failure, the whole result is printed to show which error came back.
    EXPECT_EQ(*result->find("isError"), json::Value(false)) << json::to_string(*result);
    // Matching the recorder's {"op": name} exactly shows that the named operation ran and that its
    // output reached structuredContent unchanged.
    EXPECT_EQ(*result->find("structuredContent"), json::Value::object({{"op", c.op}}));
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].op, c.op);
    EXPECT_TRUE(c.args(recorder.calls[0].args));
    covered.insert(c.tool);
  }
  // The cases cover the whole table, and the table is the list's.
  std::set<std::string_view> listed;
  // Comparing sets fails both ways: when a listed tool has no case, and when a case (or seeded
  // name) is not in the list.
  for (const json::Value& tool : *tool_list().as_array()) listed.insert(*tool.find("name")->as_string());
  EXPECT_EQ(covered, listed);
}

TEST_F(DispatchTest, UnknownNamesAndUnreadableArguments) {
  // Near misses differ in case, trailing space, hyphen or space. Matching is exact, so each gives
  // no result at all rather than an error result.
  for (const char* name : {"Login", "login ", "", "update", "mcp", "agent-guide", "phones list"}) {
    EXPECT_FALSE(call(name, json::Value())) << name;
  }
  // phone_show requires `phone`, so an empty object is refused. The refusal is still a tool
  // result: isError is true, the text is the pretty form of structuredContent, and the message
  // starts with "arguments: ".
  const auto refused = call("phone_show", json::Value::object());
  ASSERT_TRUE(refused);
  EXPECT_EQ(json::to_string(*refused),
            R"({"content":[{"text":"{\n  \"error\": {\n    \"code\": \"invalid_argument\",\n    \"message\": )"
            R"(\"arguments: missing field `phone`\"\n  }\n}","type":"text"}],"isError":true,)"
            R"("structuredContent":{"error":{"code":"invalid_argument","message":"arguments: missing field `phone`"}}})");
  // null cannot be read as macro_validate's arguments either; it comes back as an error result,
  // not as a missing one.
  EXPECT_TRUE(call("macro_validate", json::Value())->find("isError")->as_bool().value());
  // Neither refusal reached an operation.
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(DispatchTest, CommandsRunWhereTheSessionsClientRuns) {
  // The loop's thread blocks while it waits for input; a command there would
  // stop between requests and share its connections with the client's thread.
  std::promise<std::thread::id> worker;
  // Posting to server.work and reporting the thread it runs on gives the executor's thread. The
  // ASSERT_NE then shows it is distinct from the test thread that drives call().
  boost::asio::post(server.work, [&worker] { worker.set_value(std::this_thread::get_id()); });
  const std::thread::id client_thread = worker.get_future().get();
  ASSERT_NE(client_thread, std::this_thread::get_id());
  for (const char* tool : {"phones_list", "phone_show", "macro_pause"}) {
    // Reset each round so an id left by the previous tool cannot pass.
    recorder.thread = {};
    // One object serves all three tools: unknown keys are ignored, and phones_list reads no
    // record.
    ASSERT_TRUE(call(tool, json::parse(R"({"phone":"p","macro":"m"})")));
    EXPECT_EQ(recorder.thread, client_thread) << tool;
  }
}

TEST_F(DispatchTest, FailuresOfTheOperationsAreToolResults) {
  // Three failure kinds and the code each must surface as. An AppError keeps its own code, an
  // ApiError NotFound becomes not_found, and any other exception becomes internal_error.
  const std::pair<std::function<void()>, const char*> failures[] = {
      {[] { throw AppError::confirmation_required("cancel phone p"); }, "confirmation_required"},
      {[] { throw api::ApiError(api::ApiError::Kind::NotFound, "gone"); },
       "not_found"},
      {[] { throw std::runtime_error("boom"); }, "internal_error"},
  };
  for (const auto& [fail, code] : failures) {
    recorder.fail = fail;
    // A record tool, a tool without a record, and one that goes through the shared two-argument
    // binding operation.
    for (const char* tool : {"phone_cancel", "phones_list", "macro_stop"}) {
      const auto result = call(tool, json::parse(R"({"phone":"p","macro":"m"})"));
      ASSERT_TRUE(result);
      EXPECT_EQ(*result->find("isError"), json::Value(true));
      const json::Value& body = *result->find("structuredContent");
      EXPECT_EQ(*body.find("error")->find("code"), json::Value(code)) << tool;
      // Error results carry the same single text entry as successes: the pretty form of
      // structuredContent.
      EXPECT_EQ(*result->find("content")->as_array()->at(0).find("text")->as_string(), json::to_pretty(body));
    }
  }
}

TEST_F(DispatchTest, CatalogueAnswersAreMadeOncePerRecord) {
  // This first call records NodesArgs{nullopt, "flow"}.
  const auto flow = call("macro_nodes", json::parse(R"({"category":"flow"})"));
  // The array form reads as NodesArgs{"x", "flow"}. Asked twice, both answers are equal, yet only
  // one reaches the operation (see the size check below).
  EXPECT_EQ(call("macro_nodes", json::parse(R"(["x","flow"])")), call("macro_nodes", json::parse(R"(["x","flow"])")));
  // An explicit null node_type reads as the same record as an absent one, so this answer comes
  // from the first call without a new operation run.
  EXPECT_EQ(call("macro_nodes", json::parse(R"({"category":"flow","node_type":null})")), flow);
  // Four successful calls, two distinct records, two operation runs.
  ASSERT_EQ(recorder.calls.size(), 2u);
  EXPECT_TRUE(given(NodesArgs{std::nullopt, "flow"})(recorder.calls[0].args));
  EXPECT_TRUE(given(NodesArgs{"x", "flow"})(recorder.calls[1].args));
  // A numeric category fails to read and is an error result. It is checked after the count, so it
  // does not affect it.
  EXPECT_TRUE(call("macro_nodes", json::parse(R"({"category":1})"))->find("isError")->as_bool().value());
}

TEST_F(DispatchTest, TheGuideAndTheLogoutSlot) {
  // The arguments (7) are ignored. The guide is answered without any operation.
  const auto guide = call("agent_guide", json::Value(7));
  ASSERT_TRUE(guide);
  EXPECT_EQ(*guide->find("structuredContent"), json::Value::object({{"guide", agent_guide_text()}}));
  EXPECT_EQ(guide->find("content")->size(), 1u);

  // logout empties the slot first, even when the command then fails.
  const auto generation = server.login_slot->next_generation();
  server.login_slot->set(generation, LoginSlot::State::Pending, json::Value::object({{"status", "x"}}));
  // The logout operation is recorded and then throws, so the command itself fails.
  recorder.fail = [] { throw AppError::not_logged_in(""); };
  EXPECT_EQ(*call("logout", json::Value())->find("isError"), json::Value(true));
  // The slot is None although the command failed, so it was emptied before the operation ran.
  EXPECT_EQ(server.login_slot->get().state, LoginSlot::State::None);
  // The operation still ran exactly once.
  EXPECT_EQ(recorder.calls.size(), 1u);
}

// The compact text the loop writes, checked against the value it stands for.
std::string text_of(const ToolResult& result) {
  // The same streaming-versus-value check that call() makes, for results built directly.
  std::string text;
  append_json(text, result);
  EXPECT_EQ(text, json::to_string(to_json(result)));
  return text;
}

TEST(ToolResult, ValuesPicturesAndBase64) {
  // The text entry is the pretty form with two-space indents. The compact form orders keys as
  // content, isError, structuredContent.
  EXPECT_EQ(text_of(tool_result(json::Value::object({{"x", 1}}), false)),
            R"({"content":[{"text":"{\n  \"x\": 1\n}","type":"text"}],"isError":false,"structuredContent":{"x":1}})");
  // An empty object pretty-prints as "{}" on one line.
  EXPECT_EQ(text_of(tool_result(json::Value::object(), false)),
            R"({"content":[{"text":"{}","type":"text"}],"isError":false,"structuredContent":{}})");
  // The pretty text lists keys in sorted order at every level and prints the empty array as []. It
  // also shows the error flag does not change the text.
  const auto nested = json::parse(R"({"b":{"z":[],"a":null},"a":1})");
  EXPECT_EQ(*to_json(tool_result(nested, true)).find("content")->as_array()->at(0).find("text"),
            json::Value("{\n  \"a\": 1,\n  \"b\": {\n    \"a\": null,\n    \"z\": []\n  }\n}"));

  // With image bytes present, the first CommandOutput field ("ignored") does not appear. Content
  // is the pretty JSON text followed by an image entry carrying the bytes in base64 with mimeType
  // image/png.
  const auto shot = command_tool_result(CommandOutput{"ignored", std::string("\x89PNG", 4), json::Value::object({{"w", 1}})});
  EXPECT_EQ(text_of(shot),
            R"({"content":[{"text":"{\n  \"w\": 1\n}","type":"text"},)"
            R"({"data":"iVBORw==","mimeType":"image/png","type":"image"}],"isError":false,"structuredContent":{"w":1}})");
  // The quote in the message is escaped once in the pretty text and again when that text is
  // embedded as a JSON string, hence the triple backslash.
  EXPECT_EQ(text_of(command_tool_result(AppError::invalid_argument("x\"y"))),
            R"({"content":[{"text":"{\n  \"error\": {\n    \"code\": \"invalid_argument\",\n    )"
            R"(\"message\": \"x\\\"y\"\n  }\n}","type":"text"}],"isError":true,)"
            R"("structuredContent":{"error":{"code":"invalid_argument","message":"x\"y"}}})");

  // One leftover byte gets two padding characters, two get one, and three fill a group with none.
  EXPECT_EQ(base64(""), "");
  EXPECT_EQ(base64("a"), "YQ==");
  EXPECT_EQ(base64("ab"), "YWI=");
  EXPECT_EQ(base64("abc"), "YWJj");
  // 3·2^20 + 1 bytes are 2^20 full groups of three, giving 4·2^20 characters. The one leftover
  // byte adds a padded group of 4.
  EXPECT_EQ(base64(std::string(3 * (1 << 20) + 1, '\xff')).size(), 4u * (1 << 20) + 4);
}

}  // namespace
}  // namespace jorvanteli::cli::mcp
