/*
 * Decodes one complete server frame held in Bytes, switching on its first byte. Frames of fixed
 * size are checked against an exact length. Video and audio frames are checked against a minimum
 * header size, then payload_after checks the declared payload and returns a slice of the same
 * Bytes. Any bytes after the declared payload are ignored.
 */
#include "jorvanteli/proto/server_message.hpp"

#include <bit>
#include <string_view>

#include "byte_order.hpp"
#include "jorvanteli/json/utf8.hpp"

namespace jorvanteli::proto {

using detail::load_be16;
using detail::load_be32;
using detail::load_be64;

// sent_at holds the raw bits of a double, which are reinterpreted here.
double Pong::sent_at_ms() const noexcept { return std::bit_cast<double>(sent_at); }

namespace {

// Video (0x02) and audio (0x04) share their tail: a 32-bit length at
// `header - 4`, then the payload from `header` on.
Result<Bytes> payload_after(const Bytes& message, std::size_t header) {
  // Callers check first that the message is at least header bytes long, so the length read and the
  // subtraction stay inside the frame.
  const std::uint32_t declared = load_be32(message.data() + header - 4);
  const std::size_t available = message.size() - header;
  // A declared length shorter than what is available is accepted, and the extra bytes are dropped.
  if (declared > available) return ProtoError::payload_overrun(declared, available);
  // message[0] is the frame type, reported in the error.
  if (declared == 0) return ProtoError::empty_payload(message[0]);
  return message.slice(header, declared);
}

}  // namespace

Result<ServerMessage> decode_server_message(const Bytes& message) {
  const std::size_t total = message.size();
  if (total == 0) return ProtoError::empty_frame();
  const std::uint8_t* p = message.data();
  const std::uint8_t type = p[0];
  switch (type) {
    case 0x01: {
      // 13 bytes are the type byte and three 32-bit fields. 15 bytes add a 16-bit rotation.
      if (total != 13 && total != 15) return ProtoError::invalid_frame_length(total, type);
      VideoConfig config{load_be32(p + 1), load_be32(p + 5), load_be32(p + 9), std::nullopt};
      if (total == 15) config.rotation = load_be16(p + 13);
      return ServerMessage(config);
    }
    case 0x02: {
      // The byte counts exclude the type byte, so a 10-byte video frame reports 9 of 13.
      if (total < 14) return ProtoError::truncated(total - 1, 13, type);
      auto data = payload_after(message, 14);
      if (!data) return std::move(data).error();
      // Layout: byte at 1, 64-bit field at 2, length at 10, payload from 14.
      return ServerMessage(VideoAccessUnit{p[1], load_be64(p + 2), std::move(*data)});
    }
    case 0x03: {
      if (total < 9) return ProtoError::truncated(total - 1, 8, type);
      Pong pong{load_be64(p + 1), std::nullopt};
      // Frames of 9 to 16 bytes decode without extra. Only 17 or more bytes carry it, and anything
      // after byte 16 is ignored.
      if (total >= 17) pong.extra = load_be64(p + 9);
      return ServerMessage(pong);
    }
    case 0x04: {
      if (total < 18) return ProtoError::truncated(total - 1, 17, type);
      auto data = payload_after(message, 18);
      if (!data) return std::move(data).error();
      // Layout: 32-bit field at 1, byte at 5, 64-bit field at 6, length at 14, payload from 18.
      return ServerMessage(AudioPacket{load_be32(p + 1), p[5], load_be64(p + 6), std::move(*data)});
    }
    case 0x05: {
      if (total != 10) return ProtoError::invalid_frame_length(total, type);
      // The flag must be 0 or 1, and any other byte is an error rather than being read as true.
      if (p[1] > 1) return ProtoError::out_of_range("IME active flag", p[1]);
      return ServerMessage(ImeState{p[1] == 1, load_be32(p + 2), load_be32(p + 6)});
    }
    case 0x07: {
      // At least one text byte is required after the type byte.
      if (total < 2) return ProtoError::truncated(0, 1, type);
      const std::string_view text(reinterpret_cast<const char*>(p + 1), total - 1);
      if (!json::is_valid_utf8(text)) return ProtoError::invalid_utf8("automation summaries");
      return ServerMessage(AutomationSummaries{std::string(text)});
    }
    case 0x08: {
      if (total != 2) return ProtoError::invalid_frame_length(total, type);
      if (p[1] > 1) return ProtoError::out_of_range("wake state", p[1]);
      return ServerMessage(WakeState{p[1] == 1});
    }
    default:
      // Any other type byte, including 0x06, is an error.
      return ProtoError::unknown_frame_type(type);
  }
}

}  // namespace jorvanteli::proto
