// The HTTP transport against the fake service: TLS trust and refusals, time
// limits, body limits, no redirects, proxies.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <map>

#include "connect_proxy.hpp"
#include "jorvanteli/api/connection.hpp"
#include "jorvanteli/api/error.hpp"
#include "jorvanteli/api/http.hpp"
#include "jorvanteli/api/invalid_argument.hpp"
#include "jorvanteli/api/proxy.hpp"
#include "run_async.hpp"
#include "support/scoped_env.hpp"
#include "test_env.hpp"

namespace jorvanteli::api {
namespace {

using testing::fake;
using testing::run_async;
using test::ScopedEnv;

HttpResponse get(const std::string& url, HttpClientOptions options = {"test-agent/1", {}},
                 std::size_t body_limit = kDefaultBodyLimit) {
  boost::asio::io_context io;
  HttpClient client(io.get_executor(), std::move(options));
  HttpRequest req;
  req.url = url;
  req.body_limit = body_limit;
  return run_async(io, [&]() { return client.send(req); });
}

std::string network_failure(const std::string& url, HttpClientOptions options = {"test-agent/1", {}},
                            std::size_t body_limit = kDefaultBodyLimit) {
  try {
    get(url, std::move(options), body_limit);
  } catch (const ApiError& e) {
    return e.what();
  }
  return "no failure";
}

TEST(HttpClient, SendsOverHttpsWithAgentDefaultsAndOverrides) {
  auto& f = fake();
  f.reset();
  f.queue("POST", "/echo", {.status = 201, .headers = {{"Retry-After", "5"}}, .body = "made"});
  boost::asio::io_context io;
  HttpClient client(io.get_executor(), {"agent/1", {{"x-default", "d"}, {"x-replaced", "old"}}});
  HttpRequest req;
  req.method = HttpMethod::Post;
  req.url = f.https_url() + "/echo?a=1";
  req.headers = {{"X-Replaced", "new"}};
  req.body = std::make_shared<const std::string>("{\"k\":1}");
  auto res = run_async(io, [&]() { return client.send(req); });
  EXPECT_EQ(res.status, 201);
  EXPECT_EQ(res.body, "made");
  EXPECT_EQ(res.retry_after, "5");
  auto got = f.requests("POST", "/echo");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].scheme, "https");
  EXPECT_EQ(got[0].raw_query, "a=1");
  EXPECT_EQ(got[0].body, "{\"k\":1}");
  EXPECT_EQ(got[0].header("user-agent"), "agent/1");
  EXPECT_EQ(got[0].header("x-default"), "d");
  EXPECT_EQ(got[0].header("x-replaced"), "new");
  int replaced = 0;
  for (const auto& h : got[0].headers) replaced += h.first == "x-replaced" || h.first == "X-Replaced";
  EXPECT_EQ(replaced, 1);
}

TEST(HttpClient, RefusesUntrustedPeersBeforeSendingAnything) {
  auto& f = fake();
  f.reset();
  struct Case {
    const char* variant;
    const char* reason;
  } cases[] = {
      {"expired", "certificate has expired"},
      {"not_yet_valid", "certificate is not yet valid"},
      {"wrong_host", "IP address mismatch"},
      {"self_signed", "self-signed certificate"},
      {"unknown_ca", "unable to get local issuer certificate"},
      {"tls1_1", "during the handshake"},
  };
  for (const auto& c : cases) {
    std::string message = network_failure(f.tls_url(c.variant) + "/anything");
    EXPECT_NE(message.find("TLS handshake with 127.0.0.1:"), std::string::npos) << c.variant << ": " << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << c.variant << ": " << message;
  }
  // By name: SNI and host-name verification.
  std::string by_name = f.tls_url("wrong_host");
  by_name.replace(by_name.find("127.0.0.1"), 9, "localhost");
  std::string message = network_failure(by_name + "/anything");
  EXPECT_NE(message.find("hostname mismatch"), std::string::npos) << message;
  EXPECT_TRUE(f.requests().empty());
}

