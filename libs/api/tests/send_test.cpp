// Authenticated sending against the fake service: headers, bodies, the one
// refresh and resend, the single-flight refresh and its rate-limit block.
#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "jorvanteli/api/client.hpp"
#include "jorvanteli/api/endpoints/phones.hpp"
#include "jorvanteli/api/error.hpp"
#include "jorvanteli/api/invalid_argument.hpp"
#include "jorvanteli/api/refresh.hpp"
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/steady_timer.hpp>
#include "jorvanteli/api/request.hpp"
#include "connect_proxy.hpp"
#include "jorvanteli/platform/log.hpp"
#include "run_async.hpp"
#include "support/scoped_env.hpp"
#include "test_env.hpp"
#include "test_tokens.hpp"

namespace jorvanteli::api {
namespace {

using testing::fake;
using testing::RecordingTokens;
using testing::run_async;

struct ManualClock : Clock {
  std::atomic<std::uint64_t> now{1'000'000};
  std::string fmt() const override { return "ManualClock"; }
  std::uint64_t now_ms() const override { return now; }
};

struct Fixture : ::testing::Test {
  boost::asio::io_context io;
  std::shared_ptr<RecordingTokens> tokens =
      std::make_shared<RecordingTokens>(TokenPair{"access-1", "refresh-1", 3600});
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  ApiClient client = make_client(fake().https_url());

