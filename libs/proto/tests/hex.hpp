/*
 * Test helpers that convert between spaced hex text and bytes, so byte tables can be written
 * readably and compared as strings.
 */
#pragma once
// Hex helpers for byte tables: "01 0a ff" <-> bytes.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "jorvanteli/proto/bytes.hpp"

namespace jorvanteli::proto::testing {

inline std::vector<std::uint8_t> unhex(std::string_view text) {
  std::vector<std::uint8_t> out;
  // high holds the pending high nibble, or -1 when none is pending. Spaces are skipped without
  // resetting it, so a digit pair may be split by a space.
  int high = -1;
  for (const char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else if (c == ' ') continue;
    else throw std::invalid_argument("bad hex");
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  // A leftover high nibble means an odd digit count, which throws just like a bad character.
  if (high >= 0) throw std::invalid_argument("odd hex");
  return out;
}

inline Bytes hex_bytes(std::string_view text) { return Bytes::adopt(unhex(text)); }

// Output is lowercase with one space between bytes and empty for no bytes. Tests pass expected
// tables through unhex and then hex, so any grouping in a table compares equal.
inline std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace jorvanteli::proto::testing
