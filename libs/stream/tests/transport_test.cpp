#include "jorvanteli/stream/transport.hpp"

#include <gtest/gtest.h>

#include "jorvanteli/api/request.hpp"
#include "jorvanteli/proto/client_message.hpp"
#include "jorvanteli/stream/stream_error.hpp"
#include "stream_fake.hpp"

namespace jorvanteli::stream {
namespace {

using namespace testing;

StreamTarget target_for(const std::string& base, const std::string& token = "tok-1") {
  auto t = stream_target(ticket(token, base), "ph-1", false);
  EXPECT_TRUE(t.has_value());
  return *t;
}

asio::awaitable<StreamTransport> connect(const std::string& base, std::shared_ptr<Waker>& notify,
                                         const std::string& token = "tok-1") {
  auto executor = co_await asio::this_coro::executor;
  notify = std::make_shared<Waker>(executor);
  const StreamTarget target = target_for(base, token);
  co_return co_await connect_transport(executor, target, "jorvanteli-cli/0.1.7 core/0.1.0",
                                       Clock::now() + std::chrono::seconds(5), notify, 1, ticket_secrets(token));
}

// Every event until the connection ends (or the limit passes).
asio::awaitable<std::vector<TransportEvent>> drain(StreamTransport& t, Waker& notify) {
  std::vector<TransportEvent> events;
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < end) {
    if (auto e = t.next_event()) {
      const bool last = e->kind == TransportEvent::Kind::Ended;
      events.push_back(std::move(*e));
      if (last) break;
      continue;
    }
    if (t.inbound_ended()) break;
    co_await notify.wait_until(end);
  }
  co_return events;
}

class Transport : public ::testing::Test {
 protected:
  void SetUp() override { fake().reset(); }
  asio::io_context io;
};

TEST_F(Transport, HandshakeSendsSubprotocolAndUserAgentAndDeliversBinaryOnly) {
  script_stream({R"([{"text":"hello"},{"ws_ping":true},{"raw_b64":"CAE="},{"raw_b64":"CAA="},{"close":{"reason":"maintenance"}}])"});
  auto events = run(io, [&]() -> asio::awaitable<std::vector<TransportEvent>> {
    std::shared_ptr<Waker> notify;
    StreamTransport t = co_await connect(fake().https_url(), notify);
    co_return co_await drain(t, *notify);
  });
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].data, proto::Bytes::copy(std::string_view("\x08\x01", 2)));
  EXPECT_EQ(events[1].data, proto::Bytes::copy(std::string_view("\x08\x00", 2)));
  EXPECT_EQ(events[2].kind, TransportEvent::Kind::Ended);
  EXPECT_EQ(events[2].reason, "closed by server: maintenance");

  auto requests = fake().requests("GET", "/phones/ph-1/stream");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Sec-WebSocket-Protocol"), "binary");
  EXPECT_EQ(requests[0].header("User-Agent"), "jorvanteli-cli/0.1.7 core/0.1.0");
  EXPECT_EQ(requests[0].raw_query, "strategy=active&token=tok-1");
  EXPECT_EQ(requests[0].scheme, "https");
}

TEST_F(Transport, HowTheConnectionEndedIsOneLastEvent) {
  struct Case {
    std::string step;
    std::string reason_prefix;
  } cases[] = {
      {R"({"close":{"code":1001,"reason":"maintenance"}})", "closed by server: maintenance"},
      {R"({"close":{}})", "closed by server"},
      {R"({"drop":true})", "websocket read: "},
  };
  for (const auto& c : cases) {
    script_stream({"[" + c.step + "]"});
    auto events = run(io, [&]() -> asio::awaitable<std::vector<TransportEvent>> {
      std::shared_ptr<Waker> notify;
      StreamTransport t = co_await connect(fake().https_url(), notify);
      co_return co_await drain(t, *notify);
    });
    ASSERT_EQ(events.size(), 1u) << c.step;
    EXPECT_EQ(events[0].kind, TransportEvent::Kind::Ended);
    if (c.reason_prefix.ends_with(": ")) {
      EXPECT_TRUE(events[0].reason.starts_with(c.reason_prefix)) << events[0].reason;
    } else {
      EXPECT_EQ(events[0].reason, c.reason_prefix);
    }
  }
}

TEST_F(Transport, SubprotocolMustBeExactlyBinary) {
  struct Case {
    std::string answer;
    std::string text;
  } cases[] = {
      {"null", "stream transport: websocket subprotocol None"},
      {"\"Binary\"", "stream transport: websocket subprotocol Some(\"Binary\")"},
      {"\"chat\"", "stream transport: websocket subprotocol Some(\"chat\")"},
      {"\"binary, chat\"", "stream transport: websocket subprotocol Some(\"binary, chat\")"},
  };
  for (const auto& c : cases) {
    script_stream({R"({"handshake":{"subprotocol":)" + c.answer + R"(},"steps":[]})"});
    std::string error = run(io, [&]() -> asio::awaitable<std::string> {
      try {
        std::shared_ptr<Waker> notify;
        (void)co_await connect(fake().https_url(), notify);
      } catch (const StreamError& e) {
        EXPECT_EQ(e.kind(), StreamError::Kind::Transport);
        co_return e.text();
      }
      co_return "connected";
    });
    EXPECT_EQ(error, c.text);
  }
}

