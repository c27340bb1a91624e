#pragma once
// Strict UTF-8: what is well formed and where a sequence breaks. Overlong
// forms, surrogates and code points above U+10FFFF are not well formed.
#include <cstddef>
#include <string>
#include <string_view>

namespace jorvanteli::json {

// The UTF-8 sequence at a position. `length` is the number of bytes its lead
// byte announces (1 to 4; 0 when that byte cannot lead one); `valid` is how
// many of them, from the lead byte on, are present and well formed. The
// sequence is whole when both are equal and not 0; otherwise `valid` bytes
// (at least one) are the part to drop or replace, and the text breaks at
// position + `valid`, or ends there.
struct Utf8Sequence {
  std::size_t length;
  std::size_t valid;

  constexpr bool whole() const noexcept { return length != 0 && valid == length; }
};

// The sequence at s[i]; i < s.size().
constexpr Utf8Sequence utf8_sequence(std::string_view s, std::size_t i) noexcept {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return {1, 1};
  std::size_t length;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the byte after the lead byte
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return {0, 0};
  }
  std::size_t k = 1;
  for (; k < length && i + k < s.size(); ++k) {
    const auto d = static_cast<unsigned char>(s[i + k]);
    if (d < lo || d > hi) break;
    lo = 0x80, hi = 0xBF;
  }
  return {length, k};
}

// The length of the well-formed sequence at s[i] (1 to 4), or 0 when none
// starts there; i < s.size().
constexpr std::size_t utf8_length(std::string_view s, std::size_t i) noexcept {
  const Utf8Sequence q = utf8_sequence(s, i);
  return q.valid == q.length ? q.length : 0;
}

// The code point of the well-formed sequence of `length` bytes at s[i].
constexpr char32_t utf8_decode(std::string_view s, std::size_t i, std::size_t length) noexcept {
  const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
  switch (length) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

// True when all of `s` is well-formed UTF-8.
bool is_valid_utf8(std::string_view s) noexcept;

// `s` with each broken sequence (its well-formed start, or one stray byte)
// replaced by one U+FFFD, for showing bytes of unknown origin as text.
std::string utf8_lossy(std::string_view s);

}  // namespace jorvanteli::json
