// The one translation unit that uses Beast's WebSocket.
#include "jorvanteli/stream/transport.hpp"

#include <deque>

#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <fmt/format.h>

#include "jorvanteli/api/connection.hpp"
#include "jorvanteli/api/error.hpp"
#include "jorvanteli/platform/log.hpp"
#include "jorvanteli/stream/stream_error.hpp"

namespace jorvanteli::stream {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;

namespace {

constexpr std::string_view kLog = "jorvanteli_stream::transport";

using PlainSocket = websocket::stream<beast::tcp_stream>;
using SecureSocket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// Beast's timeout is reported as "timed out"; every other error uses its own message.
std::string describe(const boost::system::error_code& ec) {
  if (ec == beast::error::timeout) return "timed out";
  return ec.message();
}

// Accepts tab and bytes 0x20 through 0x7e. Any other control byte or any non-ASCII byte rejects
// the whole value, and an empty value passes.
bool visible_or_tab(std::string_view text) {
  for (unsigned char c : text)
    if (c != '\t' && (c < 0x21 || c > 0x7e) && c != ' ') return false;
  return true;
}

// What came as the subprotocol, written as an optional value is debug-printed.
std::string shown_subprotocol(const std::optional<std::string>& value) {
  // A missing value gives None. The value `a"b` gives Some("a\"b"), and a tab is written as \t.
  if (!value) return "None";
  std::string out = "Some(\"";
  for (char c : *value) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\t') {
      out += "\\t";
      continue;
    }
    out += c;
  }
  return out + "\")";
}

}  // namespace

// Holds the state shared by the StreamTransport handle and its writer and reader coroutines. Its
// fields have no lock, and the aborter posts its changes to `executor` rather than making them
// directly.
struct StreamTransport::Core {
  std::deque<OutboundFrame> outbound;
  bool outbound_closed = false;  // the session dropped its end, or the writer is gone
  std::deque<TransportEvent> inbound;
  // Set by the handle's destructor or the aborter. put then discards events, which makes the
  // reader stop.
  bool inbound_dropped = false;
  bool reader_done = false;
  bool we_closed = false;  // the writer began the close handshake
  // Marks a core made by StreamTransport::detached, which has no socket, executor or wakers. The
  // aborter does nothing for it.
  bool detached = false;
  asio::any_io_executor executor;
  std::shared_ptr<Waker> notify;       // the session's
  std::shared_ptr<Waker> writer_wake;  // frames or the end of the queue
  std::shared_ptr<Waker> reader_room;  // room in the inbound queue
  std::shared_ptr<ConnectionLink> link;
  std::shared_ptr<Latch> writer_done = std::make_shared<Latch>();
  std::function<void()> close_socket;
  api::Secrets secrets;  // redacted from what the server says

  void fail_queued(const std::string& reason) {
    for (auto& frame : outbound)
      if (frame.report) frame.report->failed("input not sent: " + reason);
    outbound.clear();
  }

  // Waits for room unless the session dropped the queue; false then.
  asio::awaitable<bool> put(TransportEvent event) {
    while (inbound.size() >= kInboundCapacity && !inbound_dropped) co_await reader_room->wait_until(Clock::time_point::max());
    if (inbound_dropped) co_return false;
    inbound.push_back(std::move(event));
    notify->notify();
    co_return true;
  }
};

