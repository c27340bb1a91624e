/*
 * Validates UTF-8 and repairs broken text: is_valid_utf8 skips ASCII eight bytes at a time and
 * checks each multi-byte sequence with utf8_length, while utf8_lossy copies whole sequences and
 * replaces each broken one with U+FFFD.
 */
#include "jorvanteli/json/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace jorvanteli::json {

bool is_valid_utf8(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size()) {
    // ASCII runs are the common case: eight bytes at a time.
    while (s.size() - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      // Each byte's high bit is tested; any non-ASCII byte ends the fast path.
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i == s.size()) break;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8_length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  // Only a first guess, since each replacement is three bytes.
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const Utf8Sequence q = utf8_sequence(s, i);
    if (q.whole()) {
      out.append(s.substr(i, q.length));
      i += q.length;
    } else {
      out += "\xEF\xBF\xBD";
      // The broken sequence's valid bytes become one replacement character, and at least one byte
      // is always consumed so the loop advances.
      i += q.valid == 0 ? 1 : q.valid;
    }
  }
  return out;
}

}  // namespace jorvanteli::json
