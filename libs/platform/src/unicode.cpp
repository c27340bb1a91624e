#include "jorvanteli/platform/unicode.hpp"

#include <utf8proc.h>

#include <array>
#include <cstdint>
#include <vector>

namespace jorvanteli::platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the scalar value at s[i] and advances i (one byte for a byte that
// does not start valid UTF-8).
char32_t next_cp(std::string_view s, std::size_t& i) noexcept {
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                            static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  // utf8proc_iterate answers a negative error for a malformed or truncated sequence. Skipping a
  // single byte lets the next call start again at the following byte. Callers must keep i below
  // s.size().
  if (n <= 0) {
    ++i;
    return kReplacement;
  }
  i += static_cast<std::size_t>(n);
  return static_cast<char32_t>(cp);
}

std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  // Each scalar takes at least one byte, so s.size() bounds the count.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(next_cp(s, i));
  return out;
}

void append(std::string& out, char32_t cp) {
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

utf8proc_category_t category(char32_t cp) noexcept {
  return utf8proc_category(static_cast<utf8proc_int32_t>(cp));
}

// True for letters in the three cased categories, plus anything else that utf8proc reports as
// lower or upper case. It is used only by the final-sigma test.
bool is_cased(char32_t cp) noexcept {
  switch (category(cp)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT: return true;
    default: break;
  }
  auto c = static_cast<utf8proc_int32_t>(cp);
  return utf8proc_islower(c) || utf8proc_isupper(c);
}

// Marks, format characters, modifier letters and modifier symbols are case-ignorable, as are the
// punctuation code points listed below. A Σ with one of them beside it is judged by the letter
// beyond it.
bool is_case_ignorable(char32_t cp) noexcept {
  switch (category(cp)) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_SK: return true;
    default: break;
  }
  switch (cp) {
    case 0x27: case 0x2E: case 0x3A: case 0xB7: case 0x387: case 0x5F4: case 0x2018:
    case 0x2019: case 0x2024: case 0x2027: case 0xFE13: case 0xFE52: case 0xFE55:
    case 0xFF07: case 0xFF0E: case 0xFF1A:
      return true;
    default: return false;
  }
}

// Upper-case mappings to more than one character (the unconditional
// entries of the Unicode special casing data), which the per-character
// mapping cannot express.
struct Expansion {
  char32_t from;
  std::array<char32_t, 3> to;
};

constexpr Expansion kUpperExpansions[] = {
    {0x00DF, {0x0053, 0x0053}},         {0x0149, {0x02BC, 0x004E}},         {0x01F0, {0x004A, 0x030C}},
    {0x0390, {0x0399, 0x0308, 0x0301}}, {0x03B0, {0x03A5, 0x0308, 0x0301}}, {0x0587, {0x0535, 0x0552}},
    {0x1E96, {0x0048, 0x0331}},         {0x1E97, {0x0054, 0x0308}},         {0x1E98, {0x0057, 0x030A}},
    {0x1E99, {0x0059, 0x030A}},         {0x1E9A, {0x0041, 0x02BE}},         {0x1F50, {0x03A5, 0x0313}},
    {0x1F52, {0x03A5, 0x0313, 0x0300}}, {0x1F54, {0x03A5, 0x0313, 0x0301}}, {0x1F56, {0x03A5, 0x0313, 0x0342}},
    {0x1FB2, {0x1FBA, 0x0399}},         {0x1FB3, {0x0391, 0x0399}},         {0x1FB4, {0x0386, 0x0399}},
    {0x1FB6, {0x0391, 0x0342}},         {0x1FB7, {0x0391, 0x0342, 0x0399}}, {0x1FBC, {0x0391, 0x0399}},
    {0x1FC2, {0x1FCA, 0x0399}},         {0x1FC3, {0x0397, 0x0399}},         {0x1FC4, {0x0389, 0x0399}},
    {0x1FC6, {0x0397, 0x0342}},         {0x1FC7, {0x0397, 0x0342, 0x0399}}, {0x1FCC, {0x0397, 0x0399}},
    {0x1FD2, {0x0399, 0x0308, 0x0300}}, {0x1FD3, {0x0399, 0x0308, 0x0301}}, {0x1FD6, {0x0399, 0x0342}},
    {0x1FD7, {0x0399, 0x0308, 0x0342}}, {0x1FE2, {0x03A5, 0x0308, 0x0300}}, {0x1FE3, {0x03A5, 0x0308, 0x0301}},
    {0x1FE4, {0x03A1, 0x0313}},         {0x1FE6, {0x03A5, 0x0342}},         {0x1FE7, {0x03A5, 0x0308, 0x0342}},
    {0x1FF2, {0x1FFA, 0x0399}},         {0x1FF3, {0x03A9, 0x0399}},         {0x1FF4, {0x038F, 0x0399}},
    {0x1FF6, {0x03A9, 0x0342}},         {0x1FF7, {0x03A9, 0x0342, 0x0399}}, {0x1FFC, {0x03A9, 0x0399}},
    {0xFB00, {0x0046, 0x0046}},         {0xFB01, {0x0046, 0x0049}},         {0xFB02, {0x0046, 0x004C}},
    {0xFB03, {0x0046, 0x0046, 0x0049}}, {0xFB04, {0x0046, 0x0046, 0x004C}}, {0xFB05, {0x0053, 0x0054}},
    {0xFB06, {0x0053, 0x0054}},         {0xFB13, {0x0544, 0x0546}},         {0xFB14, {0x0544, 0x0535}},
    {0xFB15, {0x0544, 0x053B}},         {0xFB16, {0x054E, 0x0546}},         {0xFB17, {0x0544, 0x053D}},
};

