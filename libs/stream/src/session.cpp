// The run loop of a stream session: tickets, connections, the connected
// phase and reconnects; and the handle through which its owner drives it.
#include <limits>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <fmt/format.h>

#include "jorvanteli/api/http.hpp"
#include "jorvanteli/platform/log.hpp"
#include "jorvanteli/stream/backoff.hpp"
#include "session_state.hpp"

namespace jorvanteli::stream {

namespace asio = boost::asio;

namespace {

// Numbers sessions for their "stream-N" names; the counter is atomic so concurrent opens get
// distinct numbers.
std::atomic<std::uint64_t> g_sessions{0};

// A task of the run loop that its owner's close must be able to cut short.
template <class T>
struct Pending {
  bool done = false;
  std::optional<T> value;
  std::exception_ptr error;
};

// Runs `task` beside the run loop and waits for it unless the session is
// closed first; then the task is cancelled and none is returned.
template <class T>
asio::awaitable<std::shared_ptr<Pending<T>>> unless_closed(SessionState& s, asio::awaitable<T> task) {
  // The shared Pending and the cancellation signal are captured by the completion handler, so they
  // outlive a wait abandoned on close.
  auto pending = std::make_shared<Pending<T>>();
  auto cancel = std::make_shared<asio::cancellation_signal>();
  auto wake = s.core->loop_wake;
  asio::co_spawn(s.core->strand, std::move(task),
                 asio::bind_cancellation_slot(cancel->slot(), [pending, cancel, wake](std::exception_ptr error, T value) {
                   pending->done = true;
                   if (error) {
                     pending->error = error;
                   } else {
                     pending->value.emplace(std::move(value));
                   }
                   // Wakes the run loop, which is waiting on the same loop_wake.
                   wake->notify();
                 }));
  // The loop rechecks done after every wake, because loop_wake is also notified for commands and
  // inbound events.
  while (!pending->done) {
    if (s.core->closing()) {
      cancel->emit(asio::cancellation_type::terminal);
      // A null result makes the run loop continue, and its closing check then finishes the session
      // as Closed.
      co_return nullptr;
    }
    co_await wake->wait_until(Clock::time_point::max());
  }
  co_return pending;
}

asio::awaitable<TicketResult> ask_ticket(std::shared_ptr<TicketSource> source, std::string phone_id) {
  try {
    co_return co_await source->request(std::move(phone_id));
  } catch (const std::exception& e) {
    // Any exception becomes a Network error, which ticket_failure maps to a Transport error.
    co_return TicketError{TicketError::Kind::Network, 0, e.what(), 0};
  }
}

asio::awaitable<std::optional<StreamTransport>> open_transport(asio::any_io_executor executor, StreamTarget target,
                                                               std::string client, std::shared_ptr<Waker> notify,
                                                               std::uint64_t link, std::string token) {
  // The deadline covers the proxy, TLS and WebSocket handshake, using the default HTTP connect
  // timeout.
  const Clock::time_point deadline = Clock::now() + api::HttpClientOptions{}.connect_timeout;
  // Secrets are derived from the ticket's token so that server text shown in errors is redacted.
  api::Secrets secrets = ticket_secrets(token);
  co_return co_await connect_transport(std::move(executor), std::move(target), std::move(client), deadline,
                                       std::move(notify), link, std::move(secrets));
}

StreamError ticket_failure(const TicketError& e) {
  // Network becomes Transport; every other kind becomes one of the kinds the header lists as
  // ending the session.
  switch (e.kind) {
    case TicketError::Kind::Unauthorized: return StreamError::unauthorized();
    case TicketError::Kind::Forbidden: return StreamError::forbidden();
    case TicketError::Kind::RateLimited: return StreamError::rate_limited(e.retry_after_ms);
    case TicketError::Kind::NotFound: return StreamError::ticket_rejected("phone not found");
    case TicketError::Kind::Network: return StreamError::transport(e.text);
    case TicketError::Kind::Api: return StreamError::ticket_rejected(fmt::format("api {}: {}", e.status, e.text));
  }
  // Reached only for a value outside the listed kinds.
  return StreamError::transport(e.text);
}

// Ends the session: drops the transport (its writer sends what is queued and
// a Close), reports the last status, waits a little for the writer unless
// the owner is gone, and raises the finished signal.
asio::awaitable<void> finish(SessionState& s, std::uint8_t code, std::optional<std::string> text) {
  std::shared_ptr<Latch> writer;
  if (s.transport) {
    // The writer's latch is taken before the reset drops the transport; the writer then sends what
    // is queued and a Close.
    writer = s.transport->writer_finished();
    s.transport.reset();
  }
  report_status(s, code, std::move(text));
  s.core->end_commands();
  // The wait is at most 5 s. When the owner is gone, there is no wait, since the Owner destructor
  // aborts the remaining I/O.
  if (writer && !s.core->owner_gone.load()) co_await writer->wait_until(Clock::now() + std::chrono::seconds(5));
  // Raised last, so wait_finished returns only after the status, the command shutdown and the
  // writer wait.
  s.core->finished.set();
}

// Drops the current connection, noting why on its link.
void drop_transport(SessionState& s, const std::string& why) {
  if (!s.transport) return;
  // The reason is recorded on the link, so input reports queued on it fail with it, unless the
  // link already closed cleanly.
  s.transport->link()->end(why);
  s.transport.reset();
}

enum class Wait : std::uint8_t { Closed, Waited };

asio::awaitable<Wait> reconnect_backoff_wait(SessionState& s, std::string text) {
  // The next delay is kept for the following failure; a successful connect resets it in the run
  // loop.
  const Backoff b = next_backoff(s.backoff_ms, s.config.reconnect_max_ms);
  s.backoff_ms = b.next_ms;
  report_status(s, status_code(StreamStatus::Reconnecting), std::move(text));
  // 30 years is 946,080,000,000 ms, about 9.46e17 ns. This keeps Clock::now() plus the wait inside
  // steady_clock's range even for a huge backoff.
  constexpr std::uint64_t kLongest = 30ull * 365 * 24 * 3600 * 1000;  // "for ever"
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::min(b.wait_ms, kLongest));
  while (true) {
    // Wakes for other reasons loop back; only closing or the deadline ends the wait.
    if (s.core->closing()) co_return Wait::Closed;
    if (Clock::now() >= deadline) co_return Wait::Waited;
    co_await s.core->loop_wake->wait_until(deadline);
  }
}

enum class After : std::uint8_t { Retry, Stop };

// E: a failed ticket request or connection attempt.
asio::awaitable<After> handle_session_error(SessionState& s, const StreamError& error) {
  // A fatal error reports Failed with its text and stops; a recoverable one counts a reconnect and
  // backs off, unless the session is closed during the wait.
  if (error.fatal()) {
    log::write(log::Level::Warn, kSessionLog, "stream session failed", {{"session", s.core->name}, {"error", error.text()}});
    co_await finish(s, status_code(StreamStatus::Failed), error.text());
    co_return After::Stop;
  }
  s.counters.reconnects += 1;
  log::write(log::Level::Debug, kSessionLog, "stream reconnecting", {{"session", s.core->name}, {"error", error.text()}});
  const Wait waited = co_await reconnect_backoff_wait(s, error.text());
  if (waited == Wait::Closed) {
    co_await finish(s, status_code(StreamStatus::Closed), std::nullopt);
    co_return After::Stop;
  }
  co_return After::Retry;
}

struct Exit {
  enum class Kind : std::uint8_t { Closed, Failed, Reconnect, StrategyChange };
  Kind kind;
  std::optional<StreamError> error;
  std::string reason;
};

// R8: the connected phase, a biased select over close, commands, the ping
// timer, the idle deadline and the transport's events.
asio::awaitable<Exit> connected(SessionState& s) {
  // The interval is at least 1 ms, so a zero setting cannot spin. next_ping starts now, so the
  // first pass sends a ping.
  const auto interval = std::chrono::milliseconds(std::max<std::uint64_t>(s.config.ping_interval_ms, 1));
  Clock::time_point next_ping = Clock::now();
  while (true) {
    if (s.core->closing()) co_return Exit{Exit::Kind::Closed, std::nullopt, {}};
    // Each pass handles one item in a fixed order: close, then a command, a ping, the idle
    // deadline, and one inbound event. The loop restarts after each, so commands are drained
    // before inbound data.
    if (auto command = s.core->pop_command()) {
      if (handle_session_command(s, std::move(*command)) == CommandExit::StrategyChange)
        co_return Exit{Exit::Kind::StrategyChange, std::nullopt, {}};
      continue;
    }
    const Clock::time_point now = Clock::now();
    if (now >= next_ping) {
      send_ping(s);
      next_ping += interval;
      // With a 1000 ms interval, next_ping 10000 and now 12500, next_ping becomes 11000, which is
      // not after now, so the next ping is at 13500: one ping covers the missed span.
      if (next_ping <= now) next_ping = now + interval;  // missed ticks shift the schedule
      continue;
    }
    if (s.idle_deadline && now >= *s.idle_deadline) {
      s.idle_deadline.reset();
      // When the deadline passes, the strategy follows visibility. A change reconnects; otherwise
      // the deadline is just cleared.
      const bool idle = !s.visible;
      if (idle != s.idle) {
        s.idle = idle;
        co_return Exit{Exit::Kind::StrategyChange, std::nullopt, {}};
      }
      continue;
    }
    if (auto event = s.transport->next_event()) {
      // An Ended event reconnects with the reader's reason.
      if (event->kind == TransportEvent::Kind::Ended) co_return Exit{Exit::Kind::Reconnect, std::nullopt, event->reason};
      InboundExit result = handle_server_message(s, event->data);
      if (result.kind == InboundExit::Kind::Failed) co_return Exit{Exit::Kind::Failed, result.error, {}};
      if (result.kind == InboundExit::Kind::Reconnect) co_return Exit{Exit::Kind::Reconnect, std::nullopt, result.reason};
      continue;
    }
    // The reader ended and every event was taken, so there is nothing left but to reconnect.
    if (s.transport->inbound_ended()) co_return Exit{Exit::Kind::Reconnect, std::nullopt, "transport closed"};
    // Sleeps until the earlier of the next ping and the idle deadline. The transport's inbound
    // events wake loop_wake too, because it was passed as the transport's notify.
    Clock::time_point wake_at = next_ping;
    if (s.idle_deadline && *s.idle_deadline < wake_at) wake_at = *s.idle_deadline;
    co_await s.core->loop_wake->wait_until(wake_at);
  }
}

}  // namespace

