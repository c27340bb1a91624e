#pragma once
// ProtoError: the one error of the stream protocol and the H.264 helpers.
// what() is the display text; the carried values stay readable.
#include <cstdint>
#include <exception>
#include <string>

namespace jorvanteli::proto {

class ProtoError : public std::exception {
 public:
  enum class Kind : std::uint8_t {
    EmptyFrame,
    UnknownFrameType,
    Truncated,
    InvalidFrameLength,
    PayloadOverrun,
    EmptyPayload,
    FrameTooLarge,
    InvalidUtf8,
    OutOfRange,
    InvalidImeInput,
    UnsupportedControlType,
    InvalidH264,
  };

  static ProtoError empty_frame();
  static ProtoError unknown_frame_type(std::uint8_t type);
  // have and need count the bytes after the type byte.
  static ProtoError truncated(std::uint64_t have, std::uint64_t need, std::uint8_t type);
  static ProtoError invalid_frame_length(std::uint64_t length, std::uint8_t type);
  static ProtoError payload_overrun(std::uint64_t declared, std::uint64_t available);
  static ProtoError empty_payload(std::uint8_t type);
  static ProtoError frame_too_large(std::uint64_t size, std::uint64_t limit, std::uint8_t type);
  static ProtoError invalid_utf8(std::string what);
  static ProtoError out_of_range(std::string what, std::uint64_t value);
  static ProtoError invalid_ime_input(std::string reason);
  static ProtoError unsupported_control_type(std::uint8_t type);
  static ProtoError invalid_h264(std::string reason);

  Kind kind() const noexcept { return kind_; }
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }

  // The frame or control type byte (UnknownFrameType, Truncated,
  // InvalidFrameLength, EmptyPayload, FrameTooLarge, UnsupportedControlType).
  std::uint8_t frame_type() const noexcept { return type_; }
  // The text the kind carries: what (InvalidUtf8, OutOfRange) or reason
  // (InvalidImeInput, InvalidH264); empty for the others.
  const std::string& detail() const noexcept { return detail_; }
  // The numbers the kind carries, in the order of its factory's arguments:
  // (have, need), (length, -), (declared, available), (size, limit), (value, -).
  std::uint64_t first() const noexcept { return a_; }
  std::uint64_t second() const noexcept { return b_; }

 private:
  ProtoError(Kind kind, std::uint8_t type, std::uint64_t a, std::uint64_t b, std::string detail);

  Kind kind_;
  std::uint8_t type_ = 0;
  std::uint64_t a_ = 0;
  std::uint64_t b_ = 0;
  std::string detail_;
  std::string message_;
};

}  // namespace jorvanteli::proto