  ApiClient make_client(std::string origin) {
    fake().reset();
    return api_client_with_clock(io.get_executor(), client_config(std::move(origin)), tokens, clock);
  }
  template <class F>
  auto run(F&& f) {
    return run_async(io, std::forward<F>(f));
  }
  std::optional<std::string> authed(ApiRequest req) {
    return run([&] { return send_authed(client, req); });
  }
  ApiError authed_error(ApiRequest req) {
    try {
      authed(std::move(req));
    } catch (const ApiError& e) {
      return e;
    }
    ADD_FAILURE() << "no error";
    return ApiError(ApiError::Kind::Network, "none");
  }
  int refresh_calls() const {
    auto state = fake().state();
    auto at = state.find("\"refresh_calls\": ");
    return std::stoi(state.substr(at + 17));
  }
};

ApiRequest get(std::string path, AuthMode auth = AuthMode::Bearer) {
  ApiRequest r;
  r.path = std::move(path);
  r.auth = auth;
  return r;
}

TEST(ClientConfigTest, IdentityAndUrls) {
  auto config = client_config("https://api.example.com//");
  EXPECT_EQ(user_agent(config), "jorvanteli-cli/0.1.7 core/0.1.0");
  EXPECT_EQ(api_url(config, "/phones"), "https://api.example.com/phones");
  EXPECT_EQ(api_url(client_config("https://a.test"), "/phones"), "https://a.test/phones");
  EXPECT_EQ(http_client_options(config).default_headers, (HeaderList{{"x-varnolith-client", "cli"}}));
  config.kind = ClientKind::Android;
  EXPECT_TRUE(http_client_options(config).default_headers.empty());
  EXPECT_EQ(user_agent(config), "Varnolith-Android/0.1.7 core/0.1.0");

  boost::asio::io_context io;
  auto tokens = make_fixed_pair({"a", "r", 0});
  for (const char* origin : {"http://api.example.com", "ftp://x", "https://a.test?x", "https://a.test#f"}) {
    EXPECT_THROW(api_client_new(io.get_executor(), client_config(origin), tokens), InvalidArgument) << origin;
  }
  // An origin that does not parse is not refused here: its first request fails.
  for (const char* origin : {"http://127.0.0.1:8080/", "http://localhost", "http://[::1]:9", "https://a.test",
                             "https://", "api.example.com", "http://127.0.0.1:99999"}) {
    EXPECT_NO_THROW(api_client_new(io.get_executor(), client_config(origin), tokens)) << origin;
  }
}

TEST(TokenSourceTest, FixedPairAndRedaction) {
  auto pair = TokenPair{"sekrit-access", "sekrit-refresh", 42};
  FixedPair fixed(pair);
  fixed.store_rotated({"x", "y", 1}, AuthUser{"u"});
  fixed.delete_rejected();
  EXPECT_EQ(fixed.current()->access_token, "sekrit-access");
  EXPECT_EQ(fixed.current()->refresh_token, "sekrit-refresh");
  EXPECT_EQ(pair.fmt(), R"(TokenPair { access_token: "<redacted>", refresh_token: "<redacted>", expires_in: 42 })");
  EXPECT_EQ(fixed.fmt(), "FixedPair(" + pair.fmt() + ")");
}

TEST(PathAndQuery, Encoding) {
  EXPECT_EQ(encode_path_segment("a b/é-._~Z9"), "a%20b%2F%C3%A9-._~Z9");
  EXPECT_EQ(encode_path_segment(""), "");
  EXPECT_EQ(form_encode({{"limit", "100"}, {"offset", "0"}}), "limit=100&offset=0");
  EXPECT_EQ(form_encode({{"q", "a b&c=é*~"}}), "q=a+b%26c%3D%C3%A9*%7E");
  for (const char* bad : {"", ".", ".."}) EXPECT_THROW(id_segment(bad, "phone id"), InvalidArgument) << bad;
  EXPECT_EQ(id_segment("...", "phone id"), "...");
}

TEST_F(Fixture, BearerRequestsCarryIdentityBodyAndQuery) {
  fake().queue("POST", "/phones/a%20b%2Fc/x", {.status = 200, .body = "{}"});
  ApiRequest req;
  req.method = HttpMethod::Post;
  req.path = "/phones/" + encode_path_segment("a b/c") + "/x";
  req.query = {{"limit", "100"}, {"offset", "0"}, {"q", "a b"}};
  req.body = std::make_shared<const std::string>(R"({"b":1,"a":2})");
  EXPECT_EQ(authed(req), "{}");
  auto got = fake().requests("POST");
  ASSERT_EQ(got.size(), 1u);
  const auto& r = got[0];
  EXPECT_EQ(r.raw_path, "/phones/a%20b%2Fc/x");
  EXPECT_EQ(r.raw_query, "limit=100&offset=0&q=a+b");
  EXPECT_EQ(r.header("authorization"), "Bearer access-1");
  EXPECT_EQ(r.header("user-agent"), "jorvanteli-cli/0.1.7 core/0.1.0");
  EXPECT_EQ(r.header("x-varnolith-client"), "cli");
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_EQ(r.body, R"({"b":1,"a":2})");
}

TEST_F(Fixture, AnonymousAndTokenlessRequests) {
  fake().queue("GET", "/open", {.status = 200, .body = "1"}, 2);
  authed(get("/open", AuthMode::Anonymous));
  tokens->delete_rejected();
  authed(get("/open"));
  auto got = fake().requests("GET", "/open");
  ASSERT_EQ(got.size(), 2u);
  for (const auto& r : got) {
    EXPECT_EQ(r.header("authorization"), std::nullopt);
    int client_headers = 0;
    for (const auto& [k, v] : r.headers) client_headers += k == "x-varnolith-client" || k == "X-Varnolith-Client";
    EXPECT_EQ(client_headers, 1);
    EXPECT_EQ(r.header("x-varnolith-client"), "cli");
    EXPECT_EQ(r.header("content-type"), std::nullopt);
  }
}

TEST_F(Fixture, TokensThatWouldBreakTheHeaderAreNotSent) {
  tokens = std::make_shared<RecordingTokens>(TokenPair{"a\r\nX-Evil: 1", "r", 0});
  client = make_client(fake().https_url());
  auto e = authed_error(get("/x"));
  EXPECT_EQ(e.kind(), ApiError::Kind::Network);
  EXPECT_EQ(std::string(e.what()), "network: invalid value for the request header Authorization");
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(Fixture, EmptyAnswers) {
  fake().queue("GET", "/x", {.status = 204, .body = ""});
  fake().queue("GET", "/x", {.status = 200, .body = "\n\n"});
  fake().queue("GET", "/x", {.status = 200, .body = "{}"});
  fake().queue("GET", "/x", {.status = 200, .body = " \t\f\r\n"});
  EXPECT_EQ(authed(get("/x")), std::nullopt);
  EXPECT_EQ(authed(get("/x")), std::nullopt);
  EXPECT_EQ(authed(get("/x")), "{}");
  EXPECT_EQ(authed(get("/x")), std::nullopt);
  EXPECT_EQ(none_if_empty_body(204, "body"), std::nullopt);
}

TEST_F(Fixture, TypedSendsNeedADecodableBody) {
  fake().queue("GET", "/p", {.status = 204});
  fake().queue("GET", "/p", {.status = 200, .body = "{\"id\":\"p\"} x"});
  fake().queue("GET", "/p", {.status = 200, .body = std::string(100000, '[') + std::string(100000, ']')});
  fake().queue("GET", "/p", {.status = 200, .body = "{\"junk\":" + std::string(50000, '[') + std::string(50000, ']') +
                                                     ",\"id\":\"deep\"}"});
  auto phone = [&] { return run([&] { return send_for_phone(client, get("/p")); }); };
  auto failure = [&]() -> std::string {
    try {
      phone();
    } catch (const ApiError& e) {
      EXPECT_EQ(e.kind(), ApiError::Kind::Decode);
      return e.what();
    }
    return "no failure";
  };
  EXPECT_EQ(failure(), "decode: empty response body");
  EXPECT_EQ(failure(), "decode: trailing characters at line 1 column 12");
  EXPECT_EQ(failure(), "decode: invalid type: sequence, expected a string at line 1 column 2");
  EXPECT_EQ(phone().id, "deep");  // unknown members are skipped however deep
}

TEST_F(Fixture, DecodeErrorsHideTheSecretsOfTheExchange) {
  // The tokens sent and held, and the request's own secrets, in every way
  // that the failure quotes the body; its words and position stay.
  const struct {
    std::string body;
    std::string shown;
  } cases[] = {
      {R"x("token access-1 here")x",
       R"x(decode: invalid type: string "token <redacted> here", expected struct Phone at line 1 column 21)x"},
      {R"x({"id":"p","storage_gib":"refresh-1"})x",
       R"x(decode: invalid type: string "<redacted>", expected i32 at line 1 column 36)x"},
      {R"x({"id":"p","storage_gib":"My\"pw-1 x"})x",
       R"x(decode: invalid type: string "<redacted> x", expected i32 at line 1 column 37)x"},
      {R"x({"id":"p","plan":"x access-1"})x",
       "decode: unknown variant `x <redacted>`, expected one of `monthly`, `trial`, `permanent` at line 1 column 30"},
      {R"x({"id":"p","tier":4242420})x",
       "decode: invalid value: integer `<redacted>`, expected u8 at line 1 column 25"},
      {R"x({"id":"p","storage_gib":"x\"y"})x",
       R"x(decode: invalid type: string "x\"y", expected i32 at line 1 column 31)x"},
  };
  for (const auto& c : cases) {
    fake().queue("GET", "/p", {.status = 200, .body = c.body});
    ApiRequest request = get("/p");
    request.secrets.add("424242");
    request.secrets.add(R"x(My\"pw-1)x");
    try {
      run([&] { return send_for_phone(client, request); });
      ADD_FAILURE() << c.body;
    } catch (const ApiError& e) {
      EXPECT_EQ(e.kind(), ApiError::Kind::Decode);
      EXPECT_EQ(std::string(e.what()), c.shown) << c.body;
    }
  }
}