TEST_F(Transport, RefusedHandshakeNamesTheStatusButNeverTheToken) {
  script_stream({}, {});  // the route knows no token: it answers 401 with the token in its body
  std::string error = run(io, [&]() -> asio::awaitable<std::string> {
    try {
      std::shared_ptr<Waker> notify;
      (void)co_await connect(fake().https_url(), notify, "SECRET-token");
    } catch (const StreamError& e) {
      co_return e.text();
    }
    co_return "connected";
  });
  EXPECT_NE(error.find("HTTP 401"), std::string::npos) << error;
  EXPECT_EQ(error.find("SECRET"), std::string::npos) << error;
  EXPECT_EQ(error.find("token"), std::string::npos) << error;
}

TEST_F(Transport, WhatTheServerSaysNeverShowsTheTicketToken) {
  // The token as it is and as the URL carries it, form-encoded.
  const std::string token = "t+k &1";
  const std::string echo = "token t+k &1 (t%2Bk+%261) expired";
  script_stream({R"([{"close":{"code":1008,"reason":")" + echo + R"("}}])"}, {token});
  auto events = run(io, [&]() -> asio::awaitable<std::vector<TransportEvent>> {
    std::shared_ptr<Waker> notify;
    StreamTransport t = co_await connect(fake().https_url(), notify, token);
    co_return co_await drain(t, *notify);
  });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].reason, "closed by server: token <redacted> (<redacted>) expired");

  script_stream({R"({"handshake":{"subprotocol":"t%2Bk+%261"},"steps":[]})"}, {token});
  std::string error = run(io, [&]() -> asio::awaitable<std::string> {
    try {
      std::shared_ptr<Waker> notify;
      (void)co_await connect(fake().https_url(), notify, token);
    } catch (const StreamError& e) {
      co_return e.text();
    }
    co_return "connected";
  });
  EXPECT_EQ(error, "stream transport: websocket subprotocol Some(\"<redacted>\")");
}

TEST(TicketSecrets, CoverTheTokenAsTheUrlCarriesIt) {
  // The URL's form leaves "*" and writes "~" as %7E and a space as "+".
  for (std::string_view token : {"t+k &1/=", "a*b~c", "plain-1"}) {
    const std::string in_url = api::form_encode_component(token);
    EXPECT_EQ(ticket_secrets(token).redact("(" + in_url + ")"), "(<redacted>)") << in_url;
  }
}

TEST_F(Transport, BadCertificatesAreRefused) {
  for (const char* variant : {"expired", "wrong_host", "unknown_ca"}) {
    script_stream({"[]"});
    const std::string base = fake().tls_url(variant);
    std::string error = run(io, [&]() -> asio::awaitable<std::string> {
      try {
        std::shared_ptr<Waker> notify;
        (void)co_await connect(base, notify);
      } catch (const StreamError& e) {
        co_return e.text();
      }
      co_return "connected";
    });
    EXPECT_TRUE(error.starts_with("stream transport: websocket connect: TLS handshake with")) << variant << ": " << error;
    EXPECT_EQ(error.find("tok-1"), std::string::npos);
  }
  EXPECT_TRUE(connections().empty());
}

TEST_F(Transport, DroppingItSendsWhatIsQueuedThenClose) {
  script_stream({R"([{"hold":null}])"});
  auto report = std::make_shared<InputReport>();
  run(io, [&]() -> asio::awaitable<void> {
    std::shared_ptr<Waker> notify;
    std::shared_ptr<Latch> done;
    {
      StreamTransport t = co_await connect(fake().https_url(), notify);
      done = t.writer_finished();
      report->expect(3);
      for (std::uint32_t code : {3u, 4u, 66u}) {
        auto frame = proto::encode_client_frame(proto::ControlMessage{proto::control::Key{0, code, 0, 0}});
        EXPECT_TRUE(t.try_send(OutboundFrame{*frame, report}));
      }
    }
    EXPECT_TRUE(co_await done->wait_until(Clock::now() + std::chrono::seconds(5)));
  });
  EXPECT_EQ(report->outcome().settled, true);
  EXPECT_EQ(report->outcome().failure, std::nullopt);
  auto conns = connections();
  ASSERT_EQ(conns.size(), 1u);
  auto keys = frames_of(conns[0], "key");
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[2].find("keycode")->as_u64(), 66u);
  EXPECT_EQ(*conns[0].find("ended")->as_string(), "client close");
}

TEST(TransportQueue, AFullOutboundQueueDropsTheFrameAndSaysSo) {
  asio::io_context io;
  auto notify = std::make_shared<Waker>(io.get_executor());
  StreamTransport t = StreamTransport::detached(notify, 1);
  auto report = std::make_shared<InputReport>();
  const proto::Bytes frame = proto::Bytes::copy(std::string_view("\x10\x11", 2));
  for (std::size_t i = 0; i < StreamTransport::kOutboundCapacity; ++i) EXPECT_TRUE(t.try_send({frame, nullptr}));
  EXPECT_FALSE(t.try_send({frame, report}));
  EXPECT_EQ(report->outcome().failure, "input dropped: the outbound queue is full");
  EXPECT_EQ(t.take_outbound().size(), StreamTransport::kOutboundCapacity);
}

}  // namespace
}  // namespace jorvanteli::stream
