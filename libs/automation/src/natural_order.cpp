/*
 * Turns UTF-8 text into UTF-16 code units and orders such texts naturally, so that digit runs
 * compare by numeric value and other units compare by code. Decoding replaces each broken sequence
 * with U+FFFD and splits characters above U+FFFF into surrogate pairs. utf16_units and
 * utf16_length share that decoding, and natural_cmp decodes both sides before calling
 * natural_cmp_units. natural_key encodes the same ordering into a byte string, so that texts can
 * be sorted by plain byte comparison.
 */
#include "jorvanteli/automation/natural_order.hpp"

#include <algorithm>
#include <cstdint>

#include "jorvanteli/json/utf8.hpp"

namespace jorvanteli::automation {

namespace {

bool is_digit(char16_t u) { return u >= u'0' && u <= u'9'; }

// Calls `unit` with each UTF-16 code unit of the text.
template <typename F>
void for_each_unit(std::string_view s, F&& unit) {
  std::size_t i = 0;
  while (i < s.size()) {
    const json::Utf8Sequence q = json::utf8_sequence(s, i);
    char32_t cp = 0xFFFD;
    // A sequence with no valid bytes still moves on by one byte so the loop ends; a broken
    // sequence yields a single U+FFFD for its valid prefix.
    std::size_t step = q.valid == 0 ? 1 : q.valid;
    if (q.whole()) cp = json::utf8_decode(s, i, q.length);
    i += step;
    // Characters above U+FFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
    // 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      unit(static_cast<char16_t>(0xD800 + (cp >> 10)));
      unit(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      unit(static_cast<char16_t>(cp));
    }
  }
}

}  // namespace

std::u16string utf16_units(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for_each_unit(text, [&](char16_t u) { out.push_back(u); });
  return out;
}

std::size_t utf16_length(std::string_view text) {
  std::size_t n = 0;
  for_each_unit(text, [&](char16_t) { ++n; });
  return n;
}

// Walks both texts in step and skips leading zeros in each digit run. A shorter run is the smaller
// number, and runs of equal length compare digit by digit, so "tap_9" comes before "tap_10"
// because its run has 1 digit against 2.
std::strong_ordering natural_cmp_units(std::u16string_view a, std::u16string_view b) {
  const std::size_t la = a.size(), lb = b.size();
  std::size_t i = 0, j = 0;
  while (i < la && j < lb) {
    const char16_t x = a[i], y = b[j];
    // When either unit is not a digit, the raw code units decide, so a digit against a letter
    // compares its own code unit with the letter's.
    if (!is_digit(x) || !is_digit(y)) {
      if (x != y) return x < y ? std::strong_ordering::less : std::strong_ordering::greater;
      ++i, ++j;
      continue;
    }
    while (i < la && a[i] == u'0') ++i;
    while (j < lb && b[j] == u'0') ++j;
    std::size_t ea = i, eb = j;
    while (ea < la && is_digit(a[ea])) ++ea;
    while (eb < lb && is_digit(b[eb])) ++eb;
    if (ea - i != eb - j) return ea - i < eb - j ? std::strong_ordering::less : std::strong_ordering::greater;
    for (std::size_t k = 0; k < ea - i; ++k) {
      if (a[i + k] != b[j + k])
        return a[i + k] < b[j + k] ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    i = ea, j = eb;
  }
  // At most one side still has units here, and the side with units left is the greater one.
  const std::size_t ra = la - i, rb = lb - j;
  if (ra != rb) return ra < rb ? std::strong_ordering::less : std::strong_ordering::greater;
  // Equal by value: the units themselves decide (tap_01 before tap_1).
  return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
}

NaturalKey natural_key(std::string_view text) {
  NaturalKey key;
  key.units = utf16_units(text);
  const std::u16string& u = key.units;
  std::string& p = key.primary;
  // Each unit takes two bytes, and each digit run adds a six-byte header for its marker and
  // length.
  p.reserve(2 * u.size() + 8);
  const auto put = [&](std::uint32_t v) {
    p.push_back(static_cast<char>(v >> 8));
    p.push_back(static_cast<char>(v & 0xFF));
  };
  std::size_t i = 0;
  while (i < u.size()) {
    if (!is_digit(u[i])) {
      put(u[i++]);
      continue;
    }
    // Against any other unit every digit compares alike: one digit stands
    // for the run, then its length and its digits decide between runs.
    while (i < u.size() && u[i] == u'0') ++i;
    std::size_t end = i;
    while (end < u.size() && is_digit(u[end])) ++end;
    const auto length = static_cast<std::uint32_t>(end - i);
    put(u'0');
    // The run length goes out as two 16-bit halves, high half first, so a longer run sorts after a
    // shorter one; "0012" gives marker, 0, 2, then the units of '1' and '2'.
    put(length >> 16);
    put(length & 0xFFFF);
    for (; i < end; ++i) put(u[i]);
  }
  return key;
}

std::strong_ordering natural_cmp(std::string_view a, std::string_view b) {
  return natural_cmp_units(utf16_units(a), utf16_units(b));
}

}  // namespace jorvanteli::automation
