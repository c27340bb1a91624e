/*
 * Builds ProtoError values. Each named factory fills a kind, a frame type byte, two numbers and a
 * detail string, and the constructor formats the readable message once from them. Fields a kind
 * does not use are set to zero or empty.
 */
#include "jorvanteli/proto/error.hpp"

#include <fmt/format.h>

namespace jorvanteli::proto {

using K = ProtoError::Kind;

// a and b mean different things for each kind: have and need for Truncated, declared and available
// for PayloadOverrun, size and limit for FrameTooLarge, and the offending value for OutOfRange.
ProtoError::ProtoError(Kind kind, std::uint8_t type, std::uint64_t a, std::uint64_t b,
                       std::string detail)
    : kind_(kind), type_(type), a_(a), b_(b), detail_(std::move(detail)) {
  switch (kind) {
    case K::EmptyFrame: message_ = "empty frame"; break;
    // The type is printed as two hex digits, so 7 reads as 0x07.
    case K::UnknownFrameType: message_ = fmt::format("unknown frame type 0x{:02x}", type); break;
    case K::Truncated: message_ = fmt::format("truncated 0x{:02x} frame: {} of {} bytes", type, a, b); break;
    case K::InvalidFrameLength: message_ = fmt::format("invalid 0x{:02x} frame length {}", type, a); break;
    case K::PayloadOverrun:
      message_ = fmt::format("declared payload of {} bytes overruns the {} available", a, b);
      break;
    case K::EmptyPayload: message_ = fmt::format("empty payload in 0x{:02x} frame", type); break;
    case K::FrameTooLarge:
      message_ = fmt::format("{}-byte 0x{:02x} frame exceeds the {}-byte limit", a, type, b);
      break;
    case K::InvalidUtf8: message_ = fmt::format("invalid UTF-8 in {}", detail_); break;
    case K::OutOfRange: message_ = fmt::format("{} {} is out of range", detail_, a); break;
    case K::InvalidImeInput: message_ = fmt::format("invalid IME input: {}", detail_); break;
    // Here the type is printed in decimal, unlike the hex used by the frame kinds.
    case K::UnsupportedControlType: message_ = fmt::format("unsupported control message type {}", type); break;
    case K::InvalidH264: message_ = fmt::format("invalid H.264 bitstream: {}", detail_); break;
  }
}

ProtoError ProtoError::empty_frame() { return {K::EmptyFrame, 0, 0, 0, {}}; }
ProtoError ProtoError::unknown_frame_type(std::uint8_t type) { return {K::UnknownFrameType, type, 0, 0, {}}; }
// The arguments come in the order have, need, type, but the constructor takes type first.
ProtoError ProtoError::truncated(std::uint64_t have, std::uint64_t need, std::uint8_t type) {
  return {K::Truncated, type, have, need, {}};
}
ProtoError ProtoError::invalid_frame_length(std::uint64_t length, std::uint8_t type) {
  return {K::InvalidFrameLength, type, length, 0, {}};
}
ProtoError ProtoError::payload_overrun(std::uint64_t declared, std::uint64_t available) {
  return {K::PayloadOverrun, 0, declared, available, {}};
}
ProtoError ProtoError::empty_payload(std::uint8_t type) { return {K::EmptyPayload, type, 0, 0, {}}; }
// frame_too_large(1031, 1025, 0x10) reads "1031-byte 0x10 frame exceeds the 1025-byte limit".
ProtoError ProtoError::frame_too_large(std::uint64_t size, std::uint64_t limit, std::uint8_t type) {
  return {K::FrameTooLarge, type, size, limit, {}};
}
ProtoError ProtoError::invalid_utf8(std::string what) { return {K::InvalidUtf8, 0, 0, 0, std::move(what)}; }
// out_of_range("UHID name length", 200) reads "UHID name length 200 is out of range".
ProtoError ProtoError::out_of_range(std::string what, std::uint64_t value) {
  return {K::OutOfRange, 0, value, 0, std::move(what)};
}
ProtoError ProtoError::invalid_ime_input(std::string reason) {
  return {K::InvalidImeInput, 0, 0, 0, std::move(reason)};
}
ProtoError ProtoError::unsupported_control_type(std::uint8_t type) {
  return {K::UnsupportedControlType, type, 0, 0, {}};
}
ProtoError ProtoError::invalid_h264(std::string reason) { return {K::InvalidH264, 0, 0, 0, std::move(reason)}; }

}  // namespace jorvanteli::proto
