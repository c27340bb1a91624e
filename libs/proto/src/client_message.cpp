/*
 * Encodes client messages into byte frames. A control message is the 0x10 type byte followed by
 * its payload. A ping is 0x11 followed by the bit pattern of a double and an optional pts. An IME
 * input is 0x12 followed by a subtype byte. Each encoder validates first, with
 * check_control_message or check_ime_input, then sizes the buffer exactly with
 * control_payload_size and fills it through detail::Writer, so the size table and
 * write_control_payload must agree field for field. The text helpers split long strings at UTF-8
 * character boundaries into chunks that each become one message.
 */
#include "jorvanteli/proto/client_message.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "byte_order.hpp"
#include "jorvanteli/json/utf8.hpp"

namespace jorvanteli::proto {

namespace {

constexpr std::uint8_t kControlFrame = 0x10;
constexpr std::uint8_t kPingFrame = 0x11;
constexpr std::uint8_t kImeFrame = 0x12;

constexpr std::size_t kInjectTextFrameLimit = kInjectTextMaxBytes + 6;  // 0x10, 0x01, length, text
// Bounds the control payload of the UHID messages, so a whole 0x10 frame holding one is at most
// 1025 bytes.
constexpr std::size_t kUhidPayloadLimit = 1024;
constexpr std::size_t kUhidMaxLength = 65535;
constexpr std::size_t kUhidNameMax = 127;

// Merges several lambdas into one visitor so std::visit calls the lambda for each alternative. The
// deduction guide lets it be built from a braced list of lambdas.
template <typename... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <typename... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// Each size counts the message's own type byte plus its fields in write_control_payload. Key is
// 1+1+4+4+4 = 14, and Touch is 1+1+8+4+4+2+2+2+4+4 = 32.
std::size_t control_payload_size(const ControlMessage& message) {
  return std::visit(
      Overloaded{
          [](const control::Key&) -> std::size_t { return 14; },
          [](const control::InjectText& m) -> std::size_t { return 5 + m.text.size(); },
          [](const control::Touch&) -> std::size_t { return 32; },
          [](const control::Scroll&) -> std::size_t { return 21; },
          [](const control::Command0B&) -> std::size_t { return 1; },
          [](const control::RequestKeyframe&) -> std::size_t { return 1; },
          [](const control::UhidCreate& m) -> std::size_t {
            // The 10 fixed bytes are the type byte, three 16-bit fields, the one-byte name length
            // and the 16-bit descriptor length.
            return 10 + m.name.size() + m.report_descriptor.size();
          },
          [](const control::UhidInput& m) -> std::size_t { return 5 + m.data.size(); },
          [](const control::UhidDestroy&) -> std::size_t { return 3; },
      },
      message);
}

Result<void> check_uhid_size(const ControlMessage& message) {
  const std::size_t size = control_payload_size(message);
  // The size and limit in the error include the frame's 0x10 byte, so a 1030-byte payload is
  // reported as 1031 against 1025.
  if (size > kUhidPayloadLimit) return ProtoError::frame_too_large(size + 1, kUhidPayloadLimit + 1, kControlFrame);
  return {};
}

Result<void> check_control_message(const ControlMessage& message) {
  return std::visit(
      Overloaded{
          [](const control::InjectText& m) -> Result<void> {
            // The limit is in bytes, not characters. The error adds the 6 framing bytes to the
            // text size.
            if (m.text.size() > kInjectTextMaxBytes) {
              return ProtoError::frame_too_large(m.text.size() + 6, kInjectTextFrameLimit, kControlFrame);
            }
            return {};
          },
          [&](const control::UhidCreate& m) -> Result<void> {
            // The name length is written as one byte and the descriptor length as 16 bits. These
            // checks keep both in range before the total-size check.
            if (m.name.size() > kUhidNameMax) return ProtoError::out_of_range("UHID name length", m.name.size());
            if (m.report_descriptor.empty()) {
              return ProtoError::invalid_ime_input("a UHID device needs a report descriptor");
            }
            if (m.report_descriptor.size() > kUhidMaxLength) {
              return ProtoError::out_of_range("UHID descriptor length", m.report_descriptor.size());
            }
            return check_uhid_size(message);
          },
          [&](const control::UhidInput& m) -> Result<void> {
            if (m.data.size() > kUhidMaxLength) return ProtoError::out_of_range("UHID report length", m.data.size());
            return check_uhid_size(message);
          },
          [](const auto&) -> Result<void> { return {}; },  // fixed sizes
      },
      message);
}

// Writes a checked control payload of exactly control_payload_size bytes.
void write_control_payload(const ControlMessage& message, detail::Writer& w) {
  // Field order and widths here must match control_payload_size, because the caller allocates
  // exactly that many bytes and Writer does no bounds checking.
  std::visit(Overloaded{
                 [&](const control::Key& m) {
                   w.u8(0x00);
                   w.u8(m.action);
                   w.u32(m.keycode);
                   w.u32(m.repeat);
                   w.u32(m.meta_state);
                 },
                 [&](const control::InjectText& m) {
                   w.u8(0x01);
                   w.u32(static_cast<std::uint32_t>(m.text.size()));
                   w.bytes(m.text.data(), m.text.size());
                 },
                 [&](const control::Touch& m) {
                   w.u8(0x02);
                   w.u8(m.action);
                   w.u64(m.pointer_id);
                   w.u32(static_cast<std::uint32_t>(m.x));
                   w.u32(static_cast<std::uint32_t>(m.y));
                   w.u16(m.screen_width);
                   w.u16(m.screen_height);
                   w.u16(m.pressure);
                   w.u32(m.action_button);
                   w.u32(m.buttons);
                 },
                 [&](const control::Scroll& m) {
                   w.u8(0x03);
                   w.u32(static_cast<std::uint32_t>(m.x));
                   w.u32(static_cast<std::uint32_t>(m.y));
                   w.u16(m.screen_width);
                   w.u16(m.screen_height);
                   w.u16(static_cast<std::uint16_t>(m.hscroll));
                   w.u16(static_cast<std::uint16_t>(m.vscroll));
                   w.u32(m.buttons);
                 },
                 [&](const control::Command0B&) { w.u8(0x0B); },
                 [&](const control::RequestKeyframe&) { w.u8(0x11); },
                 [&](const control::UhidCreate& m) {
                   w.u8(0x0C);
                   w.u16(m.id);
                   w.u16(m.vendor_id);
                   w.u16(m.product_id);
                   // These narrowing length casts depend on check_control_message having limited
                   // the lengths first.
                   w.u8(static_cast<std::uint8_t>(m.name.size()));
                   w.bytes(m.name.data(), m.name.size());
                   w.u16(static_cast<std::uint16_t>(m.report_descriptor.size()));
                   w.bytes(m.report_descriptor.data(), m.report_descriptor.size());
                 },
                 [&](const control::UhidInput& m) {
                   w.u8(0x0D);
                   w.u16(m.id);
                   w.u16(static_cast<std::uint16_t>(m.data.size()));
                   w.bytes(m.data.data(), m.data.size());
                 },
                 [&](const control::UhidDestroy& m) {
                   w.u8(0x0E);
                   w.u16(m.id);
                 },
             },
             message);
}

constexpr bool ime_key_allowed(std::uint32_t keycode) {
  // Arrows, tab, enter, backspace, forward delete, move home, move end.
  constexpr std::uint32_t allowed[] = {19, 20, 21, 22, 61, 66, 67, 112, 122, 123};
  // Only the listed keycodes pass. check_ime_input rejects any other IME key.
  return std::ranges::find(allowed, keycode) != std::end(allowed);
}

}  // namespace

// A commit must be non-empty, while a composition may be empty. Both are limited to
// kImeTextMaxBytes bytes.
Result<void> check_ime_input(const ImeInput& input) {
  return std::visit(
      Overloaded{
          [](const ime::Commit& m) -> Result<void> {
            if (m.text.empty()) return ProtoError::invalid_ime_input("empty text commit");
            if (m.text.size() > kImeTextMaxBytes) {
              return ProtoError::invalid_ime_input(fmt::format("text commit of {} bytes", m.text.size()));
            }
            return {};
          },
          [](const ime::Composition& m) -> Result<void> {
            if (m.text.size() > kImeTextMaxBytes) {
              return ProtoError::invalid_ime_input(fmt::format("composition of {} bytes", m.text.size()));
            }
            return {};
          },
          [](const ime::Key& m) -> Result<void> {
            if (!ime_key_allowed(m.keycode)) {
              return ProtoError::invalid_ime_input(fmt::format("keycode {} is not allowlisted", m.keycode));
            }
            return {};
          },
      },
      input);
}

// Returns only the control payload, without the 0x10 frame byte that encode_client_frame adds in
// front.
Result<std::vector<std::uint8_t>> encode_control_message(const ControlMessage& message) {
  if (auto checked = check_control_message(message); !checked) return std::move(checked).error();
  std::vector<std::uint8_t> payload(control_payload_size(message));
  detail::Writer w(payload.data());
  write_control_payload(message, w);
  return payload;
}

Result<Bytes> encode_client_frame(const ClientMessage& message) {
  // Dispatches on control, then ping. Anything else is read as ImeInput through std::get.
  if (const auto* control = std::get_if<ControlMessage>(&message)) {
    if (auto checked = check_control_message(*control); !checked) return std::move(checked).error();
    return Bytes::build(1 + control_payload_size(*control), [&](std::span<std::uint8_t> out) {
      detail::Writer w(out.data());
      w.u8(kControlFrame);
      write_control_payload(*control, w);
    });
  }
  if (const auto* ping = std::get_if<Ping>(&message)) {
    // A NaN or infinite sent_at is rejected before its bits are copied, and the error reports the
    // value 0.
    if (!std::isfinite(ping->sent_at)) return ProtoError::out_of_range("ping sent_at", 0);
    // 9 bytes (type byte plus the 8-byte double) or 17 when last_pts adds 8 more.
    return Bytes::build(ping->last_pts ? 17 : 9, [&](std::span<std::uint8_t> out) {
      detail::Writer w(out.data());
      w.u8(kPingFrame);
      w.u64(std::bit_cast<std::uint64_t>(ping->sent_at));
      if (ping->last_pts) w.u64(*ping->last_pts);
    });
  }
  const auto& input = std::get<ImeInput>(message);
  if (auto checked = check_ime_input(input); !checked) return std::move(checked).error();
  if (const auto* key = std::get_if<ime::Key>(&input)) {
    // Type byte, subtype 0x03 and the 32-bit keycode, 6 bytes in all.
    return Bytes::build(6, [&](std::span<std::uint8_t> out) {
      detail::Writer w(out.data());
      w.u8(kImeFrame);
      w.u8(0x03);
      w.u32(key->keycode);
    });
  }
  const auto* commit = std::get_if<ime::Commit>(&input);
  // Commit and composition share one layout: type byte, subtype 0x01 or 0x02, then the raw text
  // with no length field. The text length is the frame length minus 2.
  const std::string& text = commit ? commit->text : std::get<ime::Composition>(input).text;
  return Bytes::build(2 + text.size(), [&](std::span<std::uint8_t> out) {
    detail::Writer w(out.data());
    w.u8(kImeFrame);
    w.u8(commit ? 0x01 : 0x02);
    w.bytes(text.data(), text.size());
  });
}

// Greedy split at character boundaries. With max_bytes 4, the text "aé€" (1, 2 and 3 bytes) gives
// "aé" once "€" would make 6 bytes, then "€" alone. Empty text gives no chunks.
std::vector<std::string> split_utf8_chunks(std::string_view text, std::size_t max_bytes) {
  std::vector<std::string> chunks;
  std::size_t start = 0;  // of the open chunk
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = json::utf8_length(text, i);
    if (n == 0) n = 1;  // a stray byte is a character of its own
    // A character that would overfill the open chunk starts the next one; a
    // character longer than max_bytes gets a chunk to itself.
    if (i > start && i + n - start > max_bytes) {
      chunks.emplace_back(text.substr(start, i - start));
      start = i;
    }
    i += n;
  }
  // Closes the last open chunk. start equals i only when the text is empty.
  if (i > start) chunks.emplace_back(text.substr(start, i - start));
  return chunks;
}

// Each chunk becomes its own InjectText. The check can fail only for a chunk that holds one
// character longer than kInjectTextMaxBytes.
Result<std::vector<ClientMessage>> encode_text_frames(std::string_view text) {
  std::vector<ClientMessage> messages;
  for (std::string& chunk : split_utf8_chunks(text, kInjectTextMaxBytes)) {
    ControlMessage message = control::InjectText{std::move(chunk)};
    if (auto checked = check_control_message(message); !checked) return std::move(checked).error();
    messages.emplace_back(std::move(message));
  }
  return messages;
}

// Empty text yields an empty vector rather than an empty commit, which check_ime_input would
// reject.
Result<std::vector<ClientMessage>> encode_ime_text(std::string_view text) {
  std::vector<ClientMessage> messages;
  for (std::string& chunk : split_utf8_chunks(text, kImeTextMaxBytes)) {
    ImeInput input = ime::Commit{std::move(chunk)};
    if (auto checked = check_ime_input(input); !checked) return std::move(checked).error();
    messages.emplace_back(std::move(input));
  }
  return messages;
}

}  // namespace jorvanteli::proto