namespace {

template <class Socket>
asio::awaitable<void> transport_writer_task(std::shared_ptr<Socket> ws, std::shared_ptr<StreamTransport::Core> core) {
  // Every message is sent as a binary frame.
  ws->binary(true);
  while (true) {
    // Queued frames are written before a close is started. Frames already queued when the
    // destructor sets outbound_closed are still sent, unless a write fails.
    if (!core->outbound.empty()) {
      OutboundFrame frame = std::move(core->outbound.front());
      core->outbound.pop_front();
      boost::system::error_code ec;
      co_await ws->async_write(asio::buffer(frame.bytes.data(), frame.bytes.size()),
                               asio::redirect_error(asio::use_awaitable, ec));
      // On a write error, this frame and every queued frame fail and the link ends. No close
      // handshake is attempted.
      if (ec) {
        const std::string reason = "websocket write: " + describe(ec);
        log::debug(kLog, "{}", reason);
        if (frame.report) frame.report->failed("input not sent: " + reason);
        core->link->end(reason);
        core->fail_queued(reason);
        core->outbound_closed = true;
        break;
      }
      if (frame.report) frame.report->written();
      continue;
    }
    // The close handshake starts only once the queue is empty. A clean close marks the link as
    // closed cleanly; a failed one ends it with the error.
    if (core->outbound_closed) {
      core->we_closed = true;
      boost::system::error_code ec;
      co_await ws->async_close(websocket::close_reason(websocket::close_code::none),
                               asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        core->link->end("websocket close: " + describe(ec));
      } else {
        core->link->closed_cleanly();
      }
      break;
    }
    // Sleeps until try_send, the destructor or the aborter wakes the writer.
    co_await core->writer_wake->wait_until(Clock::time_point::max());
  }
  // Both ways out of the loop reach here, so writer_done is always set and the session is woken.
  core->writer_done->set();
  core->notify->notify();
}

template <class Socket>
asio::awaitable<void> transport_reader_task(std::shared_ptr<Socket> ws, std::shared_ptr<StreamTransport::Core> core) {
  while (true) {
    // Fresh storage for each message lets the Data event take ownership of the bytes.
    std::vector<std::uint8_t> storage;
    auto buffer = asio::dynamic_buffer(storage);
    boost::system::error_code ec;
    co_await ws->async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (ec == websocket::error::closed && core->we_closed) break;  // our close handshake ended it
      std::string reason;
      // A Close frame that came in counts even when the answer to it could
      // not be written (the server may not wait for it).
      if (ec == websocket::error::closed || ws->reason().code != websocket::close_code::none) {
        const auto& frame = ws->reason();
        // Server-supplied reason text has the ticket's secrets redacted before it is logged or
        // passed on.
        reason = frame.reason.empty() ? std::string("closed by server")
                                      : "closed by server: " + core->secrets.redact(frame.reason.c_str());
      } else {
        reason = "websocket read: " + describe(ec);
      }
      core->link->end(reason);
      TransportEvent ended{TransportEvent::Kind::Ended, {}, std::move(reason)};
      co_await core->put(std::move(ended));
      break;
    }
    if (!ws->got_binary()) continue;  // text messages carry nothing of the protocol
    storage.resize(buffer.size());
    TransportEvent data{TransportEvent::Kind::Data, proto::Bytes::adopt(std::move(storage)), {}};
    const bool kept = co_await core->put(std::move(data));
    // false means the session dropped the inbound queue, so reading stops.
    if (!kept) break;
  }
  // Together with an empty queue, this makes inbound_ended true.
  core->reader_done = true;
  core->notify->notify();
}

