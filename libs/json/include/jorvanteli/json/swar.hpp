#pragma once
// Tests on eight bytes at once, for the loops that scan JSON text.
#include <cstdint>

namespace jorvanteli::json {

// Whether any byte of `w` is below `n` (n at most 0x80).
constexpr bool has_byte_below(std::uint64_t w, unsigned n) {
  return ((w - 0x0101010101010101ULL * n) & ~w & 0x8080808080808080ULL) != 0;
}
// Whether any byte of `w` equals `b`.
constexpr bool has_byte(std::uint64_t w, unsigned char b) {
  return has_byte_below(w ^ (0x0101010101010101ULL * b), 1);
}
// Whether any byte of `w` is one a JSON string cannot hold as it is: a
// control character, a quote, a backslash, or a byte of a multi-byte
// sequence (which is checked on its own).
constexpr bool has_special_byte(std::uint64_t w) {
  return (w & 0x8080808080808080ULL) != 0 || has_byte_below(w, 0x20) || has_byte(w, '"') || has_byte(w, '\\');
}

}  // namespace jorvanteli::json