TEST(HttpClient, RefusesPlainHttpOutsideLoopbackAndOddUrls) {
  const char* refused[] = {"http://example.com/x", "ftp://127.0.0.1/x", "https://user:pw@example.com/",
                           "http://10.0.0.1/"};
  for (const char* url : refused) EXPECT_THROW(get(url), InvalidArgument) << url;
  // A URL that does not parse is a failed request, not a refused argument,
  // and reaches nothing: 65536 + p must not wrap to the fake's port p.
  auto& f = fake();
  f.reset();
  const std::string origin = f.http_url();
  const std::string wrapped =
      "http://127.0.0.1:" + std::to_string(std::stoul(origin.substr(origin.rfind(':') + 1)) + 65536) + "/x";
  const std::pair<std::string, std::string> malformed[] = {
      {"not a url", "invalid URL"},
      {"https:///nohost", "URL without a host"},
      {"http://127.0.0.1:80x/", "invalid URL"},
      {wrapped, "invalid port in URL"},
  };
  for (const auto& [url, why] : malformed) {
    EXPECT_EQ(network_failure(url), "network: request URL: " + why + ": " + url);
  }
  EXPECT_TRUE(f.requests().empty());
  for (const char* host : {"localhost", "127.0.0.9", "[::1]", "LOCALHOST."}) {
    EXPECT_TRUE(is_loopback_host(host)) << host;
  }
  for (const char* host : {"example.com", "10.0.0.1", "localhost.example.com", "::2"}) {
    EXPECT_FALSE(is_loopback_host(host)) << host;
  }
}

TEST(HttpClient, RedirectsAreAnswersNotFollowed) {
  auto& f = fake();
  f.reset();
  f.queue("GET", "/moved", {.status = 302, .headers = {{"Location", f.https_url() + "/elsewhere"}}});
  auto res = get(f.https_url() + "/moved");
  EXPECT_EQ(res.status, 302);
  EXPECT_EQ(f.requests().size(), 1u);
}

TEST(HttpClient, TimeLimitsAndBodyLimitEndTheRequest) {
  auto& f = fake();
  f.reset();
  f.queue("GET", "/slow", {.body = "late", .delay = 2});
  HttpClientOptions quick{"a", {}, std::chrono::milliseconds(5000), std::chrono::milliseconds(300)};
  EXPECT_NE(network_failure(f.https_url() + "/slow", quick).find("timed out"), std::string::npos);

  // A peer that accepts and then says nothing: the TLS handshake hits the connect limit.
  int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len);
  HttpClientOptions short_connect{"a", {}, std::chrono::milliseconds(200), std::chrono::milliseconds(5000)};
  std::string message = network_failure("https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/", short_connect);
  EXPECT_NE(message.find("TLS handshake"), std::string::npos) << message;
  EXPECT_NE(message.find("timed out"), std::string::npos) << message;
  ::close(silent);

  f.queue("GET", "/big", {.body = std::string(5000, 'x')});
  message = network_failure(f.https_url() + "/big", {"a", {}}, 4096);
  EXPECT_NE(message.find("exceeds 4096 bytes"), std::string::npos) << message;

  // A refusal is read whole even past a small limit meant for the expected answer.
  f.queue("GET", "/gone", {.status = 404, .body = std::string(5000, 'x')});
  auto refused = get(f.https_url() + "/gone", {"a", {}}, 4096);
  EXPECT_EQ(refused.status, 404);
  EXPECT_EQ(refused.body.size(), 5000u);
}

TEST(HttpClient, ManyRequestsAtOnceShareThePool) {
  auto& f = fake();
  f.reset();
  f.queue("GET", "/n", {.body = "ok"}, 0);
  boost::asio::io_context io;
  HttpClient client(io.get_executor(), {"a", {}});
  int done = 0;
  for (int i = 0; i < 40; ++i) {
    boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> {
      for (int k = 0; k < 3; ++k) {
        HttpRequest req;
        req.url = f.https_url() + "/n";
        auto res = co_await client.send(req);
        if (res.body == "ok") ++done;
      }
    }, boost::asio::detached);
  }
  io.run();
  EXPECT_EQ(done, 120);
}

