#pragma once
// The stream tests against the fake service: its stream route scripted per
// connection, its records read back, and small plug-ins that record what a
// session tells them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include "jorvanteli/json/value.hpp"
#include "jorvanteli/json/writer.hpp"
#include "jorvanteli/stream/plugins.hpp"
#include "support/fake_service.hpp"

namespace jorvanteli::stream::testing {

namespace asio = boost::asio;

// The shared fake service, its CA trusted by this process.
inline jorvanteli::test::FakeService& fake() {
  auto& f = jorvanteli::test::shared_fake_service();
  static bool trusted = (::setenv("SSL_CERT_FILE", f.ca_file().c_str(), 1), true);
  (void)trusted;
  return f;
}

inline std::string host_of(const std::string& url) { return url.substr(url.find("://") + 3); }

// Scripts for the next connections, and the tokens the route accepts.
inline void script_stream(const std::vector<std::string>& scripts, const std::vector<std::string>& tokens = {"tok-1"}) {
  std::string body = R"({"stream":{"token_prefix":"tok-","tickets":[)";
  for (std::size_t i = 0; i < tokens.size(); ++i) body += (i ? ",\"" : "\"") + tokens[i] + "\"";
  body += R"(],"base_url":null,"default_script":[{"config":[64,48]},{"play":"quadrants_64x48"}],"connections":[],"scripts":[)";
  for (std::size_t i = 0; i < scripts.size(); ++i) body += (i ? "," : "") + scripts[i];
  body += "]}}";
  fake().merge_state(body);
}

// Every WebSocket connection the route took, in order.
inline json::Array connections() {
  const json::Value state = json::parse(fake().state());
  const json::Value* c = state.find("stream")->find("connections");
  return *c->as_array();
}

// The client frames of one connection of a type ("touch", "ping", ...).
inline std::vector<json::Value> frames_of(const json::Value& connection, std::string_view type) {
  std::vector<json::Value> out;
  for (const auto& f : *connection.find("frames")->as_array())
    if (*f.find("type")->as_string() == type) out.push_back(f);
  return out;
}

inline api::StreamTicket ticket(std::string token, std::string base = fake().https_url()) {
  api::StreamTicket t;
  t.token = std::move(token);
  t.stream_base_url = std::move(base);
  return t;
}

template <class F>
auto run(asio::io_context& io, F&& make) {
  auto fut = asio::co_spawn(io, std::forward<F>(make)(), asio::use_future);
  io.restart();
  io.run();
  return fut.get();
}

inline asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

// Polls `done` every few milliseconds; false when `limit` passed first.
inline asio::awaitable<bool> eventually(std::function<bool()> done,
                                        std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) co_return false;
    co_await sleep_for(std::chrono::milliseconds(5));
  }
  co_return true;
}

// Tickets from a list (the last one repeats); counts the requests. A
// `stall` source never answers until cancelled.
class ListTickets : public TicketSource {
 public:
  explicit ListTickets(std::vector<TicketResult> answers, bool stall = false)
      : answers_(std::move(answers)), stall_(stall) {}
  asio::awaitable<TicketResult> request(std::string) override {
    std::size_t n;
    {
      std::lock_guard lock(mutex_);
      n = calls_++;
    }
    if (stall_) {
      asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
      co_await timer.async_wait(asio::use_awaitable);
    }
    co_return answers_[std::min(n, answers_.size() - 1)];
  }
  std::size_t calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::vector<TicketResult> answers_;
  bool stall_;
  mutable std::mutex mutex_;
  std::size_t calls_ = 0;
};

struct Recorder : VideoSink, AudioSink, StreamObserver {
  mutable std::mutex mutex;
  std::vector<std::pair<std::uint8_t, std::optional<std::string>>> statuses;
  std::vector<VideoUnit> units;
  std::vector<std::uint64_t> behind;
  std::optional<proto::ImeState> ime;
  std::optional<bool> awake;
  StreamStats last_stats;

  void push(VideoUnit unit) override {
    std::lock_guard lock(mutex);
    units.push_back(std::move(unit));
  }
  void fell_behind(std::uint64_t dropped) override {
    std::lock_guard lock(mutex);
    behind.push_back(dropped);
  }
  void push(AudioPacket) override {}
  void status(std::uint8_t code, std::optional<std::string> text) override {
    std::lock_guard lock(mutex);
    statuses.emplace_back(code, std::move(text));
  }
  void stats(const StreamStats& s) override {
    std::lock_guard lock(mutex);
    last_stats = s;
  }
  void ime_state(const proto::ImeState& s) override {
    std::lock_guard lock(mutex);
    ime = s;
  }
  void automation_summaries(std::string) override {}
  void wake_state(bool a) override {
    std::lock_guard lock(mutex);
    awake = a;
  }

  bool saw(std::uint8_t code) const {
    std::lock_guard lock(mutex);
    for (const auto& s : statuses)
      if (s.first == code) return true;
    return false;
  }
  std::optional<std::string> text_of(std::uint8_t code) const {
    std::lock_guard lock(mutex);
    for (const auto& s : statuses)
      if (s.first == code) return s.second;
    return std::nullopt;
  }
  std::size_t unit_count() const {
    std::lock_guard lock(mutex);
    return units.size();
  }
};

}  // namespace jorvanteli::stream::testing
