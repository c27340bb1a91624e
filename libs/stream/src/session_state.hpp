#pragma once
// The inside of a stream session: what its handle and its tasks share
// (SessionCore), what only the run loop touches (SessionState), and the
// operations of the connected phase.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "jorvanteli/proto/bytes.hpp"
#include "jorvanteli/proto/client_message.hpp"
#include "jorvanteli/stream/config.hpp"
#include "jorvanteli/stream/handle.hpp"
#include "jorvanteli/stream/plugins.hpp"
#include "jorvanteli/stream/status.hpp"
#include "jorvanteli/stream/stream_error.hpp"
#include "jorvanteli/stream/transport.hpp"
#include "jorvanteli/stream/waker.hpp"

namespace jorvanteli::stream {

inline constexpr std::string_view kSessionLog = "jorvanteli_stream::session";

// Video units on their way to the video sink. Never waits for its consumer.
class DecodeQueue {
 public:
  DecodeQueue(std::size_t capacity, const boost::asio::any_io_executor& executor);

  std::size_t capacity() const noexcept { return capacity_; }
  // Appends when open and below capacity; otherwise gives the unit back.
  std::optional<VideoUnit> try_push(VideoUnit unit);
  // Makes room for a keyframe (and its configuration unit) by removing every
  // unit that is not a configuration unit when they would not fit, then
  // appends them, even above capacity. The number removed; none when closed.
  std::optional<std::size_t> push_keyframe(std::optional<VideoUnit> config, VideoUnit keyframe);
  // The oldest unit, if any; none also when closed.
  std::optional<VideoUnit> pop();
  bool closed() const;
  // Closes and empties the queue and wakes the delivery task.
  void close();
  std::vector<VideoUnit> snapshot() const;  // for tests

  Waker& wake() noexcept { return wake_; }

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<VideoUnit> units_;
  bool closed_ = false;
  Waker wake_;
};

// Hands every unit of the queue to the sink, in order, until the queue closes.
boost::asio::awaitable<void> delivery_task(std::shared_ptr<DecodeQueue> queue, std::shared_ptr<VideoSink> sink);

// What the handle and the session's tasks share.
struct SessionCore {
  SessionCore(boost::asio::any_io_executor strand_executor, std::string session_name, std::string phone,
              std::uint32_t decode_capacity);

  const boost::asio::any_io_executor strand;
  const std::string name;
  const std::string phone_id;
  std::atomic<bool> closed{false};      // close() was called
  std::atomic<bool> owner_gone{false};  // every handle is gone
  const std::shared_ptr<Waker> loop_wake;

  // The command queue; the run loop is its only reader.
  std::mutex commands_mutex;
  std::deque<SessionCommand> commands;
  bool loop_gone = false;

  std::mutex stats_mutex;
  StreamStats stats;
  std::mutex status_mutex;
  std::uint8_t status = 0;
  std::mutex in_flight_mutex;
  std::map<std::int64_t, std::uint64_t> in_flight;  // pts -> arrival ms

  Latch finished;
  const std::shared_ptr<DecodeQueue> decode;

  // Cuts off the I/O still running (strand only): registered by the run loop.
  std::vector<std::function<void()>> aborters;

  bool closing() const noexcept { return closed.load() || owner_gone.load(); }
  void push_command(SessionCommand command);
  std::optional<SessionCommand> pop_command();
  // The run loop ended: later commands are dropped, queued ones too.
  void end_commands();
  std::size_t in_flight_size();
  void clear_inflight();
};

struct VideoState {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t rotation = 0;
  std::optional<proto::Bytes> config_unit;
  bool config_delivered = false;
  bool fell_behind_reported = false;
  bool waiting_for_keyframe = true;
  std::optional<std::uint64_t> last_wait_report;
  std::optional<std::uint64_t> last_keyframe_request;
  std::optional<std::uint64_t> last_pts;
  std::uint64_t window_count = 0;
  std::set<std::uint8_t> malformed_seen;
  std::set<std::uint32_t> codecs_seen;
};

// The run loop's own state.
struct SessionState {
  SessionState(std::shared_ptr<SessionCore> session_core, StreamConfig stream_config,
               std::shared_ptr<TicketSource> ticket_source, std::shared_ptr<VideoSink> video_sink,
               std::shared_ptr<AudioSink> audio_sink, std::shared_ptr<StreamObserver> stream_observer);
  ~SessionState();  // closes the decode queue, so that the delivery task ends
  SessionState(const SessionState&) = delete;
  SessionState& operator=(const SessionState&) = delete;

  std::shared_ptr<SessionCore> core;
  StreamConfig config;
  std::shared_ptr<TicketSource> tickets;
  std::shared_ptr<VideoSink> video;
  std::shared_ptr<AudioSink> audio;
  std::shared_ptr<StreamObserver> observer;

  std::uint64_t backoff_ms;
  bool idle;
  bool visible = true;
  std::optional<Clock::time_point> idle_deadline;
  bool audio_off;
  std::size_t audio_resets = 0;  // markers offered when audio is switched on (at most 64 kept)
  std::optional<StreamTransport> transport;
  std::uint64_t connections = 0;

  const Clock::time_point started;
  Clock::time_point rate_window_start;
  bool reported_any = false;
  std::uint8_t last_code = 0;
  std::optional<std::string> last_text;
  StreamStats counters;
  VideoState video_state;

  // Whole milliseconds since the session opened, and the same with a fraction.
  std::uint64_t clock_ms() const;
  double clock_ms_precise() const;
};

void report_status(SessionState& s, std::uint8_t code, std::optional<std::string> text = std::nullopt);
void publish_stats(SessionState& s);
// Queues one message on the transport without waiting; false when it was dropped.
bool send_frame(SessionState& s, const proto::ClientMessage& message, const std::shared_ptr<InputReport>& report = nullptr);
void send_ping(SessionState& s);
// Sends a keyframe request unless one went out less than 2 s ago.
void request_keyframe(SessionState& s);

enum class CommandExit : std::uint8_t { Continue, StrategyChange };
CommandExit handle_session_command(SessionState& s, SessionCommand command);

struct InboundExit {
  enum class Kind : std::uint8_t { Continue, Failed, Reconnect };
  Kind kind = Kind::Continue;
  std::optional<StreamError> error;  // Failed
  std::string reason;                // Reconnect
};
InboundExit handle_server_message(SessionState& s, const proto::Bytes& message);
void reset_stream_state(SessionState& s);

// The run loop of a session.
boost::asio::awaitable<void> session_run_loop(std::unique_ptr<SessionState> state);

}  // namespace jorvanteli::stream