TEST_F(Fixture, A401RefreshesOnceAndResends) {
  tokens = std::make_shared<RecordingTokens>(TokenPair{"stale", "refresh-1", 0});
  client = make_client(fake().https_url());
  EXPECT_EQ(authed(get("/auth/me"))->find("\"u-1\"") != std::string::npos, true);
  auto me = fake().requests("GET", "/auth/me");
  ASSERT_EQ(me.size(), 2u);
  EXPECT_EQ(me[0].header("authorization"), "Bearer stale");
  EXPECT_NE(me[1].header("authorization"), "Bearer stale");
  auto refresh = fake().requests("POST", "/auth/refresh");
  ASSERT_EQ(refresh.size(), 1u);
  EXPECT_EQ(refresh[0].body, R"({"refresh_token":"refresh-1"})");
  EXPECT_EQ(refresh[0].header("authorization"), std::nullopt);
  EXPECT_EQ(refresh[0].header("x-varnolith-client"), "cli");
  EXPECT_EQ(refresh[0].header("content-type"), "application/json");
  EXPECT_EQ(tokens->rotations(), 1);
  EXPECT_EQ(tokens->last_user()->id, "u-1");
  EXPECT_EQ(client.refresh_generation(), 1u);
}

TEST_F(Fixture, Final401sAndTheirSessions) {
  struct Case {
    std::string body;
    AuthMode mode;
    int refreshes;
    int deletions;
  } cases[] = {
      {"", AuthMode::Bearer, 0, 0},
      {" \n", AuthMode::Bearer, 0, 0},
      {R"({"error":"wrong_password","message":"no"})", AuthMode::Bearer, 0, 0},
      {R"(["wrong_password"])", AuthMode::Bearer, 0, 0},
      {R"({"error":"Wrong_password"})", AuthMode::Bearer, 1, 0},
      {"[]", AuthMode::Bearer, 1, 0},
      {"not json", AuthMode::Bearer, 1, 0},
      {R"({"error":"wrong_password","error":"wrong_password"})", AuthMode::Bearer, 1, 0},
      {R"({"error":"expired"})", AuthMode::Anonymous, 0, 0},
      {R"({"error":"expired"})", AuthMode::BearerNoRefresh, 0, 1},
  };
  for (const auto& c : cases) {
    tokens = std::make_shared<RecordingTokens>(TokenPair{"access-1", "refresh-1", 0});
    client = make_client(fake().https_url());
    fake().queue("GET", "/x", {.status = 401, .body = c.body});
    fake().queue("GET", "/x", {.status = 200, .body = "ok"});
    if (c.refreshes == 0) {
      auto e = authed_error(get("/x", c.mode));
      EXPECT_EQ(e.kind(), ApiError::Kind::Unauthorized) << c.body;
    } else {
      EXPECT_EQ(authed(get("/x", c.mode)), "ok") << c.body;
    }
    EXPECT_EQ(refresh_calls(), c.refreshes) << c.body;
    EXPECT_EQ(tokens->deletions(), c.deletions) << c.body;
  }
}

