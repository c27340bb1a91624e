#pragma once
// Messages the client sends, and their encoders. Frames come back as Bytes
// allocated at their exact size, ready for the transport's queue.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "jorvanteli/proto/bytes.hpp"
#include "jorvanteli/proto/result.hpp"

namespace jorvanteli::proto {

// Payloads of a 0x10 control frame.
namespace control {

struct Key {  // 0x00
  static constexpr std::uint8_t kDown = 0;
  static constexpr std::uint8_t kUp = 1;
  std::uint8_t action = kDown;
  std::uint32_t keycode = 0;  // Android key code
  std::uint32_t repeat = 0;
  std::uint32_t meta_state = 0;
  friend bool operator==(const Key&, const Key&) = default;
};

struct InjectText {  // 0x01; at most 300 bytes of UTF-8
  std::string text;
  friend bool operator==(const InjectText&, const InjectText&) = default;
};

struct Touch {  // 0x02
  static constexpr std::uint8_t kDown = 0;
  static constexpr std::uint8_t kUp = 1;
  static constexpr std::uint8_t kMove = 2;
  std::uint8_t action = kDown;
  std::uint64_t pointer_id = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint16_t screen_width = 0;
  std::uint16_t screen_height = 0;
  std::uint16_t pressure = 0;
  std::uint32_t action_button = 0;
  std::uint32_t buttons = 0;
  friend bool operator==(const Touch&, const Touch&) = default;
};

struct Scroll {  // 0x03
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint16_t screen_width = 0;
  std::uint16_t screen_height = 0;
  std::int16_t hscroll = 0;
  std::int16_t vscroll = 0;
  std::uint32_t buttons = 0;
  friend bool operator==(const Scroll&, const Scroll&) = default;
};

struct Command0B {  // 0x0B
  friend bool operator==(const Command0B&, const Command0B&) = default;
};

struct RequestKeyframe {  // 0x11
  friend bool operator==(const RequestKeyframe&, const RequestKeyframe&) = default;
};

struct UhidCreate {  // 0x0C
  std::uint16_t id = 0;
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::string name;                             // at most 127 bytes
  std::vector<std::uint8_t> report_descriptor;  // 1 to 65,535 bytes
  friend bool operator==(const UhidCreate&, const UhidCreate&) = default;
};

struct UhidInput {  // 0x0D
  std::uint16_t id = 0;
  std::vector<std::uint8_t> data;  // at most 65,535 bytes
  friend bool operator==(const UhidInput&, const UhidInput&) = default;
};

struct UhidDestroy {  // 0x0E
  std::uint16_t id = 0;
  friend bool operator==(const UhidDestroy&, const UhidDestroy&) = default;
};

}  // namespace control

using ControlMessage =
    std::variant<control::Key, control::InjectText, control::Touch, control::Scroll,
                 control::Command0B, control::RequestKeyframe, control::UhidCreate,
                 control::UhidInput, control::UhidDestroy>;

// Contents of a 0x12 IME frame.
namespace ime {

struct Commit {  // 1 to 4096 bytes
  std::string text;
  friend bool operator==(const Commit&, const Commit&) = default;
};

struct Composition {  // 0 to 4096 bytes
  std::string text;
  friend bool operator==(const Composition&, const Composition&) = default;
};

struct Key {  // one of the editing keys the phone accepts
  std::uint32_t keycode = 0;
  friend bool operator==(const Key&, const Key&) = default;
};

}  // namespace ime

using ImeInput = std::variant<ime::Commit, ime::Composition, ime::Key>;

// 0x11. `sent_at` is milliseconds on the session's clock; `last_pts` the pts
// of the last non-configuration video access unit, when there was one.
struct Ping {
  double sent_at = 0;
  std::optional<std::uint64_t> last_pts;
  friend bool operator==(const Ping&, const Ping&) = default;
};

// 0x10 (ControlMessage), 0x11 (Ping) or 0x12 (ImeInput).
using ClientMessage = std::variant<ControlMessage, Ping, ImeInput>;

inline constexpr std::size_t kInjectTextMaxBytes = 300;
inline constexpr std::size_t kImeTextMaxBytes = 4096;

// The whole frame, type byte first.
Result<Bytes> encode_client_frame(const ClientMessage& message);

// The control payload, without the leading 0x10.
Result<std::vector<std::uint8_t>> encode_control_message(const ControlMessage& message);

Result<void> check_ime_input(const ImeInput& input);

// `text` as inject-text control messages of at most 300 bytes each, in order;
// an empty text gives none.
Result<std::vector<ClientMessage>> encode_text_frames(std::string_view text);

// `text` as IME commits of at most 4096 bytes each, in order; an empty text gives none.
Result<std::vector<ClientMessage>> encode_ime_text(std::string_view text);

// Cuts `text` into the longest chunks of at most `max_bytes` bytes that never
// split a UTF-8 character. Bytes that are not valid UTF-8 count as characters
// of one byte. An empty text gives no chunk.
std::vector<std::string> split_utf8_chunks(std::string_view text, std::size_t max_bytes);

}  // namespace jorvanteli::proto