TEST(HttpClient, OnlyAGetIsResentWhenAReusedConnectionDropsIt) {
  // The peer may have acted on a request it read before the connection
  // ended: sending a POST, PUT or DELETE again could repeat a purchase or
  // turn a saved change into a false version conflict.
  struct Case {
    HttpMethod method;
    const char* path;
    std::size_t sent;
  } cases[] = {
      {HttpMethod::Get, "/lost-get", 2},
      {HttpMethod::Post, "/lost-post", 1},
      {HttpMethod::Put, "/lost-put", 1},
      {HttpMethod::Delete, "/lost-delete", 1},
  };
  for (const auto& c : cases) {
    auto& f = fake();
    f.reset();
    f.queue("GET", "/warm", {.body = "ok"});
    f.queue(method_name(c.method), c.path, {.close = true});
    f.queue(method_name(c.method), c.path, {.body = "again"});
    boost::asio::io_context io;
    HttpClient client(io.get_executor(), {"a", {}});
    std::string outcome = run_async(io, [&]() -> boost::asio::awaitable<std::string> {
      HttpRequest warm;
      warm.url = f.https_url() + "/warm";
      co_await client.send(warm);  // leaves one pooled connection
      HttpRequest req;
      req.method = c.method;
      req.url = f.https_url() + c.path;
      try {
        co_return (co_await client.send(req)).body;
      } catch (const ApiError& e) {
        co_return std::string(kind_name(e.kind()));
      }
    });
    EXPECT_EQ(f.requests(method_name(c.method), c.path).size(), c.sent) << c.path;
    EXPECT_EQ(outcome, c.sent == 2 ? "again" : "Network") << c.path;
  }
}

TEST(HttpClient, HttpsGoesThroughTheConnectProxyUnlessNoProxyMatches) {
  auto& f = fake();
  f.reset();
  f.queue("GET", "/via", {.body = "tunnelled"}, 0);
  testing::ConnectProxy proxy;
  std::string with_credentials = "http://jo%40e:s3cret@127.0.0.1:" + std::to_string(proxy.port());
  {
    ScopedEnv https_proxy("HTTPS_PROXY", with_credentials.c_str());
    ScopedEnv no_proxy("NO_PROXY", "example.com");
    EXPECT_EQ(get(f.https_url() + "/via").body, "tunnelled");
  }
  auto heads = proxy.heads();
  ASSERT_EQ(heads.size(), 1u);
  std::string port = f.https_url().substr(f.https_url().rfind(':') + 1);
  EXPECT_EQ(heads[0].rfind("CONNECT 127.0.0.1:" + port + " HTTP/1.1\r\n", 0), 0u) << heads[0];
  // "jo@e:s3cret" in Base64
  EXPECT_NE(heads[0].find("Proxy-Authorization: Basic am9AZTpzM2NyZXQ="), std::string::npos) << heads[0];
  EXPECT_EQ(f.requests("GET", "/via")[0].header("proxy-authorization"), std::nullopt);
  {
    ScopedEnv https_proxy("https_proxy", proxy.url().c_str());
    ScopedEnv no_proxy("no_proxy", "localhost, 127.0.0.0/8");
    EXPECT_EQ(get(f.https_url() + "/via").body, "tunnelled");
  }
  EXPECT_EQ(proxy.heads().size(), 1u);  // bypassed
  {
    ScopedEnv https_proxy("HTTPS_PROXY", "socks5://127.0.0.1:1");
    std::string message = network_failure(f.https_url() + "/via");
    EXPECT_NE(message.find("HTTPS_PROXY"), std::string::npos) << message;
  }
}

TEST(HttpClient, AProxysRefusalNeverShowsItsCredentials) {
  testing::ConnectProxy proxy;
  const std::string url = "http://ada:Plain-proxy-pass-31@127.0.0.1:" + std::to_string(proxy.port());
  ScopedEnv https_proxy("HTTPS_PROXY", url.c_str());
  const std::string prefix = "network: proxy 127.0.0.1:" + std::to_string(proxy.port()) + " refused the tunnel to ";
  const struct {
    std::string status_line;
    std::string shown;  // after the target
  } cases[] = {
      {"407 bad credentials ada:Plain-proxy-pass-31", "407 bad credentials <redacted>"},
      {"407 password Plain-proxy-pass-31 refused", "407 password <redacted> refused"},
      {"407 got Basic YWRhOlBsYWluLXByb3h5LXBhc3MtMzE=", "407 got Basic <redacted>"},
      {"407 got ada%3APlain%2Dproxy-pass-31", "407 got <redacted>"},
      {"407 Proxy Authentication Required", "407 Proxy Authentication Required"},
  };
  for (const auto& c : cases) {
    proxy.refuse_with(c.status_line);
    const std::string message = network_failure("https://127.0.0.1:9/x");
    EXPECT_EQ(message, prefix + "127.0.0.1:9: " + c.shown) << c.status_line;
  }
}