asio::awaitable<void> session_run_loop(std::unique_ptr<SessionState> state) {
  SessionState& s = *state;
  report_status(s, status_code(StreamStatus::Starting));
  while (true) {
    if (s.core->closing()) {
      co_await finish(s, status_code(StreamStatus::Closed), std::nullopt);
      co_return;
    }
    auto ticket = co_await unless_closed(s, ask_ticket(s.tickets, s.config.phone_id));
    // A null result means the session closed, and the check at the top finishes it.
    if (!ticket) continue;  // closed: the check above ends the session
    const TicketResult& outcome = *ticket->value;
    if (const auto* error = std::get_if<TicketError>(&outcome)) {
      const StreamError failure = ticket_failure(*error);
      if (co_await handle_session_error(s, failure) == After::Stop) co_return;
      continue;
    }
    std::string refusal;
    // An unusable base URL fails the session at once, with the refusal text and no retry.
    auto target = stream_target(std::get<api::StreamTicket>(outcome), s.config.phone_id, s.idle, &refusal);
    if (!target) {
      co_await finish(s, status_code(StreamStatus::Failed), std::move(refusal));
      co_return;
    }
    report_status(s, status_code(StreamStatus::Connecting));
    // Link numbers count connection attempts, starting at 1.
    const std::uint64_t link = ++s.connections;
    auto opened = co_await unless_closed(s, open_transport(s.core->strand, std::move(*target), s.config.client,
                                                           s.core->loop_wake, link,
                                                           std::get<api::StreamTicket>(outcome).token));
    if (!opened) continue;
    // A StreamError from the connect is kept as is; any other std::exception becomes a Transport
    // error.
    if (opened->error) {
      std::optional<StreamError> failure;
      try {
        std::rethrow_exception(opened->error);
      } catch (const StreamError& e) {
        failure = e;
      } catch (const std::exception& e) {
        failure = StreamError::transport(e.what());
      }
      if (co_await handle_session_error(s, *failure) == After::Stop) co_return;
      continue;
    }
    // value holds the task's own optional, so it is dereferenced twice.
    s.transport = std::move(**opened->value);
    // Registered so the Owner destructor can close this socket. Per its declaration, an aborter
    // still works after the transport is dropped.
    s.core->aborters.push_back(s.transport->aborter());
    // The backoff resets only after a successful connect; ticket and connect failures keep it
    // growing.
    s.backoff_ms = s.config.reconnect_initial_ms;
    s.counters.transport = 0;
    publish_stats(s);
    report_status(s, status_code(StreamStatus::Connected));
    send_ping(s);

    Exit exit = co_await connected(s);
    switch (exit.kind) {
      case Exit::Kind::Closed:
        co_await finish(s, status_code(StreamStatus::Closed), std::nullopt);
        co_return;
      case Exit::Kind::Failed:
        // The link ends with the error before finish, so inputs pending on it report that error.
        drop_transport(s, exit.error->text());
        log::write(log::Level::Warn, kSessionLog, "stream session failed",
                   {{"session", s.core->name}, {"error", exit.error->text()}});
        co_await finish(s, status_code(StreamStatus::Failed), exit.error->text());
        co_return;
      case Exit::Kind::Reconnect: {
        drop_transport(s, exit.reason);
        reset_stream_state(s);
        s.counters.reconnects += 1;
        log::write(log::Level::Debug, kSessionLog, "stream reconnecting", {{"session", s.core->name}, {"reason", exit.reason}});
        if (co_await reconnect_backoff_wait(s, exit.reason) == Wait::Closed) {
          co_await finish(s, status_code(StreamStatus::Closed), std::nullopt);
          co_return;
        }
        break;
      }
      case Exit::Kind::StrategyChange:
        // A strategy change reconnects at once, with no backoff and no reconnect counted; the next
        // stream_target call uses the updated s.idle.
        drop_transport(s, "the stream strategy changed");
        reset_stream_state(s);
        log::write(log::Level::Debug, kSessionLog, "reconnecting for a strategy change",
                   {{"session", s.core->name}, {"strategy", s.idle ? "idle" : "active"}});
        break;
    }
  }
}