bool upper_expansion(std::string& out, char32_t cp) {
  // Greek letters with ypogegrammeni: the capital with the iota as a
  // separate capital iota.
  if (cp >= 0x1F80 && cp <= 0x1FAF) {
    constexpr char32_t kBases[] = {0x1F08, 0x1F28, 0x1F68};
    // (cp - 0x1F80) / 16 picks one of three bases and cp & 7 the offset from it. So 0x1F85 gives
    // 0x1F08 + 5 = 0x1F0D, and 0x1F8D gives the same, each followed by 0x0399.
    char32_t base = kBases[(cp - 0x1F80) / 16] + (cp & 0x7);
    append(out, base);
    append(out, 0x0399);
    return true;
  }
  // This is a linear search of the table. Unused slots in `to` are zero and skipped, so a
  // two-element entry appends exactly two characters.
  for (const auto& e : kUpperExpansions) {
    if (e.from == cp) {
      for (char32_t c : e.to) {
        if (c) append(out, c);
      }
      return true;
    }
  }
  return false;
}

}  // namespace

// Only the listed code points and U+2000 to U+200A are white space; any other value, out-of-range
// ones included, is not.
bool is_white_space(char32_t cp) noexcept {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default: return cp >= 0x2000 && cp <= 0x200A;
  }
}

// Steps back at most three continuation bytes to a candidate start and decodes forward from there.
// It trims only when that decode ends exactly at `end` on white space. An invalid or truncated
// last sequence makes the decode end elsewhere, so trimming stops rather than cutting into it.
std::string_view trim_end_white_space(std::string_view s) noexcept {
  std::size_t end = s.size();
  while (end > 0) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t i = start;
    char32_t cp = next_cp(s, i);
    if (i != end || !is_white_space(cp)) break;
    end = start;
  }
  return s.substr(0, end);
}

// Leading white space is skipped one character at a time, and the rest goes to
// trim_end_white_space. A string of nothing but white space therefore becomes empty.
std::string_view trim_white_space(std::string_view s) noexcept {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t i = begin;
    if (!is_white_space(next_cp(s, i))) break;
    begin = i;
  }
  return trim_end_white_space(s.substr(begin));
}

std::string to_lower(std::string_view s) {
  // The whole text is decoded first because final sigma looks at characters on both sides. Invalid
  // bytes come out as U+FFFD.
  const std::vector<char32_t> cps = decode(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t cp = cps[i];
    // Mapped by hand to two characters, which the one-to-one mapping below cannot produce.
    if (cp == 0x130) {  // İ
      out += "i\xCC\x87";
      continue;
    }
    if (cp == 0x3A3) {
      // Σ at the end of a word becomes ς: a cased letter before it, none after it.
      bool before = false;
      // Each direction skips case-ignorable characters and decides by the first other one. In
      // "ΟΔΟΣ." the last Σ has Ο before it and only the ignorable period after it, so it becomes
      // ς. A Σ between two letters stays σ.
      for (std::size_t j = i; j-- > 0;) {
        if (is_case_ignorable(cps[j])) continue;
        before = is_cased(cps[j]);
        break;
      }
      bool after = false;
      for (std::size_t j = i + 1; j < cps.size(); ++j) {
        if (is_case_ignorable(cps[j])) continue;
        after = is_cased(cps[j]);
        break;
      }
      append(out, before && !after ? 0x3C2 : 0x3C3);
      continue;
    }
    append(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
  }
  return out;
}

std::string to_upper(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const char32_t cp = next_cp(s, i);
    // ASCII is upper-cased by arithmetic: 'a' (0x61) minus 32 is 'A' (0x41). Every other ASCII
    // byte is copied as it is.
    if (cp < 0x80) {
      out += static_cast<char>(cp >= 'a' && cp <= 'z' ? cp - 32 : cp);
      continue;
    }
    // Expansions are tried before the one-to-one mapping, so for example 0x00DF becomes two 0x0053
    // instead of going through utf8proc_toupper.
    if (upper_expansion(out, cp)) continue;
    append(out, static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp))));
  }
  return out;
}

// Counts scalar values, not bytes. ASCII steps one byte and other lead bytes go through next_cp,
// so "é" (two bytes) counts 1, and a stray continuation byte also counts 1 on its own.
std::size_t char_count(std::string_view s) noexcept {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
    } else {
      next_cp(s, i);
    }
    ++n;
  }
  return n;
}

bool is_printable(char32_t cp) noexcept {
  // Space is the only separator taken as printable. Controls, format, surrogate, private-use,
  // unassigned and the other separators are not.
  if (cp == 0x20) return true;
  switch (category(cp)) {
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP: return false;
    default: return true;
  }
}

bool is_combining_mark(char32_t cp) noexcept {
  switch (category(cp)) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME: return true;
    default: return false;
  }
}

std::string quoted(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  // This is only a lower bound, since escapes make the result longer.
  out.reserve(s.size() + 2);
  for (std::size_t i = 0; i < s.size();) {
    const char32_t cp = next_cp(s, i);
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (cp >= 0x20 && cp < 0x7F) {
      out += static_cast<char>(cp);
    } else if (!is_printable(cp) || is_combining_mark(cp)) {
      out += "\\u{";
      bool digits = false;
      for (int shift = 20; shift >= 0; shift -= 4) {
        unsigned d = (cp >> shift) & 0xF;
        if (d || digits || shift == 0) {
          out += kHex[d];
          digits = true;
        }
      }
      out += '}';
    } else {
      // Other printable characters are copied as UTF-8, including U+FFFD from invalid bytes.
      append(out, cp);
    }
  }
  out += '"';
  return out;
}

}  // namespace jorvanteli::platform
