#pragma once
// StreamError: why a stream session failed or reconnects. Its what() is the
// text shown to users; fatal() says whether the session ends on it.
#include <cstdint>
#include <exception>
#include <string>

namespace jorvanteli::stream {

class StreamError : public std::exception {
 public:
  enum class Kind : std::uint8_t {
    MissingBaseUrl = 0,
    TicketRejected = 1,
    Unauthorized = 2,
    Forbidden = 3,
    RateLimited = 4,
    UnsupportedVideoCodec = 5,
    Transport = 6,
    Protocol = 7,
    AudioDecode = 8,
    InvalidInput = 9,
    NoRuntime = 10,
    SessionClosed = 11,
  };

  static StreamError missing_base_url();
  static StreamError ticket_rejected(std::string reason);
  static StreamError unauthorized();
  static StreamError forbidden();
  static StreamError rate_limited(std::uint64_t retry_after_ms);
  static StreamError unsupported_video_codec(std::uint32_t codec);
  static StreamError transport(std::string reason);
  static StreamError protocol(std::string reason);
  static StreamError audio_decode(std::string reason);
  static StreamError invalid_input(std::string reason);
  static StreamError no_runtime();
  static StreamError session_closed();

  Kind kind() const noexcept { return kind_; }
  // Kinds 0 to 5, 10 and 11 end the session; the others reconnect.
  bool fatal() const noexcept;
  const std::string& text() const noexcept { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  StreamError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

}  // namespace jorvanteli::stream
