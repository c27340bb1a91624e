// Whole sessions against the fake stream server: tickets, reconnects,
// closing, and what becomes of a command's input.
#include "jorvanteli/stream/handle.hpp"

#include <gtest/gtest.h>

#include "stream_fake.hpp"

namespace jorvanteli::stream {
namespace {

using namespace testing;

// A backoff of 20 to 40 ms keeps the reconnect tests short.
StreamConfig quick_config() {
  StreamConfig c;
  c.phone_id = "ph-1";
  c.client = "jorvanteli-cli/0.1.7 core/0.1.0";
  c.reconnect_initial_ms = 20;
  c.reconnect_max_ms = 40;
  return c;
}

class Session : public ::testing::Test {
 protected:
  // The fake server keeps state between tests, so each test starts from a reset.
  void SetUp() override { fake().reset(); }

  StreamHandle open(std::shared_ptr<TicketSource> tickets, StreamConfig config = quick_config()) {
    return open_stream_session(io.get_executor(), std::move(config), std::move(tickets), rec, rec, rec);
  }

  asio::io_context io;
  std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
};

TEST_F(Session, ReconnectsWithANewTicketAfterTheServerCloses) {
  // The first connection ends with the reason "maintenance" and the second holds open; each takes
  // its own token.
  script_stream({R"([{"config":[64,48]},{"play":"quadrants_64x48"},{"close":{"reason":"maintenance"}}])",
                 R"([{"config":[64,48]},{"play":"quadrants_64x48"},{"hold":null}])"},
                {"tok-1", "tok-2"});
  auto tickets = std::make_shared<ListTickets>(std::vector<TicketResult>{ticket("tok-1"), ticket("tok-2")});
  run(io, [&]() -> asio::awaitable<void> {
    StreamHandle handle = open(tickets);
    // Waits for units from both connections before closing.
    EXPECT_TRUE(co_await eventually([&] { return connections().size() == 2 && rec->unit_count() >= 6; }));
    handle.close();
    EXPECT_TRUE(co_await handle.wait_finished(Clock::now() + std::chrono::seconds(2)));
    EXPECT_EQ(handle.stats().reconnects, 1u);
  });
  EXPECT_EQ(tickets->calls(), 2u);
  EXPECT_EQ(rec->text_of(6), "closed by server: maintenance");
  EXPECT_EQ(rec->statuses.back().first, 8);
  const auto conns = connections();
  // The token is read from the second connection's recorded query, at entry 1, value 1.
  EXPECT_EQ(*conns[1].find("query")->as_array()->at(1).as_array()->at(1).as_string(), "tok-2");
  EXPECT_FALSE(frames_of(conns[1], "ping").empty());  // a ping at once after connecting
  EXPECT_EQ(*conns[1].find("ended")->as_string(), "client close");
}

// Ticket errors that end the session report status 7 after a single request; a network error
// reports 6 and is retried, so the wait needs at least three requests.
TEST_F(Session, TicketFailuresEndTheSessionOrRetry) {
  struct Case {
    TicketError error;
    std::uint8_t status;
    std::string text;
  } cases[] = {
      {{TicketError::Kind::Unauthorized}, 7, "stream unauthorized"},
      {{TicketError::Kind::Forbidden}, 7, "stream forbidden"},
      {{TicketError::Kind::RateLimited, 3000}, 7, "stream rate limited, retry after 3000 ms"},
      {{TicketError::Kind::NotFound}, 7, "stream ticket rejected: phone not found"},
      {{TicketError::Kind::Api, 0, "no capacity", 409}, 7, "stream ticket rejected: api 409: no capacity"},
      {{TicketError::Kind::Network, 0, "connection refused"}, 6, "stream transport: connection refused"},
  };
  for (const auto& c : cases) {
    rec = std::make_shared<Recorder>();
    auto tickets = std::make_shared<ListTickets>(std::vector<TicketResult>{c.error});
    run(io, [&]() -> asio::awaitable<void> {
      StreamHandle handle = open(tickets);
      // At this point only status 7 ends the wait at once; status 6 must also see three ticket
      // requests.
      EXPECT_TRUE(co_await eventually([&] { return rec->saw(c.status) && (c.status == 7 || tickets->calls() >= 3); }));
      handle.close();
      EXPECT_TRUE(co_await handle.wait_finished(Clock::now() + std::chrono::seconds(2)));
    });
    EXPECT_EQ(rec->text_of(c.status), c.text);
    if (c.status == 7) {
      EXPECT_EQ(tickets->calls(), 1u) << c.text;
    }
  }
}

TEST_F(Session, AnUnusableBaseUrlFailsAtOnce) {
  struct Case {
    const char* base;
    const char* text;
  } cases[] = {
      {"", "stream ticket is missing stream_base_url"},
      {" / ", "stream ticket is missing stream_base_url"},
      {"ftp://stream.example", "stream ticket: stream_base_url must be an https or wss URL (http or ws only to a loopback host)"},
      {"ws://stream.example", "stream ticket: stream_base_url must use TLS for a host that is not loopback (stream.example)"},
      {" / // ", "stream ticket: stream_base_url is not a URL"},
  };
  for (const auto& c : cases) {
    rec = std::make_shared<Recorder>();
    auto tickets = std::make_shared<ListTickets>(std::vector<TicketResult>{ticket("SECRET", c.base)});
    run(io, [&]() -> asio::awaitable<void> {
      StreamHandle handle = open(tickets);
      EXPECT_TRUE(co_await handle.wait_finished(Clock::now() + std::chrono::seconds(2))) << c.base;
    });
    // The exact text is compared, so the "SECRET" token cannot appear in it.
    EXPECT_EQ(rec->statuses.back(), std::make_pair(std::uint8_t{7}, std::optional<std::string>(c.text)));
    EXPECT_EQ(tickets->calls(), 1u);
  }
}

TEST_F(Session, ACloseEndsAStuckTicketRequestOrConnect) {
  // A ticket request that never answers.
  auto stalled = std::make_shared<ListTickets>(std::vector<TicketResult>{ticket("tok-1")}, true);
  run(io, [&]() -> asio::awaitable<void> {
    StreamHandle handle = open(stalled);
    EXPECT_TRUE(co_await eventually([&] { return stalled->calls() == 1; }));
    handle.close();
    EXPECT_TRUE(co_await handle.wait_finished(Clock::now() + std::chrono::milliseconds(500)));
  });
  EXPECT_EQ(rec->statuses.back().first, 8);

  // A handshake that the server holds for half a minute.
  script_stream({R"({"handshake":{"delay":30},"steps":[]})"});
  rec = std::make_shared<Recorder>();
  const auto started = Clock::now();
  run(io, [&]() -> asio::awaitable<void> {
    StreamHandle handle = open(std::make_shared<ListTickets>(std::vector<TicketResult>{ticket("tok-1")}));
    // Status 2 is awaited before closing, so the close lands inside the held handshake.
    EXPECT_TRUE(co_await eventually([&] { return rec->saw(2); }));
    co_await sleep_for(std::chrono::milliseconds(100));
    handle.close();
    EXPECT_TRUE(co_await handle.wait_finished(Clock::now() + std::chrono::milliseconds(500)));
  });
  // run() returns only once every task of the session has ended.
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(3));
  EXPECT_EQ(rec->statuses.back().first, 8);
}

TEST_F(Session, ACloseDuringTheBackoffEndsWithoutAnotherTicket) {
  StreamConfig config = quick_config();
  // A 60 s backoff keeps the session waiting after the first failure, so a second ticket request
  // would show the close was missed.
  config.reconnect_initial_ms = 60'000;
  auto tickets = std::make_shared<ListTickets>(std::vector<TicketResult>{TicketError{TicketError::Kind::Network, 0, "down"}});
  run(io, [&]() -> asio::awaitable<void> {
    StreamHandle handle = open(tickets, config);
    EXPECT_TRUE(co_await eventually([&] { return rec->saw(6); }));
    handle.close();
    EXPECT_TRUE(co_await handle.wait_finished(Clock::now() + std::chrono::milliseconds(500)));
  });
  EXPECT_EQ(tickets->calls(), 1u);
  EXPECT_EQ(rec->statuses.back().first, 8);
}

TEST_F(Session, NamesCountUpAndBadInputStartsNothing) {
  auto tickets = std::make_shared<ListTickets>(std::vector<TicketResult>{TicketError{TicketError::Kind::Unauthorized}});
  run(io, [&]() -> asio::awaitable<void> {
    StreamHandle a = open(tickets);
    StreamHandle b = open(tickets);
    // substr(7) skips "stream-"; two sessions opened in a row get consecutive numbers.
    const auto na = std::stoull(a.name().substr(7)), nb = std::stoull(b.name().substr(7));
    EXPECT_TRUE(a.name().starts_with("stream-"));
    EXPECT_EQ(nb, na + 1);
    co_await a.wait_finished(Clock::now() + std::chrono::seconds(1));
    co_await b.wait_finished(Clock::now() + std::chrono::seconds(1));
  });
  StreamConfig no_phone = quick_config();
  no_phone.phone_id.clear();
  try {
    (void)open(tickets, no_phone);
    ADD_FAILURE() << "opened";
  } catch (const StreamError& e) {
    EXPECT_EQ(e.text(), "invalid input: stream session needs a phone id");
  }
  try {
    (void)open_stream_session({}, quick_config(), tickets, rec, rec, rec);
    ADD_FAILURE() << "opened";
  } catch (const StreamError& e) {
    EXPECT_EQ(e.kind(), StreamError::Kind::NoRuntime);
  }
}

// Runs a session that plays the default stream, sends one key press with a
// report once it streams, waits `before_close`, closes, and answers the
// report's final verdict.
std::optional<std::string> key_press_verdict(asio::io_context& io, std::shared_ptr<Recorder> rec,
                                             std::chrono::milliseconds before_close) {
  auto report = std::make_shared<InputReport>();
  run(io, [&]() -> asio::awaitable<void> {
    StreamHandle handle =
        open_stream_session(io.get_executor(), quick_config(),
                            std::make_shared<ListTickets>(std::vector<TicketResult>{ticket("tok-1")}), rec, rec, rec);
    EXPECT_TRUE(co_await eventually([&] { return rec->unit_count() >= 1; }));
    handle.send_key_press(4, report);
    co_await sleep_for(before_close);
    handle.close();
    co_await handle.wait_finished(Clock::now() + std::chrono::seconds(2));
  });
  // No failure means the input counted as delivered.
  return report->final_failure();
}

TEST_F(Session, InputCountsOnlyWhenItsConnectionClosesCleanly) {
  script_stream({R"([{"config":[64,48]},{"play":"quadrants_64x48"},{"hold":null}])"});
  EXPECT_EQ(key_press_verdict(io, rec, std::chrono::milliseconds(50)), std::nullopt);
  // The held connection received the two key messages of one press.
  EXPECT_EQ(frames_of(connections()[0], "key").size(), 2u);

  // The server ends the connection after the press: no confirmation.
  for (const char* end : {R"({"drop":true})", R"({"close":{"reason":"bye"}})"}) {
    fake().reset();
    // The server waits for both key messages and then drops or closes, so the press cannot be
    // confirmed.
    script_stream({std::string(R"([{"config":[64,48]},{"play":"quadrants_64x48"},{"wait_for":{"type":"key","count":2}},)") +
                   end + "]"});
    rec = std::make_shared<Recorder>();
    const auto failure = key_press_verdict(io, rec, std::chrono::milliseconds(300));
    ASSERT_TRUE(failure.has_value()) << end;
    EXPECT_TRUE(failure->starts_with("the connection ended during the input: ")) << *failure;
  }
}

}  // namespace
}  // namespace jorvanteli::stream
