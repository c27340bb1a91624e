#include "jorvanteli/platform/control_escape.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <iterator>

namespace jorvanteli::platform {

namespace {

// Tab stays as it is, and DEL (0x7f) counts as a control.
bool is_single_control(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

struct Escaped {
  char32_t code = 0;
  std::size_t length = 0;  // bytes of its UTF-8 form; 0: nothing to escape here
};

// A C1 control or a mark that reorders bidirectional text (LRM, RLM, ALM, the
// embeddings, overrides and isolates), whose UTF-8 form starts at `i`.
Escaped multibyte_control_at(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const std::size_t left = s.size() - i;
  const unsigned char lead = byte(i);
  // U+0080 to U+009F encode as C2 80 to C2 9F, so the second byte is the code point itself: C2 85
  // gives U+0085.
  if (lead == 0xC2 && left >= 2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) return {byte(i + 1), 2};
  if (lead == 0xD8 && left >= 2 && byte(i + 1) == 0x9C) return {U'\u061C', 2};
  if (lead != 0xE2 || left < 3) return {};
  const unsigned char b1 = byte(i + 1);
  const unsigned char b2 = byte(i + 2);
  // The last byte carries the low six bits: E2 80 8E gives 0x2000 + 0x0E = U+200E, and E2 81 A6
  // gives 0x2040 + 0x26 = U+2066.
  if (b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F || (b2 >= 0xAA && b2 <= 0xAE)))
    return {static_cast<char32_t>(0x2000 + (b2 & 0x3F)), 3};
  if (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) return {static_cast<char32_t>(0x2040 + (b2 & 0x3F)), 3};
  return {};
}

}  // namespace

bool has_controls(std::string_view s) noexcept {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (is_single_control(c)) return true;
    // Only a byte of 0xC2 or above can start one; continuation bytes fail this test.
    if (c >= 0xC2 && multibyte_control_at(s, i).length != 0) return true;
  }
  return false;
}

void append_escaped_controls(std::string& out, std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (is_single_control(c)) {
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", c);
    } else if (const Escaped e = c >= 0xC2 ? multibyte_control_at(s, i) : Escaped{}; e.length != 0) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(e.code));
      // Steps over the rest of the sequence; the loop's ++i then moves past its last byte.
      i += e.length - 1;
    } else {
      out += static_cast<char>(c);
    }
  }
}

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped_controls(out, text);
  return out;
}

}  // namespace jorvanteli::platform
