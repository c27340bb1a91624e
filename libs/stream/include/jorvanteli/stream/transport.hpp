#pragma once
// One WebSocket connection of a stream session: an outbound queue of encoded
// client frames that a writer task sends, and an inbound queue of events that
// a reader task fills. The session owns the StreamTransport; dropping it
// lets the writer send what is queued and a Close frame, and stops the reader.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "jorvanteli/api/secrets.hpp"
#include "jorvanteli/proto/bytes.hpp"
#include "jorvanteli/stream/input_report.hpp"
#include "jorvanteli/stream/urls.hpp"
#include "jorvanteli/stream/waker.hpp"

namespace jorvanteli::stream {

struct TransportEvent {
  enum class Kind : std::uint8_t { Data, Ended };
  Kind kind = Kind::Data;
  proto::Bytes data;   // Data: one binary message, as received
  std::string reason;  // Ended: why the connection ended
};

struct OutboundFrame {
  proto::Bytes bytes;
  std::shared_ptr<InputReport> report;  // null for the session's own frames (pings, keyframe requests)
};

class StreamTransport {
 public:
  static constexpr std::size_t kOutboundCapacity = 256;
  static constexpr std::size_t kInboundCapacity = 64;

  struct Core;
  explicit StreamTransport(std::shared_ptr<Core> core);
  StreamTransport(StreamTransport&&) noexcept;
  StreamTransport& operator=(StreamTransport&&) noexcept;
  ~StreamTransport();

  // Queues a frame without waiting; false when the queue is full or the
  // writer is gone (the frame is dropped and its report told).
  bool try_send(OutboundFrame frame);
  // The next inbound event, without waiting.
  std::optional<TransportEvent> next_event();
  // The reader has ended and every event was taken.
  bool inbound_ended() const;

  const std::shared_ptr<ConnectionLink>& link() const;
  // Set once the writer has ended (after its Close, or on a failure).
  std::shared_ptr<Latch> writer_finished() const;
  // Closes the socket: both tasks end at once. Safe after the transport was dropped.
  std::function<void()> aborter() const;

  // A transport without a socket, for tests of the session: frames stay in
  // the outbound queue (take_outbound), events come from push_inbound.
  static StreamTransport detached(std::shared_ptr<Waker> notify, std::uint64_t link_number);
  std::vector<OutboundFrame> take_outbound();
  void push_inbound(TransportEvent event);

 private:
  std::shared_ptr<Core> core_;
};

// What a stream server must never get shown back by the client: the
// ticket's token, in any spelling, so also as the URL carries it.
api::Secrets ticket_secrets(std::string_view token);

// Opens the connection (through a proxy when the environment names one; TLS
// with ALPN "http/1.1" for wss) and performs the WebSocket handshake with the
// subprotocol "binary" and `user_agent`, all before `deadline`, then starts
// the writer and reader tasks on `executor`. `notify` is woken on every
// inbound event. Throws StreamError (Transport) with "websocket request: ...",
// "user agent: ...", "TLS configuration: ...", "TLS certificate verification
// is unavailable: ...", "websocket connect: ..." or "websocket subprotocol
// ...". No text holds the target's path or query, and what the server says
// (a refused upgrade, its subprotocol, a Close frame's reason) is shown with
// `secrets` redacted.
boost::asio::awaitable<StreamTransport> connect_transport(boost::asio::any_io_executor executor,
                                                          StreamTarget target, std::string user_agent,
                                                          Clock::time_point deadline,
                                                          std::shared_ptr<Waker> notify,
                                                          std::uint64_t link_number, api::Secrets secrets);

}  // namespace jorvanteli::stream