// ---- the handle -------------------------------------------------------------

struct StreamHandle::Owner {
  explicit Owner(std::shared_ptr<SessionCore> c) : core(std::move(c)) {}
  // Runs when the last StreamHandle copy goes. owner_gone makes finish skip its writer wait, and
  // the aborters run on the strand so no socket I/O is left pending.
  ~Owner() {
    core->owner_gone = true;
    core->closed = true;
    core->loop_wake->notify();
    // Whatever I/O is left (a Close that is not answered, a connect) ends now.
    asio::post(core->strand, [core = core] {
      for (auto& abort : core->aborters) abort();
      core->aborters.clear();
    });
  }
  std::shared_ptr<SessionCore> core;
};

StreamHandle::StreamHandle(std::shared_ptr<SessionCore> core) : owner_(std::make_shared<Owner>(std::move(core))) {}

const std::string& StreamHandle::name() const { return owner_->core->name; }
const std::string& StreamHandle::phone_id() const { return owner_->core->phone_id; }

void StreamHandle::send_session_command(SessionCommand command) const {
  // expect is called before the command is queued, so a report can never look fully written before
  // all its frames are counted; a key press expects 2.
  if (auto* frames = std::get_if<command::Frames>(&command); frames && frames->report)
    frames->report->expect(frames->messages.size());
  owner_->core->push_command(std::move(command));
}