TEST_F(Fixture, RefreshOutcomesDecideTheSession) {
  struct Case {
    test::Answer refresh;
    test::Answer second;
    ApiError::Kind kind;
    std::string display;
    int deletions;
    bool resent = false;
  } cases[] = {
      // refused refresh: the first answer's error, session dropped
      {{.status = 403, .body = R"({"error":"nope"})"}, {}, ApiError::Kind::Unauthorized, "unauthorized: first", 1},
      {{.status = 401, .body = ""}, {}, ApiError::Kind::Unauthorized, "unauthorized: first", 1},
      // other refresh failures pass through, session kept
      {{.status = 429, .body = R"({"message":"slow"})"}, {}, ApiError::Kind::RateLimited, "rate limited: slow", 0},
      {{.status = 502, .body = ""}, {}, ApiError::Kind::Status, "api 502: Bad Gateway", 0},
      {{.status = 200, .body = R"({"user":{}})"}, {}, ApiError::Kind::Decode,
       "decode: token refresh answer: missing field `id` at line 1 column 11", 0},
      // refreshed, second answer refused
      {{.status = 200, .body = ""}, {.status = 401, .body = R"({"message":"again"})"}, ApiError::Kind::Unauthorized,
       "unauthorized: again", 1, true},
      {{.status = 200, .body = ""}, {.status = 404, .body = ""}, ApiError::Kind::NotFound, "not found: Not Found", 0, true},
  };
  for (const auto& c : cases) {
    tokens = std::make_shared<RecordingTokens>(TokenPair{"access-1", "refresh-1", 0});
    client = make_client(fake().https_url());
    fake().queue("GET", "/x", {.status = 401, .body = R"({"message":"first"})"});
    fake().queue("POST", "/auth/refresh", c.refresh);
    fake().queue("GET", "/x", c.second);
    auto e = authed_error(get("/x"));
    EXPECT_EQ(e.kind(), c.kind) << c.display;
    EXPECT_EQ(std::string(e.what()), c.display);
    EXPECT_EQ(tokens->deletions(), c.deletions) << c.display;
    EXPECT_EQ(fake().requests("GET", "/x").size(), c.resent ? 2u : 1u) << c.display;
  }
}

