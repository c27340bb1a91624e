#pragma once
// Messages the stream server sends, and their decoder. Every message is one
// WebSocket binary message: byte 0 is its type, integers are big-endian.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "jorvanteli/proto/bytes.hpp"
#include "jorvanteli/proto/result.hpp"

namespace jorvanteli::proto {

inline constexpr std::uint32_t kCodecH264 = 0x68323634;  // "h264"
inline constexpr std::uint32_t kCodecAac = 0x00616163;   // "\0aac"

// 0x01
struct VideoConfig {
  std::uint32_t codec = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::uint16_t> rotation;
  friend bool operator==(const VideoConfig&, const VideoConfig&) = default;
};

// 0x02. `data` is an Annex-B access unit sharing the received message's buffer.
struct VideoAccessUnit {
  static constexpr std::uint8_t kConfigFlag = 0x01;    // carries SPS/PPS
  static constexpr std::uint8_t kKeyframeFlag = 0x02;
  std::uint8_t flags = 0;
  std::uint64_t pts = 0;
  Bytes data;
  bool is_config() const noexcept { return (flags & kConfigFlag) != 0; }
  bool is_keyframe() const noexcept { return (flags & kKeyframeFlag) != 0; }
};

// 0x03. `sent_at` is the bit pattern of the ping's 64-bit float.
struct Pong {
  std::uint64_t sent_at = 0;
  std::optional<std::uint64_t> extra;
  double sent_at_ms() const noexcept;
  friend bool operator==(const Pong&, const Pong&) = default;
};

// 0x04. `data` shares the received message's buffer.
struct AudioPacket {
  std::uint32_t codec = 0;
  std::uint8_t flags = 0;
  std::uint64_t pts = 0;
  Bytes data;
};

// 0x05
struct ImeState {
  bool active = false;
  std::uint32_t ime_word_1 = 0;
  std::uint32_t ime_word_2 = 0;
  friend bool operator==(const ImeState&, const ImeState&) = default;
};

// 0x07
struct AutomationSummaries {
  std::string text;
  friend bool operator==(const AutomationSummaries&, const AutomationSummaries&) = default;
};

// 0x08
struct WakeState {
  bool awake = false;
  friend bool operator==(const WakeState&, const WakeState&) = default;
};

using ServerMessage = std::variant<VideoConfig, VideoAccessUnit, Pong, AudioPacket, ImeState,
                                   AutomationSummaries, WakeState>;

// Decodes one received message. Reads stay inside `message` whatever its
// length fields say; video and audio payloads are slices of it, not copies.
Result<ServerMessage> decode_server_message(const Bytes& message);

}  // namespace jorvanteli::proto