namespace {

void send_encoded(const StreamHandle& handle, proto::Result<std::vector<proto::ClientMessage>> messages,
                  const char* rejected, std::shared_ptr<InputReport> report) {
  if (!messages) {
    log::write(log::Level::Warn, kSessionLog, rejected, {{"error", messages.error().message()}});
    // An encoding failure still settles the report: expect(1) and then failed, so its outcome
    // carries "input dropped: ...".
    if (report) {
      report->expect(1);
      report->failed("input dropped: " + messages.error().message());
    }
    return;
  }
  // An empty encoding sends nothing and leaves the report untouched.
  if (messages->empty()) return;
  handle.send_session_command(command::Frames{std::move(*messages), std::move(report)});
}

}  // namespace

void StreamHandle::send_text(std::string text, std::shared_ptr<InputReport> report) const {
  send_encoded(*this, proto::encode_text_frames(text), "stream text frame rejected", std::move(report));
}

void StreamHandle::send_ime_text(std::string text, std::shared_ptr<InputReport> report) const {
  send_encoded(*this, proto::encode_ime_text(text), "stream IME text rejected", std::move(report));
}

void StreamHandle::send_key_press(std::uint32_t keycode, std::shared_ptr<InputReport> report) const {
  using proto::control::Key;
  std::vector<proto::ClientMessage> messages;
  // Down and up with the same keycode travel as one command.
  messages.emplace_back(proto::ControlMessage{Key{Key::kDown, keycode, 0, 0}});
  messages.emplace_back(proto::ControlMessage{Key{Key::kUp, keycode, 0, 0}});
  send_session_command(command::Frames{std::move(messages), std::move(report)});
}