TEST_F(Fixture, ConcurrentRejectionsShareOneRefresh) {
  tokens = std::make_shared<RecordingTokens>(TokenPair{"stale", "refresh-1", 0});
  client = make_client(fake().https_url());
  fake().merge_state(R"({"auth": {"users": {"u-1": {"id": "u-1", "name": "Ada"}}, "access": {},
      "refresh": {"refresh-1": "u-1"}, "refresh_calls": 0, "refresh_delay": 0.2}})");
  int ok = 0;
  for (int i = 0; i < 32; ++i) {
    boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> {
      auto body = co_await send_authed(client, get("/auth/me"));
      if (body && body->find("u-1") != std::string::npos) ++ok;
    }, boost::asio::detached);
  }
  io.run();
  EXPECT_EQ(ok, 32);
  EXPECT_EQ(refresh_calls(), 1);
  EXPECT_EQ(fake().requests("GET", "/auth/me").size(), 64u);
  EXPECT_EQ(tokens->rotations(), 1);
  EXPECT_EQ(client.refresh_generation(), 1u);
}

TEST_F(Fixture, ARateLimitedRefreshBlocksLaterRefreshes) {
  auto refresh_error = [&](std::uint64_t seen) -> std::string {
    try {
      run([&] { return refresh_tokens(client, seen); });
    } catch (const ApiError& e) {
      return std::string(e.what()) + " / " + std::to_string(e.retry_after_ms().value_or(0));
    }
    return "ok";
  };
  fake().queue("POST", "/auth/refresh", {.status = 429, .headers = {{"Retry-After", "120"}}, .body = R"({"message":"wait"})"});
  EXPECT_EQ(refresh_error(0), "rate limited: wait / 120000");
  clock->now += 119'999;
  EXPECT_EQ(refresh_error(0), "rate limited: wait / 120000");
  EXPECT_EQ(fake().requests("POST", "/auth/refresh").size(), 1u);
  EXPECT_EQ(refresh_error(client.refresh_generation() - 1 + 0), "rate limited: wait / 120000");
  clock->now += 1;
  EXPECT_EQ(refresh_error(0), "ok");
  EXPECT_EQ(fake().requests("POST", "/auth/refresh").size(), 2u);
  // Another task's completed refresh wins over a block.
  fake().queue("POST", "/auth/refresh", {.status = 429, .body = ""});
  EXPECT_EQ(refresh_error(1), "rate limited: Too Many Requests / 0");
  clock->now += 29'999;
  EXPECT_EQ(refresh_error(1), "rate limited: Too Many Requests / 0");  // 30 s without Retry-After
  EXPECT_EQ(refresh_error(0), "ok");
  EXPECT_EQ(fake().requests("POST", "/auth/refresh").size(), 3u);
  // Huge waits saturate instead of wrapping.
  fake().queue("POST", "/auth/refresh", {.status = 429, .headers = {{"Retry-After", "99999999999999999"}}});
  refresh_error(1);
  clock->now = std::numeric_limits<std::uint64_t>::max() - 1;
  EXPECT_NE(refresh_error(1), "ok");
  EXPECT_EQ(fake().requests("POST", "/auth/refresh").size(), 4u);
}