TEST(Proxy, ChoiceFollowsTheEnvironment) {
  std::map<std::string, std::string> env;
  auto lookup = [&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  EXPECT_FALSE(proxy_for(true, "api.example.com", 443, lookup));
  env["HTTPS_PROXY"] = "proxy.corp:3128";
  env["http_proxy"] = "http://plain.corp";
  auto https = proxy_for(true, "api.example.com", 443, lookup);
  ASSERT_TRUE(https);
  EXPECT_EQ(https->host, "proxy.corp");
  EXPECT_EQ(https->port, 3128);
  EXPECT_FALSE(https->authorization);
  auto http = proxy_for(false, "localhost", 8080, lookup);
  ASSERT_TRUE(http);
  EXPECT_EQ(http->host, "plain.corp");
  EXPECT_EQ(http->port, 80);
  env["https_proxy"] = "http://u:p@[::1]:8888";
  https = proxy_for(true, "api.example.com", 443, lookup);
  EXPECT_EQ(https->host, "::1");
  EXPECT_EQ(https->authorization, "Basic dTpw");
  env["https_proxy"] = "https://secure.corp";
  EXPECT_THROW(proxy_for(true, "api.example.com", 443, lookup), ApiError);
}

TEST(Url, APortOutsideOneTo65535IsMalformed) {
  // 99999 would wrap to 34463, and 65536 + p to p.
  for (const char* port : {"99999", "65536", "65616", "0", "", "8o", "4294967376"}) {
    const std::string url = std::string("http://127.0.0.1:") + port + "/x";
    EXPECT_THROW(parse_endpoint(url), InvalidArgument) << url;
    std::map<std::string, std::string> env{{"http_proxy", std::string("http://proxy.corp:") + port}};
    EXPECT_THROW(proxy_for(false, "example.com", 80, [&](const char* n) { return env.count(n) ? env[n].c_str() : nullptr; }),
                 ApiError)
        << port;
  }
  EXPECT_EQ(parse_endpoint("http://127.0.0.1:65535/").port, 65535);
  EXPECT_EQ(parse_endpoint("https://127.0.0.1:00080/").port, 80);
  EXPECT_EQ(parse_endpoint("https://example.com/").port, 443);
}

TEST(Proxy, NoProxyMatching) {
  struct Case {
    const char* list;
    const char* host;
    std::uint16_t port;
    bool bypass;
  } cases[] = {
      {"*", "anything.example", 443, true},
      {"example.com", "example.com", 443, true},
      {"example.com", "api.example.com", 443, true},
      {".example.com", "api.example.com", 443, true},
      {"*.example.com", "api.example.com", 443, true},
      {"example.com", "badexample.com", 443, false},
      {"EXAMPLE.com", "Api.Example.COM", 443, true},
      {"example.com:8443", "example.com", 443, false},
      {"example.com:8443", "example.com", 8443, true},
      {"10.0.0.0/8", "10.1.2.3", 443, true},
      {"10.0.0.0/8", "11.1.2.3", 443, false},
      {"127.0.0.1", "127.0.0.1", 80, true},
      {"::1", "::1", 443, true},
      {"[::1]:443", "::1", 443, true},
      {"fd00::/8", "fd12::1", 443, true},
      {" a.test , b.test ", "b.test", 443, true},
      {"", "example.com", 443, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(no_proxy_matches(c.list, c.host, c.port), c.bypass) << c.list << " / " << c.host;
  }
}

}  // namespace
}  // namespace jorvanteli::api
