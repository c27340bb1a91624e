#pragma once
// What the owner of a stream session plugs into it: where tickets come from,
// where video and audio go, and who hears of its progress. The session calls
// these from its own tasks; none of them may block.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "jorvanteli/api/records/phone.hpp"
#include "jorvanteli/proto/server_message.hpp"
#include "jorvanteli/stream/status.hpp"
#include "jorvanteli/stream/video_unit.hpp"

namespace jorvanteli::stream {

// Why a ticket request failed.
struct TicketError {
  enum class Kind : std::uint8_t { Unauthorized, Forbidden, RateLimited, NotFound, Network, Api };
  Kind kind = Kind::Network;
  std::uint64_t retry_after_ms = 0;  // RateLimited
  std::string text;                  // Network: the failure; Api: the message
  std::uint16_t status = 0;          // Api: the HTTP status
};

using TicketResult = std::variant<api::StreamTicket, TicketError>;

class TicketSource {
 public:
  virtual ~TicketSource() = default;
  // One ticket for the phone; called once per connection attempt. The
  // session may stop waiting (its owner closed it) and cancel the operation.
  virtual boost::asio::awaitable<TicketResult> request(std::string phone_id) = 0;
};

class VideoSink {
 public:
  virtual ~VideoSink() = default;
  virtual void push(VideoUnit unit) = 0;
  // The decode queue overflowed; `dropped` is the running total.
  virtual void fell_behind(std::uint64_t dropped) = 0;
};

struct AudioPacket {
  std::vector<std::uint8_t> data;
  bool config = false;  // bit 0 of the message's flags
  std::uint64_t pts = 0;
  std::uint32_t codec = 0;
};

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual void push(AudioPacket packet) = 0;
};

class StreamObserver {
 public:
  virtual ~StreamObserver() = default;
  virtual void status(std::uint8_t code, std::optional<std::string> text) = 0;
  virtual void stats(const StreamStats& stats) = 0;
  virtual void ime_state(const proto::ImeState& state) = 0;
  virtual void automation_summaries(std::string text) = 0;
  virtual void wake_state(bool awake) = 0;
};

}  // namespace jorvanteli::stream
