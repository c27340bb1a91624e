/*
 * Checks UTF-8 strictly: utf8_char_length validates one character from its lead byte and the
 * narrowed range of its second byte, and is_valid_utf8 walks a string character by character with
 * it.
 */
#include "utf8.hpp"

#include <cstdint>

namespace jorvanteli::proto::detail {

std::size_t utf8_char_length(std::string_view s) noexcept {
  if (s.empty()) return 0;
  const auto b0 = static_cast<std::uint8_t>(s[0]);
  if (b0 < 0x80) return 1;
  std::size_t len;
  std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // C0 and C1 could only start overlong two-byte forms, so the two-byte range begins at C2.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  const auto b1 = static_cast<std::uint8_t>(s[1]);
  if (b1 < lo || b1 > hi) return 0;
  // Only the second byte has a narrowed range; later bytes just need the 10xxxxxx form.
  for (std::size_t i = 2; i < len; ++i) {
    if ((static_cast<std::uint8_t>(s[i]) & 0xC0) != 0x80) return 0;
  }
  return len;
}

bool is_valid_utf8(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size()) {
    // ASCII runs are the common case.
    if (static_cast<std::uint8_t>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8_char_length(s.substr(i));
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace jorvanteli::proto::detail
