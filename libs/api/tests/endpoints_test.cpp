// Endpoint functions against the fake service: paths, exact request bodies,
// answers into records, and the device sign-in poll.
#include <gtest/gtest.h>

#include <ctime>

#include <boost/asio/io_context.hpp>

#include "jorvanteli/api/endpoints/auth.hpp"
#include "jorvanteli/api/endpoints/bindings.hpp"
#include "jorvanteli/api/endpoints/credits.hpp"
#include "jorvanteli/api/endpoints/phones.hpp"
#include "jorvanteli/api/endpoints/scripts.hpp"
#include "jorvanteli/api/invalid_argument.hpp"
#include "run_async.hpp"
#include "test_env.hpp"
#include "test_tokens.hpp"

namespace jorvanteli::api {
namespace {

using testing::fake;
using testing::RecordingTokens;

// Each test gets its own io_context, a token store seeded with access-1/refresh-1 expiring in
// 3600, and a client; io and tokens are declared first, so they exist before the client is built
// from them.
struct Endpoints : ::testing::Test {
  boost::asio::io_context io;
  std::shared_ptr<RecordingTokens> tokens =
      std::make_shared<RecordingTokens>(TokenPair{"access-1", "refresh-1", 3600});
  // The comma operator runs fake().reset() before the client is created, so state merged or queued
  // by an earlier test is cleared first.
  ApiClient client = (fake().reset(), api_client_new(io.get_executor(), client_config(fake().https_url()), tokens));

  template <class F>
  auto run(F&& f) {
    return testing::run_async(io, std::forward<F>(f));
  }
  // Turns a thrown ApiError or InvalidArgument into text, prefixing the latter so expectations
  // tell local rejections from service ones; a call that succeeds yields "no error" and fails the
  // comparison instead of passing.
  template <class F>
  std::string error_of(F&& f) {
    try {
      run(std::forward<F>(f));
    } catch (const ApiError& e) {
      return e.what();
    } catch (const InvalidArgument& e) {
      return std::string("invalid argument: ") + e.what();
    }
    return "no error";
  }
  // "(none)" stands in when no request with that method was recorded, so the helper never indexes
  // an empty list.
  std::string last_body(const char* method) {
    auto got = fake().requests(method);
    return got.empty() ? "(none)" : got.back().body;
  }
  std::string last_path(const char* method) {
    auto got = fake().requests(method);
    return got.empty() ? "(none)" : got.back().raw_path;
  }
};

TEST_F(Endpoints, SignInAndAccount) {
  EXPECT_EQ(run([&] { return get_me(client); }).name, "Ada");
  auto sessions = run([&] { return list_sessions(client); });
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_TRUE(sessions[0].current);
  EXPECT_EQ(sessions[1].client_name, std::nullopt);

  // The quote and newline in the name check that the request body escapes them, as the next
  // expectation shows.
  auto start = run([&] { return start_device_login(client, "laptop \"x\"\nline"); });
  EXPECT_EQ(start.interval, 5u);
  auto anon = fake().requests("POST", "/auth/device/start").at(0);
  EXPECT_EQ(anon.body, R"({"client_name":"laptop \"x\"\nline"})");
  // Starting a device login sends no authorization header even though the client holds tokens.
  EXPECT_EQ(anon.header("authorization"), std::nullopt);

  // Each call sends a fresh token request with the device code returned by the start call.
  auto poll = [&] { return run([&] { return poll_device_token(client, start.device_code); }); };
  EXPECT_EQ(poll().kind, DevicePoll::Kind::Pending);
  // After this state change the poll answer carries interval 10, in place of the 5 returned by
  // start.
  fake().merge_state(R"({"devices": {"dev-1": "slow_down"}})");
  auto slow = poll();
  EXPECT_EQ(slow.kind, DevicePoll::Kind::SlowDown);
  EXPECT_EQ(slow.interval, 10u);
  fake().merge_state(R"({"devices": {"dev-1": "approved"}})");
  // Only the approved poll stores tokens, so the rotation count moves from 0 to 1 across it.
  EXPECT_EQ(tokens->rotations(), 0);
  auto approved = poll();
  EXPECT_EQ(approved.kind, DevicePoll::Kind::Approved);
  EXPECT_EQ(approved.user.id, "u-1");
  EXPECT_EQ(tokens->rotations(), 1);
  EXPECT_EQ(tokens->current()->expires_in, 3600);
  EXPECT_EQ(client.refresh_generation(), 0u);  // a grant is not a refresh

