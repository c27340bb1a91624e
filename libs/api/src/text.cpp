/*
 * Trims Unicode white space from both ends of UTF-8 text, recognizing one white-space character at
 * a time: ASCII tab to carriage return and space, the two-byte forms that start with 0xC2, and a
 * fixed set of three-byte code points.
 */
#include "text.hpp"

namespace jorvanteli::api::detail {
namespace {

// Length of the white-space character at the start of `s`, or 0.
std::size_t space_prefix(std::string_view s) {
  if (s.empty()) return 0;
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  if (s.size() >= 2 && c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  // A three-byte lead is 1110xxxx and each continuation byte is 10xxxxxx; the code point is
  // rebuilt from 4, 6 and 6 payload bits.
  if (s.size() >= 3 && (c & 0xF0) == 0xE0 && (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80) {
    unsigned cp = ((c & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    if (cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
        cp == 0x205F || cp == 0x3000) {
      return 3;
    }
  }
  return 0;
}

}  // namespace

std::string_view unicode_trim(std::string_view s) {
  while (std::size_t n = space_prefix(s)) s.remove_prefix(n);
  for (bool again = true; again;) {
    again = false;
    // Each suffix of 1, 2 or 3 bytes must be exactly one white-space character; a lone trailing
    // 0xA0 fails the 1-byte test and goes only with its 0xC2. After any removal the probing
    // restarts.
    for (std::size_t n : {1u, 2u, 3u}) {
      if (s.size() >= n && space_prefix(s.substr(s.size() - n)) == n) {
        s.remove_suffix(n);
        again = true;
        break;
      }
    }
  }
  return s;
}

}  // namespace jorvanteli::api::detail