TEST_F(Fixture, RefreshWithoutSessionOrAfterNetworkFailure) {
  tokens = std::make_shared<RecordingTokens>(std::nullopt);
  client = make_client(fake().https_url());
  try {
    run([&] { return refresh_tokens(client, 0); });
    ADD_FAILURE();
  } catch (const ApiError& e) {
    EXPECT_EQ(std::string(e.what()), "unauthorized: missing refresh token");
  }
  EXPECT_TRUE(fake().requests().empty());

  tokens = std::make_shared<RecordingTokens>(TokenPair{"a", "", 0});
  client = make_client(fake().https_url());
  fake().queue("POST", "/auth/refresh", {.close = true});
  fake().queue("POST", "/auth/refresh", {.status = 200, .body = ""});
  EXPECT_THROW(run([&] { return refresh_tokens(client, 0); }), ApiError);
  run([&] { return refresh_tokens(client, 0); });  // no block after a network failure
  auto sent = fake().requests("POST", "/auth/refresh");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].body, R"({"refresh_token":""})");
}

}  // namespace
}  // namespace jorvanteli::api

namespace jorvanteli::api {
namespace {

TEST_F(Fixture, LogsNeverShowTokensOrProxyCredentials) {
  testing::ConnectProxy proxy;
  std::string proxy_url = "http://agent:pr0xy-pass@127.0.0.1:" + std::to_string(proxy.port());
  test::ScopedEnv https_proxy("HTTPS_PROXY", proxy_url.c_str());
  tokens = std::make_shared<RecordingTokens>(TokenPair{"stale-access-token", "refresh-1", 0});
  client = make_client(fake().https_url());
  log::set_filter("trace");
  ::testing::internal::CaptureStderr();
  auto body = authed(get("/auth/me"));
  fake().queue("POST", "/auth/refresh", {.status = 429, .headers = {{"Retry-After", "5"}}});
  fake().queue("GET", "/x", {.status = 401, .body = R"({"error":"gone"})"});
  try {
    authed(get("/x"));
  } catch (const ApiError&) {
  }
  std::string logged = ::testing::internal::GetCapturedStderr();
  log::set_filter("warn");
  EXPECT_TRUE(body.has_value());
  EXPECT_FALSE(logged.empty());
  for (const char* secret : {"stale-access-token", "refresh-1", "access-2", "refresh-2", "pr0xy-pass", "Bearer",
                             "YWdlbnQ6cHIweHktcGFzcw"}) {
    EXPECT_EQ(logged.find(secret), std::string::npos) << secret << " in:\n" << logged;
  }
  EXPECT_EQ(proxy.heads().size(), 1u);  // the one tunnel was kept alive and reused
}

}  // namespace
}  // namespace jorvanteli::api

namespace jorvanteli::api {
namespace {

// A request cancelled while its refresh is under way stops waiting at once,
// but the refresh runs to its end and the rotated session is stored: the
// service has spent the old refresh token by then.
TEST_F(Fixture, ACancelledRequestNeverAbandonsItsRefresh) {
  tokens = std::make_shared<RecordingTokens>(TokenPair{"stale", "refresh-1", 0});
  client = make_client(fake().https_url());
  fake().merge_state(R"({"auth": {"users": {"u-1": {"id": "u-1", "name": "Ada"}}, "access": {},
      "refresh": {"refresh-1": "u-1"}, "refresh_calls": 0, "refresh_delay": 0.4}})");
  boost::asio::cancellation_signal cancel;
  bool cancelled = false;
  boost::asio::co_spawn(io, send_authed(client, get("/auth/me")),
                        boost::asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr error, auto) {
                          cancelled = error != nullptr;
                        }));
  boost::asio::steady_timer timer(io, std::chrono::milliseconds(200));
  timer.async_wait([&](boost::system::error_code) { cancel.emit(boost::asio::cancellation_type::terminal); });
  const auto started = std::chrono::steady_clock::now();
  io.run_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(cancelled);  // the caller was let go before the refresh answered
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(390));
  EXPECT_EQ(tokens->rotations(), 0);
  io.run();  // the refresh goes on by itself
  EXPECT_EQ(tokens->rotations(), 1);
  EXPECT_EQ(refresh_calls(), 1);
  EXPECT_EQ(fake().requests("GET", "/auth/me").size(), 1u);  // not resent after the cancel
}

}  // namespace
}  // namespace jorvanteli::api
