#include <gtest/gtest.h>

#include "jorvanteli/stream/backoff.hpp"
#include "jorvanteli/stream/urls.hpp"

namespace jorvanteli::stream {
namespace {

api::StreamTicket ticket(std::string base, std::string token = "tok") {
  api::StreamTicket t;
  t.token = std::move(token);
  t.stream_base_url = std::move(base);
  return t;
}

TEST(StreamUrls, WebSocketUrlTable) {
  struct Case {
    std::string base, phone, token;
    bool idle;
    std::string url;
  } cases[] = {
      {"https://s.example.com/", "ph-1", "tok", false, "wss://s.example.com/phones/ph-1/stream?strategy=active&token=tok"},
      {"http://localhost:8080", "ph-1", "tok", true, "ws://localhost:8080/phones/ph-1/stream?strategy=idle&token=tok"},
      {"ws://127.0.0.1:9", "a b/c", "t", false, "ws://127.0.0.1:9/phones/a%20b%2Fc/stream?strategy=active&token=t"},
      {"HTTPS://S.example.com", "x", "t", false, "wss://S.example.com/phones/x/stream?strategy=active&token=t"},
      {"WSS://s.example.com", "x", "t", false, "wss://s.example.com/phones/x/stream?strategy=active&token=t"},
      {"https://s.example.com", "!'()*-._~", "t", false,
       "wss://s.example.com/phones/!'()*-._~/stream?strategy=active&token=t"},
      {"https://s.example.com", "p", "a+b&c=d e/é", false,
       "wss://s.example.com/phones/p/stream?strategy=active&token=a%2Bb%26c%3Dd+e%2F%C3%A9"},
  };
  for (const auto& c : cases) EXPECT_EQ(websocket_url(c.base, c.phone, c.idle, c.token), c.url) << c.base;
}

TEST(StreamUrls, TrimBaseUrl) {
  EXPECT_EQ(trim_base_url("  https://a.example/// \n"), "https://a.example");
  EXPECT_EQ(trim_base_url("  ///  "), std::nullopt);
  EXPECT_EQ(trim_base_url(" / // "), "/ ");  // not a URL: stream_target refuses it
  EXPECT_EQ(trim_base_url(""), std::nullopt);
}

TEST(StreamUrls, TargetChecksTheBaseBeforeTheTokenIsAdded) {
  struct Case {
    std::string base;
    bool usable;
    bool tls;
    std::string host;
    std::uint16_t port;
    std::string describe;
  } cases[] = {
      {"https://S.Example.com/edge/", true, true, "s.example.com", 443, "wss://s.example.com:443"},
      {"HTTPS://s.example.com:8443", true, true, "s.example.com", 8443, "wss://s.example.com:8443"},
      {"WSS://s.example.com", true, true, "s.example.com", 443, "wss://s.example.com:443"},
      {"ws://127.0.0.1:9000", true, false, "127.0.0.1", 9000, "ws://127.0.0.1:9000"},
      {"Http://localhost", true, false, "localhost", 80, "ws://localhost:80"},
      {"https://[::1]:5", true, true, "::1", 5, "wss://[::1]:5"},
  };
  for (const auto& c : cases) {
    std::string why;
    auto target = stream_target(ticket(c.base, "SECRET"), "ph 1", false, &why);
    ASSERT_TRUE(target.has_value()) << c.base << ": " << why;
    EXPECT_EQ(target->tls, c.tls) << c.base;
    EXPECT_EQ(target->host, c.host) << c.base;
    EXPECT_EQ(target->port, c.port) << c.base;
    EXPECT_EQ(target->describe(), c.describe) << c.base;
    EXPECT_TRUE(target->target.ends_with("/phones/ph%201/stream?strategy=active&token=SECRET")) << target->target;
  }
  EXPECT_EQ(stream_target(ticket("https://s.example.com/edge"), "p", true)->target,
            "/edge/phones/p/stream?strategy=idle&token=tok");
}

TEST(StreamUrls, ARefusedBaseSaysWhyWithoutItsSecrets) {
  const std::string tls = "stream ticket: stream_base_url must use TLS for a host that is not loopback";
  const std::string port = "stream ticket: stream_base_url must have a port from 1 to 65535, in digits";
  const std::string scheme =
      "stream ticket: stream_base_url must be an https or wss URL (http or ws only to a loopback host)";
  const std::string not_url = "stream ticket: stream_base_url is not a URL";
  struct Case {
    std::string base;
    std::string refusal;
  } cases[] = {
      {"", "stream ticket is missing stream_base_url"},  // absent or blank
      {" \t/// ", "stream ticket is missing stream_base_url"},
      {"ws://S.example.com", tls + " (s.example.com)"},
      {"http://10.0.0.1:80", tls + " (10.0.0.1)"},
      {"ws://[2001:db8::1]", tls + " (2001:db8::1)"},
      {"https://user:SECRET-PW@s.example.com", "stream ticket: stream_base_url must not carry user information"},
      {"ws://SECRET-PW@localhost", "stream ticket: stream_base_url must not carry user information"},
      {"https://s.example.com/?key=SECRET-Q", "stream ticket: stream_base_url must not carry a query"},
      {"https://s.example.com#SECRET-F", "stream ticket: stream_base_url must not carry a fragment"},
      {"ws://127.0.0.1:99999", port},  // no wrapping to 34463
      {"ws://127.0.0.1:65545", port},  // nor to 9
      {"ws://127.0.0.1:90x", port},    // nor read as 90
      {"ws://127.0.0.1:0", port},
      {"ftp://s.example.com", scheme},
      {"https:///path", "stream ticket: stream_base_url has no host"},
      {"https://s%2Eexample.com", "stream ticket: stream_base_url must not have a percent-encoded host"},
      {"s.example.com", not_url},  // no scheme
      {" / // ", not_url},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(stream_target(ticket(c.base, "SECRET-TOKEN"), "ph 1", false, &why).has_value()) << c.base;
    EXPECT_EQ(why, c.refusal) << c.base;
    EXPECT_EQ(why.find("SECRET"), std::string::npos) << why;
  }
}

TEST(StreamBackoff, DoublesUpToTheBound) {
  std::uint64_t current = 1000;
  std::vector<std::uint64_t> waits;
  for (int i = 0; i < 7; ++i) {
    const Backoff b = next_backoff(current, 15000);
    waits.push_back(b.wait_ms);
    current = b.next_ms;
  }
  EXPECT_EQ(waits, (std::vector<std::uint64_t>{1000, 2000, 4000, 8000, 15000, 15000, 15000}));
  EXPECT_EQ(next_backoff(~std::uint64_t{0}, ~std::uint64_t{0}).next_ms, ~std::uint64_t{0});  // saturates
}

}  // namespace
}  // namespace jorvanteli::stream
