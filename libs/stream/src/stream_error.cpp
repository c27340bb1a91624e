/*
 * Factory functions build each StreamError kind with its fixed message, adding the caller's reason
 * or number to it. fatal() treats transport, protocol, audio decode and invalid input errors as
 * recoverable and every other kind as fatal.
 */
#include "jorvanteli/stream/stream_error.hpp"

#include <fmt/format.h>

namespace jorvanteli::stream {

StreamError StreamError::missing_base_url() {
  return {Kind::MissingBaseUrl, "stream ticket is missing stream_base_url"};
}
StreamError StreamError::ticket_rejected(std::string reason) {
  return {Kind::TicketRejected, "stream ticket rejected: " + reason};
}
StreamError StreamError::unauthorized() { return {Kind::Unauthorized, "stream unauthorized"}; }
StreamError StreamError::forbidden() { return {Kind::Forbidden, "stream forbidden"}; }
// Retry time in decimal; 1500 gives "stream rate limited, retry after 1500 ms".
StreamError StreamError::rate_limited(std::uint64_t retry_after_ms) {
  return {Kind::RateLimited, fmt::format("stream rate limited, retry after {} ms", retry_after_ms)};
}
// The codec is written as eight zero-padded lowercase hex digits, so 0x1F gives "0x0000001f".
StreamError StreamError::unsupported_video_codec(std::uint32_t codec) {
  return {Kind::UnsupportedVideoCodec, fmt::format("unsupported video codec 0x{:08x}", codec)};
}
StreamError StreamError::transport(std::string reason) { return {Kind::Transport, "stream transport: " + reason}; }
StreamError StreamError::protocol(std::string reason) { return {Kind::Protocol, "stream protocol: " + reason}; }
StreamError StreamError::audio_decode(std::string reason) { return {Kind::AudioDecode, "audio decode: " + reason}; }
StreamError StreamError::invalid_input(std::string reason) { return {Kind::InvalidInput, "invalid input: " + reason}; }
StreamError StreamError::no_runtime() {
  return {Kind::NoRuntime, "no asynchronous runtime is running on this thread"};
}
StreamError StreamError::session_closed() { return {Kind::SessionClosed, "stream session closed"}; }

// Only these four kinds return false; every other kind returns true, including RateLimited,
// Unauthorized and SessionClosed.
bool StreamError::fatal() const noexcept {
  switch (kind_) {
    case Kind::Transport:
    case Kind::Protocol:
    case Kind::AudioDecode:
    case Kind::InvalidInput:
      return false;
    default:
      return true;
  }
}

}  // namespace jorvanteli::stream