template <class Socket>
asio::awaitable<StreamTransport> handshake_and_start(asio::any_io_executor executor, std::shared_ptr<Socket> ws,
                                                     const StreamTarget& target, const std::string& user_agent,
                                                     Clock::time_point deadline, std::shared_ptr<Waker> notify,
                                                     std::uint64_t link_number, api::Secrets secrets) {
  // The handshake timeout is whatever remains until the deadline, but never less than 1 ms, so a
  // deadline already passed still yields a positive timeout. WebSocket idle timeouts and
  // keep-alive pings are turned off.
  websocket::stream_base::timeout limits{};
  limits.handshake_timeout = std::max<Clock::duration>(deadline - Clock::now(), std::chrono::milliseconds(1));
  limits.idle_timeout = websocket::stream_base::none();
  limits.keep_alive_pings = false;
  ws->set_option(limits);
  // Each handshake request carries the user agent and asks for the "binary" subprotocol.
  ws->set_option(websocket::stream_base::decorator([user_agent](websocket::request_type& request) {
    request.set(http::field::user_agent, user_agent);
    request.set(http::field::sec_websocket_protocol, "binary");
  }));

  // Closes the TCP socket under the WebSocket; used before throwing on a failed handshake.
  auto drop = [&ws] {
    boost::system::error_code ignored;
    beast::get_lowest_layer(*ws).socket().close(ignored);
  };
  // Every connection error text passes through redaction before it is thrown.
  auto refused = [&secrets](std::string_view text) { return StreamError::transport(secrets.redact(text)); };
  const api::Endpoint endpoint{target.tls, target.host, target.port, "/"};
  websocket::response_type response;
  boost::system::error_code ec;
  co_await ws->async_handshake(response, endpoint.authority(), target.target,
                               asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    drop();
    // A refusal's body is never shown: it may echo the request's token.
    if (ec == websocket::error::upgrade_declined)
      throw refused(
          fmt::format("websocket connect: {} refused the upgrade with HTTP {}", target.describe(), response.result_int()));
    throw refused(fmt::format("websocket connect: {}: {}", target.describe(), describe(ec)));
  }
  std::optional<std::string> protocol;
  // The server must answer with exactly "binary". A header holding control or non-ASCII bytes
  // counts as absent and is shown as None.
  if (auto it = response.find(http::field::sec_websocket_protocol); it != response.end() && visible_or_tab(it->value()))
    protocol = std::string(it->value());
  if (protocol != "binary") {
    drop();
    throw refused("websocket subprotocol " + shown_subprotocol(protocol));
  }
  // Closing handshakes end by themselves; the session's owner cuts off the rest.
  limits.handshake_timeout = std::chrono::seconds(5);
  ws->set_option(limits);

  auto core = std::make_shared<StreamTransport::Core>();
  core->executor = executor;
  core->notify = std::move(notify);
  core->writer_wake = std::make_shared<Waker>(executor);
  core->reader_room = std::make_shared<Waker>(executor);
  core->link = std::make_shared<ConnectionLink>(link_number);
  core->secrets = std::move(secrets);
  // A weak pointer, so the core does not keep the socket alive; only the two tasks own it.
  core->close_socket = [weak = std::weak_ptr<Socket>(ws)] {
    if (auto socket = weak.lock()) beast::get_lowest_layer(*socket).close();
  };
  // Both tasks share the socket and core, and each wakes the session through core->notify when it
  // finishes.
  asio::co_spawn(executor, transport_writer_task(ws, core), asio::detached);
  asio::co_spawn(executor, transport_reader_task(ws, core), asio::detached);
  log::debug(kLog, "connected to {}", target.describe());
  co_return StreamTransport(std::move(core));
}

}  // namespace

api::Secrets ticket_secrets(std::string_view token) {
  // The URL's form of it ("~" as %7E, a space as "+") is one of its spellings.
  api::Secrets secrets;
  secrets.add(token);
  return secrets;
}

asio::awaitable<StreamTransport> connect_transport(asio::any_io_executor executor, StreamTarget target,
                                                   std::string user_agent, Clock::time_point deadline,
                                                   std::shared_ptr<Waker> notify, std::uint64_t link_number,
                                                   api::Secrets secrets) {
  // Rejects control bytes other than tab, and DEL, because they cannot appear in a header value.
  for (unsigned char c : user_agent)
    if ((c < 0x20 && c != '\t') || c == 0x7f) throw StreamError::transport("user agent: not a valid header value");
  log::debug(kLog, "connecting to {}", target.describe());
  const api::Endpoint endpoint{target.tls, target.host, target.port, "/"};
  std::unique_ptr<api::Connection> connection;
  std::optional<StreamError> failure;
  try {
    connection = co_await api::open_connection(executor, endpoint, user_agent, deadline, target.tls ? "http/1.1" : "");
  } catch (const api::ApiError& e) {
    const std::string& message = e.message();
    // TLS setup messages are kept as they are; every other connect error gets the "websocket
    // connect: " prefix.
    if (message.starts_with("TLS configuration: ") || message.starts_with("TLS certificate verification is unavailable: "))
      failure = StreamError::transport(message);
    else
      failure = StreamError::transport("websocket connect: " + message);
  }
  if (failure) throw *failure;
  // Removes any timeout left on the connection; the handshake timeout is then set on the WebSocket
  // layer instead.
  connection->lowest().expires_never();
  if (connection->secure) {
    auto ws = std::make_shared<SecureSocket>(std::move(*connection->secure));
    co_return co_await handshake_and_start(executor, std::move(ws), target, user_agent, deadline, std::move(notify),
                                           link_number, std::move(secrets));
  }
  auto ws = std::make_shared<PlainSocket>(std::move(*connection->plain));
  co_return co_await handshake_and_start(executor, std::move(ws), target, user_agent, deadline, std::move(notify),
                                         link_number, std::move(secrets));
}