  // Answers that are no poll status, and approvals that do not decode.
  fake().queue("POST", "/auth/device/token", {.status = 401, .body = R"({"error":"authorization_pending"})"});
  EXPECT_EQ(error_of([&] { return poll_device_token(client, "dev-9"); }), "unauthorized: authorization_pending");
  fake().queue("POST", "/auth/device/token", {.status = 400, .body = R"({"error":"Authorization_pending"})"});
  EXPECT_EQ(error_of([&] { return poll_device_token(client, "dev-9"); }), "validation failed: Authorization_pending");
  fake().queue("POST", "/auth/device/token", {.status = 200, .body = ""});
  EXPECT_EQ(error_of([&] { return poll_device_token(client, "dev-9"); }), "decode: EOF while parsing a value at line 1 column 0");
  // None of these failures rotated or deleted tokens, and even the 401 sent no refresh request.
  EXPECT_EQ(tokens->rotations(), 1);
  EXPECT_EQ(tokens->deletions(), 0);
  EXPECT_EQ(fake().requests("POST", "/auth/refresh").size(), 0u);
}

// An empty kind means the body is not a poll status at all. "code" outranks "error", as
// access_denied wins over authorization_pending, while a null code falls back to "error". A bare
// array is accepted. Negative or string intervals, trailing text and an empty object are rejected.
TEST(DevicePollErrors, Table) {
  using K = DevicePoll::Kind;
  struct Case {
    const char* body;
    std::optional<K> kind;
    std::optional<std::uint64_t> interval;
  } cases[] = {
      {R"({"error":"authorization_pending"})", K::Pending, std::nullopt},
      {R"({"error":"slow_down","interval":10})", K::SlowDown, 10},
      {R"({"error":"slow_down"})", K::SlowDown, std::nullopt},
      {R"({"code":"access_denied","error":"authorization_pending"})", K::Denied, std::nullopt},
      {R"({"code":null,"error":"expired_token"})", K::Expired, std::nullopt},
      {R"(["invalid_grant"])", K::InvalidGrant, std::nullopt},
      {R"({"error":"slow_down","interval":-1})", std::nullopt, std::nullopt},
      {R"({"error":"slow_down","interval":"10"})", std::nullopt, std::nullopt},
      {R"({"error":"authorization_pending"} x)", std::nullopt, std::nullopt},
      {"not json", std::nullopt, std::nullopt},
      {"{}", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto poll = parse_device_poll_error(c.body);
    // Presence is compared first, and kind and interval only when both sides have a value, so an
    // absent result is never dereferenced.
    EXPECT_EQ(poll.has_value(), c.kind.has_value()) << c.body;
    if (poll && c.kind) {
      EXPECT_EQ(poll->kind, *c.kind) << c.body;
      EXPECT_EQ(poll->interval, c.interval) << c.body;
    }
  }
}

TEST_F(Endpoints, PhonesAndVouchers) {
  // Only supplied fields reach the body: a region alone gives {"region":...}, a snapshot time adds
  // from_snapshot true, and nothing at all gives {}.
  auto moved = run([&] { return move_phone(client, "ph-1", region_move_request("eu-north")); });
  EXPECT_EQ(moved.region, "eu-north");
  EXPECT_EQ(last_body("POST"), R"({"region":"eu-north"})");
  run([&] { return move_phone(client, "ph-1", move_phone_request(std::nullopt, "2024-06-01T12:00:00Z")); });
  EXPECT_EQ(last_body("POST"), R"({"from_snapshot":true,"snapshot_taken_at":"2024-06-01T12:00:00Z"})");
  run([&] { return move_phone(client, "ph-1", region_move_request(std::nullopt)); });
  EXPECT_EQ(last_body("POST"), "{}");

  EXPECT_EQ(error_of([&] { return move_phone(client, "ph-1", region_move_request("ap-south")); }),
            "cluster unavailable: the region's cluster is unavailable");
  // The second call catches the same refusal to read the extra fields it carries beyond its
  // message.
  try {
    run([&] { return move_phone(client, "ph-1", region_move_request("ap-south")); });
  } catch (const ApiError& e) {
    EXPECT_EQ(e.snapshot_taken_at(), "2024-06-01T12:00:00Z");
    EXPECT_EQ(e.reason(), "maintenance");
  }
  // Unusual characters are percent-encoded in the path (space to %20, slash to %2F), while ".." is
  // rejected locally with no request sent.
  EXPECT_EQ(error_of([&] { return move_phone(client, "a b/c", region_move_request("x")); }),
            "not found: phone not found");
  EXPECT_EQ(last_path("POST"), "/phones/a%20b%2Fc/move");
  EXPECT_EQ(error_of([&] { return move_phone(client, "..", region_move_request("x")); }),
            "invalid argument: phone id \"..\" is not a valid id");
  fake().queue("POST", "/phones/ph-1/move", {.status = 204});
  EXPECT_EQ(error_of([&] { return move_phone(client, "ph-1", region_move_request("x")); }),
            "decode: empty response body");
  // {"name":"x"} is 12 characters, so the missing-field error points at column 12, its closing
  // brace.
  fake().queue("POST", "/phones/ph-1/move", {.status = 200, .body = R"({"name":"x"})"});
  EXPECT_EQ(error_of([&] { return move_phone(client, "ph-1", region_move_request("x")); }),
            "decode: missing field `id` at line 1 column 12");

  auto vouchers = run([&] { return list_phone_vouchers(client); });
  ASSERT_EQ(vouchers.size(), 2u);
  EXPECT_EQ(vouchers[1].duration_days, std::nullopt);
  // An object where a list is expected fails at column 1; in the next body, column 32 is the
  // closing brace of the second element, which lacks tier.
  fake().queue("GET", "/phone-vouchers", {.status = 200, .body = R"({"vouchers":[]})"});
  EXPECT_EQ(error_of([&] { return list_phone_vouchers(client); }),
            "decode: invalid type: map, expected a sequence at line 1 column 1");
  fake().queue("GET", "/phone-vouchers", {.status = 200, .body = R"([{"id":"v","tier":1},{"id":"w"}])"});
  EXPECT_EQ(error_of([&] { return list_phone_vouchers(client); }), "decode: missing field `tier` at line 1 column 32");

  // Only fields that are set become query pairs, in a fixed order, and a zero offset is still
  // sent.
  EXPECT_EQ(phone_list_query({.limit = 100, .offset = 0}), (QueryList{{"limit", "100"}, {"offset", "0"}}));
  EXPECT_EQ(phone_list_query({.sort = PhoneSort::Cluster, .order = SortOrder::Desc}),
            (QueryList{{"sort", "cluster"}, {"order", "desc"}}));
  EXPECT_TRUE(phone_list_query({}).empty());

  ApiRequest put;
  put.method = HttpMethod::Put;
  put.path = "/phones/ph-1/autoclicker";
  // The inner target object is closed before the outer one, so the writer's begin/end calls must
  // nest.
  put.body = json_body([](json::Writer& w) {
    w.begin_object().member("enabled", true).member("rate", 7).key("target");
    w.begin_object().member("x", 0.25).member("y", 1.0).end_object().end_object();
  });
  auto view = run([&] { return send_for_autoclicker(client, put); });
  EXPECT_EQ(view.rate, 7u);
  EXPECT_EQ(view.target.x, 0.25);
  EXPECT_EQ(view.binding_id, "ac-ph-1");
}

// refused() returns the thrown ApiError, or a network error labelled "no refusal" when the move
// succeeds, so a missing refusal fails the expectations below.
TEST_F(Endpoints, ServiceRefusalsArriveAsTheirKinds) {
  auto move = [&] { return move_phone(client, "ph-1", region_move_request("eu-north")); };
  auto refused = [&]() -> ApiError {
    try {
      run(move);
    } catch (const ApiError& e) {
      return e;
    }
    return ApiError::network("no refusal");
  };
  fake().merge_state(R"({"move_cost": 500})");
  auto credits = refused();
  EXPECT_EQ(std::string(credits.what()),
            "insufficient credits: a move costs more than the balance (required 500, balance 120)");
  fake().merge_state(R"({"rate_limit": 7})");
  // A numeric rate limit of 7 seconds comes back as 7000 ms.
  EXPECT_EQ(refused().retry_after_ms(), 7000u);
  // An HTTP date a minute from now, as the service's clock sees it.
  std::time_t later = std::time(nullptr) + 60;
  char date[64];
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&later));
  fake().merge_state(std::string(R"({"rate_limit": ")") + date + "\"}");
  auto limited = refused();
  EXPECT_EQ(limited.kind(), ApiError::Kind::RateLimited);
  EXPECT_GT(limited.retry_after_ms().value_or(0), 55'000u);
  EXPECT_LE(limited.retry_after_ms().value_or(0), 60'000u);
  fake().merge_state(R"({"min_version": "0.2.0"})");
  EXPECT_EQ(std::string(refused().what()), "client upgrade required (min 0.2.0)");
  // None of these refusals led the client to refresh its tokens.
  EXPECT_EQ(fake().requests("POST", "/auth/refresh").size(), 0u);
}

TEST_F(Endpoints, Credits) {
  auto info = run([&] { return get_credits(client); });
  EXPECT_EQ(info.balance, 120);
  EXPECT_EQ(info.packages.at(1).total_credits, 550);
  // An empty object still decodes, leaving the merchant name empty.
  fake().queue("GET", "/credits", {.status = 200, .body = "{}"});
  EXPECT_EQ(run([&] { return get_credits(client); }).merchant.name, "");
  fake().queue("GET", "/credits", {.status = 204});
  EXPECT_EQ(error_of([&] { return get_credits(client); }), "decode: empty response body");

  // Each argument appears only when supplied. An empty before string is still sent, and the full
  // 32-bit maximum is printed unchanged.
  EXPECT_EQ(ledger_query(20, std::nullopt), (QueryList{{"limit", "20"}}));
  EXPECT_EQ(ledger_query(std::nullopt, "c"), (QueryList{{"before", "c"}}));
  EXPECT_EQ(ledger_query(4294967295u, ""), (QueryList{{"limit", "4294967295"}, {"before", ""}}));
  EXPECT_TRUE(ledger_query(std::nullopt, std::nullopt).empty());
}

// The invite value is taken only from a parameter named exactly invite, so reinvite is skipped.
// The first invite being empty returns the whole text unchanged, and percent and plus signs stay
// undecoded. Surrounding spaces and the escaped byte sequences are trimmed.
TEST(VoucherCode, FromLink) {
  struct Case {
    const char* text;
    const char* code;
  } cases[] = {
      {"  ABC-123 \n", "ABC-123"},
      {"https://app.test/join?invite=XYZ&ref=1", "XYZ"},
      {"https://app.test/join?a=1&invite=XYZ#top", "XYZ"},
      {"invite=XYZ", "XYZ"},
      {"https://app.test/?reinvite=NO&invite=YES", "YES"},
      {"https://app.test/?invite=&invite=LATER", "https://app.test/?invite=&invite=LATER"},
      {"https://app.test/?invite=A%20B+C", "A%20B+C"},
      {"\xc2\xa0https://app.test/?invite= Q \xe3\x80\x80", "Q"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(voucher_code_from_link(c.text), c.code) << c.text;
}

TEST_F(Endpoints, MacroLibraryAndMarketplace) {
  auto list = run([&] { return list_scripts(client); });
  ASSERT_EQ(list.scripts.size(), 1u);
  EXPECT_EQ(list.scripts[0].capabilities, std::vector<std::string>{"screen_read"});

  // The graph text is parsed and written back compactly: keys sorted, spaces dropped and 1.50
  // printed as 1.5. Omitted optionals leave their fields out.
  auto created = run([&] { return create_script(client, "say \"hi\"\n", R"( { "b" : 1, "a" : [1.50, 2] } )", false); });
  EXPECT_EQ(last_body("POST"), R"({"name":"say \"hi\"\n","graph":{"a":[1.5,2],"b":1},"source_hidden":false})");
  EXPECT_EQ(created.graph->text, R"({"a":[1.5,2],"b":1})");
  run([&] { return create_script(client, "plain", std::nullopt, std::nullopt); });
  EXPECT_EQ(last_body("POST"), R"({"name":"plain"})");
  // A malformed graph fails before sending, so the POST count is unchanged; in {"a":1,} column 8
  // is the brace after the trailing comma.
  std::size_t posts = fake().requests("POST").size();
  EXPECT_EQ(error_of([&] { return create_script(client, "bad", "{\"a\":1,}", std::nullopt); }),
            "decode: trailing comma at line 1 column 8");
  EXPECT_EQ(fake().requests("POST").size(), posts);

  auto updated = run([&] { return update_script(client, "sc-1", std::nullopt, std::nullopt, std::nullopt, std::nullopt); });
  EXPECT_EQ(last_body("PUT"), "{}");
  EXPECT_EQ(updated.version, 4);
  run([&] { return update_script(client, "sc-1", std::nullopt, std::nullopt, false, std::nullopt); });
  EXPECT_EQ(last_body("PUT"), R"({"source_hidden":false})");
  run([&] { return update_script(client, "sc-1", "n", "[ ]", true, 5); });
  EXPECT_EQ(last_body("PUT"), R"({"name":"n","graph":[],"source_hidden":true,"expected_version":5})");
  // A negative expected version is sent as given and refused by the service with a version
  // conflict.
  EXPECT_EQ(error_of([&] { return update_script(client, "sc-1", std::nullopt, std::nullopt, std::nullopt, -3); }),
            "refused (script_version_conflict): the script is at version 6, not -3");
  EXPECT_EQ(last_body("PUT"), R"({"expected_version":-3})");
  // An empty id is rejected locally, while "a/b" is sent encoded as a%2Fb.
  EXPECT_EQ(error_of([&] { return get_script(client, ""); }), "invalid argument: macro id \"\" is not a valid id");
  EXPECT_EQ(error_of([&] { return get_script(client, "a/b"); }), "not found: script not found");
  EXPECT_EQ(last_path("GET"), "/automations/a%2Fb");
  EXPECT_EQ(run([&] { return get_script(client, "sc-1"); }).graph->text, "[]");

  // Each argument appears only when supplied, cursor before limit, and an empty cursor or zero
  // limit is still sent.
  EXPECT_EQ(marketplace_query("", std::nullopt), (QueryList{{"cursor", ""}}));
  EXPECT_EQ(marketplace_query(std::nullopt, 0), (QueryList{{"limit", "0"}}));
  EXPECT_EQ(marketplace_query("c", 5), (QueryList{{"cursor", "c"}, {"limit", "5"}}));
  ApiRequest page;
  page.path = "/marketplace";
  page.query = marketplace_query("2", 2);
  // The raw answer is decoded separately here, and the recorded query string below confirms the
  // pair order.
  auto listing = decode_answer<PublishedListResponse>(run([&] { return send_expecting_body(client, page); }));
  ASSERT_EQ(listing.published.size(), 2u);
  EXPECT_EQ(listing.published[0].id, "pub-3");
  EXPECT_EQ(listing.next_cursor, "4");
  EXPECT_EQ(fake().requests("GET", "/marketplace").back().raw_query, "cursor=2&limit=2");
}

TEST_F(Endpoints, MacrosOnPhones) {
  auto list = run([&] { return list_bindings(client, "ph-1"); });
  EXPECT_EQ(list.limit, 3);
  ASSERT_EQ(list.bindings.size(), 1u);
  EXPECT_EQ(list.bindings[0].script_name, "farm");
  fake().queue("GET", "/phones/ph-1/automations", {.status = 204});
  EXPECT_EQ(error_of([&] { return list_bindings(client, "ph-1"); }), "decode: empty response body");

  // The action becomes the last path segment and maps start to Running, while an unknown action
  // such as "../x" is refused locally with the allowed list.
  EXPECT_EQ(run([&] { return set_desired_state(client, "ph-1", "b-1", "start"); }), DesiredState::Running);
  EXPECT_EQ(last_path("POST"), "/phones/ph-1/automations/b-1/start");
  EXPECT_EQ(error_of([&] { return set_desired_state(client, "p 1", "b/1", "pause"); }),
            "not found: binding not found");
  EXPECT_EQ(last_path("POST"), "/phones/p%201/automations/b%2F1/pause");
  EXPECT_EQ(error_of([&] { return set_desired_state(client, "ph-1", "b-1", "../x"); }),
            "invalid argument: unknown macro action \"../x\": use start, stop or pause");
  // In the body {} the missing field is reported at column 2, its closing brace.
  fake().queue("POST", "/phones/ph-1/automations/b-1/stop", {.status = 200, .body = "{}"});
  EXPECT_EQ(error_of([&] { return set_desired_state(client, "ph-1", "b-1", "stop"); }),
            "decode: missing field `desired_state` at line 1 column 2");

  auto options = run([&] { return get_binding_options(client, "ph-1", "b-1"); });
  // Definitions come back as compact text with sorted keys.
  EXPECT_EQ(options.definitions.text, R"([{"default":2,"key":"speed","label":"Speed","type":"int"}])");
  EXPECT_EQ(options.revision, 4);
  EXPECT_TRUE(options.live);
  // The values text is reparsed and sent compactly beside the expected revision, and -1 is passed
  // through for the service to refuse.
  auto written = run([&] { return put_binding_options(client, "ph-1", "b-1", R"({ "speed" : 3 })", 4); });
  EXPECT_EQ(last_body("PUT"), R"({"values":{"speed":3},"expected_revision":4})");
  EXPECT_EQ(written.values.text, R"({"speed":3})");
  EXPECT_EQ(error_of([&] { return put_binding_options(client, "ph-1", "b-1", "{}", -1); }),
            "refused (options_revision_conflict): the options changed meanwhile");
  EXPECT_EQ(last_body("PUT"), R"({"values":{},"expected_revision":-1})");
  std::size_t puts = fake().requests("PUT").size();
  // Values that are not JSON fail at column 2 before any PUT, so the PUT count stays the same.
  EXPECT_EQ(error_of([&] { return put_binding_options(client, "ph-1", "b-1", "nope", 1); }),
            "decode: expected ident at line 1 column 2");
  EXPECT_EQ(fake().requests("PUT").size(), puts);
  fake().queue("GET", "/phones/ph-1/automations/b-1/options", {.status = 200, .body = "{\"definitions\":[],\n\"values\":{}}"});
  EXPECT_EQ(error_of([&] { return get_binding_options(client, "ph-1", "b-1"); }),
            "decode: missing field `overrides` at line 2 column 12");
}

}  // namespace
}  // namespace jorvanteli::api
