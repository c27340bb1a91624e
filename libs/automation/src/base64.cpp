/*
 * Validates text as strict, padded base64 of the standard alphabet and counts the bytes it would
 * decode to, without producing them, or returns the first fault as a message. A lookup table gives
 * each alphabet byte its 6-bit value and every other byte kInvalid. Full quads before the last
 * count three bytes each, and the last quad is checked symbol by symbol for padding and unused
 * bits.
 */
#include "base64.hpp"

#include <array>

#include <fmt/format.h>

namespace jorvanteli::automation::detail {

namespace {

constexpr std::uint8_t kInvalid = 0xff;
constexpr char kPad = '=';

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return t;
}
constexpr auto kTable = make_table();

std::string invalid_symbol(std::size_t offset, unsigned char byte) {
  return fmt::format("Invalid symbol {}, offset {}.", byte, offset);
}

}  // namespace

std::variant<std::uint64_t, std::string> base64_decoded_length(std::string_view text) {
  const std::size_t size = text.size();
  const std::size_t rem = size % 4;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // A lone trailing stray byte is named before anything else.
  if (rem == 1) {
    unsigned char last = byte(size - 1);
    if (last != kPad && kTable[last] == kInvalid) return invalid_symbol(size - 1, last);
  }
  // Every quad but the last one (which may hold padding) must be plain symbols.
  const std::size_t body = rem == 0 ? (size >= 4 ? size - 4 : 0) : size - rem;
  for (std::size_t i = 0; i < body; ++i) {
    if (kTable[byte(i)] == kInvalid) return invalid_symbol(i, byte(i));
  }
  std::uint64_t decoded = static_cast<std::uint64_t>(body) / 4 * 3;

  std::size_t morsels = 0;
  std::size_t padding = 0;
  std::size_t first_padding = 0;
  std::array<std::uint8_t, 4> values{};
  unsigned char last_symbol = 0;
  for (std::size_t k = 0; body + k < size; ++k) {
    unsigned char b = byte(body + k);
    if (b == kPad) {
      // Padding in the first two places of the tail is refused, since a quad needs at least two
      // symbols to carry one byte.
      if (k < 2) return invalid_symbol(body + k, b);
      if (padding == 0) first_padding = k;
      ++padding;
      continue;
    }
    // A symbol after padding is reported at the offset of the first pad, not at its own.
    if (padding > 0) return invalid_symbol(body + first_padding, kPad);
    if (kTable[b] == kInvalid) return invalid_symbol(body + k, b);
    if (morsels == values.size()) return invalid_symbol(body + k, b);
    last_symbol = b;
    values[morsels++] = kTable[b];
  }
  // Empty text passes with length 0; any other tail needs at least two symbols.
  if (size != 0 && morsels < 2) {
    return fmt::format("Invalid input length: {}", body + morsels);
  }
  // Padding is required: an unpadded tail of two symbols gives (0 + 2) % 4 and fails here.
  if ((padding + morsels) % 4 != 0) return std::string("Invalid padding");
  const std::size_t tail_bytes = morsels * 6 / 8;
  std::uint32_t bits = (std::uint32_t{values[0]} << 26) | (std::uint32_t{values[1]} << 20) |
                       (std::uint32_t{values[2]} << 14) | (std::uint32_t{values[3]} << 8);
  // The mask covers the bits past the decoded bytes; for two symbols and two pads, 12 bits hold
  // one byte, so the low 4 bits of the second symbol must be zero.
  const std::uint32_t mask = tail_bytes >= 4 ? 0 : ~std::uint32_t{0} >> (tail_bytes * 8);
  if ((bits & mask) != 0) {
    return fmt::format("Invalid last symbol {}, offset {}.", last_symbol, body + morsels - 1);
  }
  return decoded + tail_bytes;
}

}  // namespace jorvanteli::automation::detail