StreamTransport::StreamTransport(std::shared_ptr<Core> core) : core_(std::move(core)) {}
StreamTransport::StreamTransport(StreamTransport&&) noexcept = default;
// The previous core moves into `old`, whose destructor at the end of the block shuts it down as
// ~StreamTransport does. Self-assignment changes nothing.
StreamTransport& StreamTransport::operator=(StreamTransport&& other) noexcept {
  if (this != &other) {
    StreamTransport old(std::move(*this));
    core_ = std::move(other.core_);
  }
  return *this;
}

// A moved-from transport has no core. Otherwise the writer is told to drain and close, and the
// reader to stop.
StreamTransport::~StreamTransport() {
  if (!core_) return;
  core_->outbound_closed = true;
  core_->inbound_dropped = true;
  // Detached cores have no wakers, so the notifications are skipped for them.
  if (core_->writer_wake) core_->writer_wake->notify();
  if (core_->reader_room) core_->reader_room->notify();
}

// A frame is refused while closing or when kOutboundCapacity frames are already waiting, and its
// report is failed either way. Otherwise the report is told which link carries the frame before it
// is queued.
bool StreamTransport::try_send(OutboundFrame frame) {
  if (core_->outbound_closed) {
    if (frame.report) frame.report->failed("input dropped: the connection is closing");
    return false;
  }
  if (core_->outbound.size() >= kOutboundCapacity) {
    if (frame.report) frame.report->failed("input dropped: the outbound queue is full");
    return false;
  }
  if (frame.report) frame.report->queued(core_->link);
  core_->outbound.push_back(std::move(frame));
  if (core_->writer_wake) core_->writer_wake->notify();
  return true;
}

// Taking an event frees a slot, so the reader is woken in case it is waiting for room.
std::optional<TransportEvent> StreamTransport::next_event() {
  if (core_->inbound.empty()) return std::nullopt;
  TransportEvent event = std::move(core_->inbound.front());
  core_->inbound.pop_front();
  if (core_->reader_room) core_->reader_room->notify();
  return event;
}

bool StreamTransport::inbound_ended() const { return core_->reader_done && core_->inbound.empty(); }

const std::shared_ptr<ConnectionLink>& StreamTransport::link() const { return core_->link; }

std::shared_ptr<Latch> StreamTransport::writer_finished() const { return core_->writer_done; }

// Holds the core weakly, so a leftover aborter neither keeps the transport alive nor acts after it
// is gone. The shutdown is posted to the core's executor: it ends the link, fails every queued
// frame, closes the socket and wakes both tasks.
std::function<void()> StreamTransport::aborter() const {
  return [weak = std::weak_ptr<Core>(core_)] {
    auto core = weak.lock();
    if (!core || core->detached) return;
    asio::post(core->executor, [core] {
      core->link->end("the stream was cut off");
      core->outbound_closed = true;
      core->inbound_dropped = true;
      core->fail_queued("the stream was cut off");
      if (core->close_socket) core->close_socket();
      core->writer_wake->notify();
      core->reader_room->notify();
    });
  };
}

// A transport with no socket or tasks. Frames stay in `outbound` until take_outbound, and
// push_inbound supplies its events.
StreamTransport StreamTransport::detached(std::shared_ptr<Waker> notify, std::uint64_t link_number) {
  auto core = std::make_shared<Core>();
  core->detached = true;
  core->notify = std::move(notify);
  core->link = std::make_shared<ConnectionLink>(link_number);
  return StreamTransport(std::move(core));
}

// Moves every queued frame out in order and leaves the queue empty; their reports are not told
// anything.
std::vector<OutboundFrame> StreamTransport::take_outbound() {
  std::vector<OutboundFrame> frames(std::make_move_iterator(core_->outbound.begin()),
                                    std::make_move_iterator(core_->outbound.end()));
  core_->outbound.clear();
  return frames;
}

// The session's waker is notified just as for events the reader delivers.
void StreamTransport::push_inbound(TransportEvent event) {
  core_->inbound.push_back(std::move(event));
  if (core_->notify) core_->notify->notify();
}

}  // namespace jorvanteli::stream