void StreamHandle::send_control(proto::ControlMessage message, std::shared_ptr<InputReport> report) const {
  std::vector<proto::ClientMessage> messages;
  messages.emplace_back(std::move(message));
  send_session_command(command::Frames{std::move(messages), std::move(report)});
}

void StreamHandle::close() const {
  // Only sets the flag and wakes the loop; finished tells when the session has actually ended.
  owner_->core->closed = true;
  owner_->core->loop_wake->notify();
}

bool StreamHandle::closed() const { return owner_->core->closed.load(); }

StreamStats StreamHandle::stats() const {
  std::lock_guard lock(owner_->core->stats_mutex);
  return owner_->core->stats;
}

std::uint8_t StreamHandle::status() const {
  std::lock_guard lock(owner_->core->status_mutex);
  return owner_->core->status;
}

bool StreamHandle::finished() const { return owner_->core->finished.is_set(); }

asio::awaitable<bool> StreamHandle::wait_finished(Clock::time_point deadline) const {
  // The core is copied so the latch outlives this handle while the wait is pending.
  auto core = owner_->core;
  co_return co_await core->finished.wait_until(deadline);
}

StreamHandle open_stream_session(asio::any_io_executor executor, StreamConfig config,
                                 std::shared_ptr<TicketSource> tickets, std::shared_ptr<VideoSink> video,
                                 std::shared_ptr<AudioSink> audio, std::shared_ptr<StreamObserver> observer) {
  // Both checks throw before anything is spawned.
  if (!executor) throw StreamError::no_runtime();
  if (config.phone_id.empty()) throw StreamError::invalid_input("stream session needs a phone id");
  const std::uint64_t n = ++g_sessions;
  // The run loop, the delivery task and the transport tasks all run on this one strand.
  asio::any_io_executor strand = asio::make_strand(executor);
  auto core = std::make_shared<SessionCore>(strand, fmt::format("stream-{}", n), config.phone_id,
                                            std::max<std::uint32_t>(config.decode_queue_capacity, 1));
  // video is copied here, not moved, because the delivery task needs it too.
  auto state = std::make_unique<SessionState>(core, std::move(config), std::move(tickets), video, std::move(audio),
                                              std::move(observer));
  asio::co_spawn(strand, delivery_task(core->decode, std::move(video)), asio::detached);
  asio::co_spawn(strand, session_run_loop(std::move(state)), asio::detached);
  return StreamHandle(std::move(core));
}

}  // namespace jorvanteli::stream
