/*
 * Lists, for each character of a secret, the byte-class sequences a server may write it as. These
 * are stored flat in spellings_, with ends_ marking where each character's list stops. The
 * constructor splits the secret into UTF-8 characters, treating an invalid byte as its own unit,
 * and hands each one to add_spellings. unit(i) slices the flat vector back apart, and reversed()
 * builds the mirrored table for reading a text backwards.
 */
#include "secret_spellings.hpp"

#include <algorithm>

#include "jorvanteli/json/utf8.hpp"

namespace jorvanteli::api::detail {
namespace {

ByteClass byte(unsigned char c) { return {c, c}; }

ByteClass hex_digit(unsigned value) {
  // One class holds both cases of the digit, so a single spelling matches "%2f" and "%2F" alike;
  // masking with 15 lets callers pass a whole byte or unit.
  return {static_cast<unsigned char>("0123456789ABCDEF"[value & 15]),
          static_cast<unsigned char>("0123456789abcdef"[value & 15])};
}

void add_percent(Spelling& s, unsigned char c) {
  s.push_back(byte('%'));
  s.push_back(hex_digit(c >> 4));
  s.push_back(hex_digit(c));
}

void add_u_escape(Spelling& s, char32_t unit) {
  s.push_back(byte('\\'));
  s.push_back(byte('u'));
  for (int shift = 12; shift >= 0; shift -= 4) s.push_back(hex_digit(static_cast<unsigned>(unit >> shift)));
}

// The letter of a two-character JSON escape of `c`, or 0.
char short_escape(char32_t c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    default: return 0;
  }
}

void add_spellings(std::vector<Spelling>& out, std::string_view bytes, bool is_character) {
  // Each bit of encoded chooses one byte to percent-encode: a three-byte character gives 8
  // spellings, from all raw (0) to all %XX (7).
  for (unsigned encoded = 0; encoded < (1u << bytes.size()); ++encoded) {  // which bytes are percent-encoded
    Spelling s;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      if ((encoded >> i) & 1u) {
        add_percent(s, c);
      } else {
        // An unencoded space may come back as " " or as "+", so its class accepts both.
        s.push_back(c == ' ' ? ByteClass{' ', '+'} : byte(c));
      }
    }
    out.push_back(s);
  }
  // A byte that is no UTF-8 decodes to no code point, so it gets only the raw and percent forms.
  if (!is_character) return;
  const char32_t point = json::utf8_decode(bytes, 0, bytes.size());
  if (const char letter = short_escape(point); letter != 0) {
    Spelling s;
    s.push_back(byte('\\'));
    s.push_back(byte(static_cast<unsigned char>(letter)));
    out.push_back(s);
  }
  Spelling u;
  if (point > 0xFFFF) {
    add_u_escape(u, 0xD800 + ((point - 0x10000) >> 10));
    add_u_escape(u, 0xDC00 + ((point - 0x10000) & 0x3FF));
  } else {
    add_u_escape(u, point);
  }
  out.push_back(u);
}

}  // namespace

void Spelling::reverse() noexcept { std::reverse(classes_.begin(), classes_.begin() + size_); }

SecretSpellings::SecretSpellings(std::string_view secret) {
  spellings_.reserve(secret.size() * 4);
  for (std::size_t i = 0; i < secret.size();) {
    const std::size_t length = json::utf8_length(secret, i);
    // A length of 0 marks an invalid byte, which is consumed as a one-byte unit so the loop always
    // advances.
    const std::size_t n = length == 0 ? 1 : length;
    add_spellings(spellings_, secret.substr(i, n), length != 0);
    ends_.push_back(spellings_.size());
    i += n;
  }
}

std::span<const Spelling> SecretSpellings::unit(std::size_t i) const noexcept {
  const std::size_t first = i == 0 ? 0 : ends_[i - 1];
  return {spellings_.data() + first, ends_[i] - first};
}

SecretSpellings SecretSpellings::reversed() const {
  SecretSpellings out;
  out.spellings_.reserve(spellings_.size());
  // u-- > 0 visits units from last to 0 and stops before the unsigned counter wraps.
  for (std::size_t u = units(); u-- > 0;) {
    for (Spelling s : unit(u)) {
      s.reverse();
      out.spellings_.push_back(s);
    }
    out.ends_.push_back(out.spellings_.size());
  }
  return out;
}

}  // namespace jorvanteli::api::detail
