#pragma once
// A running stream session and the owner's handle on it. open_stream_session
// starts the session's tasks on a strand of the given executor; the handle
// queues commands for them and never waits.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "jorvanteli/proto/client_message.hpp"
#include "jorvanteli/stream/config.hpp"
#include "jorvanteli/stream/input_report.hpp"
#include "jorvanteli/stream/plugins.hpp"
#include "jorvanteli/stream/status.hpp"
#include "jorvanteli/stream/stream_error.hpp"
#include "jorvanteli/stream/waker.hpp"

namespace jorvanteli::stream {

namespace command {
// Messages sent in order; `report` (may be null) hears how they fared.
struct Frames {
  std::vector<proto::ClientMessage> messages;
  std::shared_ptr<InputReport> report;
};
struct Keyframe {};
struct SetStrategy {
  bool idle = false;
};
struct SetAudioOff {
  bool off = true;
};
struct SetVisible {
  bool visible = true;
};
}  // namespace command

using SessionCommand =
    std::variant<command::Frames, command::Keyframe, command::SetStrategy, command::SetAudioOff, command::SetVisible>;

struct SessionCore;

class StreamHandle {
 public:
  explicit StreamHandle(std::shared_ptr<SessionCore> core);

  const std::string& name() const;  // "stream-{n}"
  const std::string& phone_id() const;

  void send_session_command(SessionCommand command) const;
  // Inject-text frames (an empty text sends nothing); an encoding failure is
  // logged and, with a report, counts as a dropped frame.
  void send_text(std::string text, std::shared_ptr<InputReport> report = nullptr) const;
  // The same as IME commits.
  void send_ime_text(std::string text, std::shared_ptr<InputReport> report = nullptr) const;
  // Key down and key up of one Android key code.
  void send_key_press(std::uint32_t keycode, std::shared_ptr<InputReport> report = nullptr) const;
  void send_control(proto::ControlMessage message, std::shared_ptr<InputReport> report = nullptr) const;
  // Asks the session to end; it reports status 8 and finishes.
  void close() const;
  bool closed() const;

  StreamStats stats() const;
  std::uint8_t status() const;
  // The run loop has ended and the last connection's writer has finished.
  bool finished() const;
  boost::asio::awaitable<bool> wait_finished(Clock::time_point deadline) const;

 private:
  // Shared by the copies; when the last copy goes, the session is closed and
  // whatever I/O it still has is cut off.
  struct Owner;
  std::shared_ptr<Owner> owner_;
};

// Starts a session: its run loop (tickets, connections, reconnects) and its
// delivery task. Throws StreamError NoRuntime (no executor) or InvalidInput
// (an empty phone id); nothing is started then.
StreamHandle open_stream_session(boost::asio::any_io_executor executor, StreamConfig config,
                                 std::shared_ptr<TicketSource> tickets, std::shared_ptr<VideoSink> video,
                                 std::shared_ptr<AudioSink> audio, std::shared_ptr<StreamObserver> observer);

}  // namespace jorvanteli::stream
