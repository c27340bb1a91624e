/*
 * Implements the session's shared command queue and the run loop's helpers for status, stats,
 * pings, keyframe requests and commands. Other threads call push_command, which appends under
 * commands_mutex and wakes the loop. The run loop takes commands one at a time with pop_command
 * and passes each to handle_session_command, which acts according to the command's variant
 * alternative. After end_commands marks the loop gone, later pushes and any queued Frames commands
 * fail their input reports instead of waiting. Status and stats are copied into SessionCore under
 * their own mutexes before the observer is told, and every outbound message goes through
 * send_frame.
 */
#include "session_state.hpp"

#include <cmath>

#include "jorvanteli/platform/log.hpp"

namespace jorvanteli::stream {

SessionCore::SessionCore(boost::asio::any_io_executor strand_executor, std::string session_name, std::string phone,
                         std::uint32_t decode_capacity)
    : strand(std::move(strand_executor)),
      name(std::move(session_name)),
      phone_id(std::move(phone)),
      loop_wake(std::make_shared<Waker>(strand)),
      decode(std::make_shared<DecodeQueue>(decode_capacity, strand)) {}

void SessionCore::push_command(SessionCommand command) {
  {
    std::lock_guard lock(commands_mutex);
    if (!loop_gone) {
      commands.push_back(std::move(command));
      loop_wake->notify();
      return;
    }
  }
  // Reached only after end_commands set loop_gone. The log and the report callback run after
  // commands_mutex is released, so a report callback never runs under that lock.
  log::write(log::Level::Debug, kSessionLog, "stream command dropped: task gone", {{"session", name}});
  if (auto* frames = std::get_if<command::Frames>(&command); frames && frames->report)
    frames->report->failed("input dropped: the stream session has ended");
}

// Commands come out in push order; returns none when the queue is empty.
std::optional<SessionCommand> SessionCore::pop_command() {
  std::lock_guard lock(commands_mutex);
  if (commands.empty()) return std::nullopt;
  SessionCommand command = std::move(commands.front());
  commands.pop_front();
  return command;
}

// The remaining commands are swapped out under the lock, so their reports fail outside it. From
// here on push_command drops every new command.
void SessionCore::end_commands() {
  std::deque<SessionCommand> left;
  {
    std::lock_guard lock(commands_mutex);
    loop_gone = true;
    left.swap(commands);
  }
  for (auto& command : left)
    if (auto* frames = std::get_if<command::Frames>(&command); frames && frames->report)
      frames->report->failed("input not sent: the stream session ended first");
}

// in_flight is shared with other tasks, so even the size is read under in_flight_mutex.
std::size_t SessionCore::in_flight_size() {
  std::lock_guard lock(in_flight_mutex);
  return in_flight.size();
}

void SessionCore::clear_inflight() {
  std::lock_guard lock(in_flight_mutex);
  in_flight.clear();
}

SessionState::SessionState(std::shared_ptr<SessionCore> session_core, StreamConfig stream_config,
                           std::shared_ptr<TicketSource> ticket_source, std::shared_ptr<VideoSink> video_sink,
                           std::shared_ptr<AudioSink> audio_sink, std::shared_ptr<StreamObserver> stream_observer)
    : core(std::move(session_core)),
      config(std::move(stream_config)),
      tickets(std::move(ticket_source)),
      video(std::move(video_sink)),
      audio(std::move(audio_sink)),
      observer(std::move(stream_observer)),
      backoff_ms(config.reconnect_initial_ms),
      idle(config.start_idle),
      audio_off(config.audio_off),
      started(Clock::now()),
      rate_window_start(started) {}

SessionState::~SessionState() { core->decode->close(); }

// Both clocks count from `started`. clock_ms truncates, so 1234.7 ms elapsed gives 1234.
std::uint64_t SessionState::clock_ms() const {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
}

double SessionState::clock_ms_precise() const {
  return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

// Refreshes the in-flight count and copies the counters into the core under stats_mutex. The
// observer is called after that lock is released.
void publish_stats(SessionState& s) {
  s.counters.in_flight = static_cast<std::uint32_t>(s.core->in_flight_size());
  {
    std::lock_guard lock(s.core->stats_mutex);
    s.core->stats = s.counters;
  }
  s.observer->stats(s.counters);
}

// The core's status is stored on every call, but the observer hears only changes. The first call
// is always reported because reported_any starts false, and calling twice with (3, none) reaches
// the observer once. Stats are published either way.
void report_status(SessionState& s, std::uint8_t code, std::optional<std::string> text) {
  {
    std::lock_guard lock(s.core->status_mutex);
    s.core->status = code;
  }
  const bool repeat = s.reported_any && code == s.last_code && text == s.last_text;
  if (!repeat) {
    s.observer->status(code, text);
    s.reported_any = true;
    s.last_code = code;
    s.last_text = std::move(text);
  }
  publish_stats(s);
}

bool send_frame(SessionState& s, const proto::ClientMessage& message, const std::shared_ptr<InputReport>& report) {
  if (!s.transport) {
    if (report) report->failed("input dropped: not connected");
    return false;
  }
  // An encoding failure is reported to the input's report and logged; nothing reaches the
  // transport.
  auto encoded = proto::encode_client_frame(message);
  if (!encoded) {
    log::write(log::Level::Warn, kSessionLog, "stream frame rejected", {{"error", encoded.error().message()}});
    if (report) report->failed("input dropped: " + encoded.error().message());
    return false;
  }
  // try_send fails the report itself when the connection is closing or the queue is full, so only
  // a log line is added here.
  const bool queued = s.transport->try_send(OutboundFrame{std::move(*encoded), report});
  if (!queued && report)
    log::write(log::Level::Warn, kSessionLog, "stream input dropped", {{"session", s.core->name}});
  return queued;
}

void send_ping(SessionState& s) {
  proto::Ping ping{s.clock_ms_precise(), s.video_state.last_pts};
  const proto::ClientMessage message{ping};
  if (auto check = proto::encode_client_frame(message); !check) {
    log::write(log::Level::Warn, kSessionLog, "stream ping rejected", {{"error", check.error().message()}});
  } else {
    send_frame(s, message);
  }
  const Clock::time_point now = Clock::now();
  // The frame rate is frames counted divided by seconds elapsed, once at least 0.5 s has passed.
  // For example, 15 frames over 0.5 s gives 30. A shorter window keeps the previous rate and keeps
  // counting.
  const double t = std::chrono::duration<double>(now - s.rate_window_start).count();
  if (t >= 0.5) {
    s.counters.frame_rate = static_cast<double>(s.video_state.window_count) / t;
    s.video_state.window_count = 0;
    s.rate_window_start = now;
  }
  publish_stats(s);
}

void request_keyframe(SessionState& s) {
  // The request time is recorded only after a successful send, so a dropped request does not block
  // a retry. For example, after a request at 1000 ms, one at 2500 is skipped and one at 3000 is
  // sent, because 3000 − 1000 is not below 2000.
  const std::uint64_t elapsed = s.clock_ms();
  if (s.video_state.last_keyframe_request && elapsed - *s.video_state.last_keyframe_request < 2000) return;
  const proto::ClientMessage message{proto::ControlMessage{proto::control::RequestKeyframe{}}};
  if (!send_frame(s, message)) return;
  s.video_state.last_keyframe_request = elapsed;
  s.counters.keyframe_requests += 1;
  publish_stats(s);
}

CommandExit handle_session_command(SessionState& s, SessionCommand command) {
  if (auto* frames = std::get_if<command::Frames>(&command)) {
    // Each message is sent on its own with the same report; one dropped message does not stop the
    // rest.
    for (const auto& message : frames->messages) send_frame(s, message, frames->report);
    return CommandExit::Continue;
  }
  if (std::holds_alternative<command::Keyframe>(command)) {
    // The wait flag is set even when the request itself is throttled or dropped.
    s.video_state.waiting_for_keyframe = true;
    request_keyframe(s);
    return CommandExit::Continue;
  }
  if (auto* strategy = std::get_if<command::SetStrategy>(&command)) {
    // A strategy change is signalled only when the idle flag actually changes; any pending idle
    // deadline is cancelled.
    if (strategy->idle == s.idle) return CommandExit::Continue;
    s.idle = strategy->idle;
    s.idle_deadline.reset();
    return CommandExit::StrategyChange;
  }
  if (auto* audio = std::get_if<command::SetAudioOff>(&command)) {
    if (audio->off == s.audio_off) return CommandExit::Continue;
    s.audio_off = audio->off;
    // Counts each time audio is switched back on, stopping at 64.
    if (!s.audio_off && s.audio_resets < 64) ++s.audio_resets;
    return CommandExit::Continue;
  }
  // Becoming visible cancels the idle deadline and leaves idle mode with a strategy change.
  // Becoming hidden while active starts a 15 s deadline, and each further hidden command restarts
  // it. Becoming hidden while already idle sets no deadline.
  if (auto* visible = std::get_if<command::SetVisible>(&command)) {
    s.visible = visible->visible;
    if (s.visible) {
      s.idle_deadline.reset();
      if (s.idle) {
        s.idle = false;
        return CommandExit::StrategyChange;
      }
    } else if (s.idle) {
      s.idle_deadline.reset();
    } else {
      s.idle_deadline = Clock::now() + std::chrono::seconds(15);
    }
  }
  return CommandExit::Continue;
}

}  // namespace jorvanteli::stream
