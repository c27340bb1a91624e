/*
 * Builds every byte string a server may echo a secret as: the secret itself, percent-encoded with
 * and without "+" for a space, and JSON-escaped under each combination of the escaping choices
 * writers differ in, each in upper- and lower-case hex. escapes_that_apply first narrows those
 * choices to the ones that change some byte of this secret, so choices that would give identical
 * text are never enumerated. add_form drops whatever duplicates remain and keeps first-seen order,
 * so the raw secret stays first. percent_encoded and json_escaped share nothing but the hex
 * alphabet they are handed.
 */
#include "secret_forms.hpp"

#include <algorithm>
#include <utility>

#include "jorvanteli/json/utf8.hpp"

namespace jorvanteli::api::detail {
namespace {

constexpr std::string_view kUpperHex = "0123456789ABCDEF";
constexpr std::string_view kLowerHex = "0123456789abcdef";

void add_form(std::vector<std::string>& forms, std::string form) {
  // A linear search is enough to keep the forms unique, since there are at most 37 candidates: the
  // secret, four percent forms and sixteen escape subsets per hex case.
  if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(std::move(form));
}

std::string percent_encoded(std::string_view secret, std::string_view hex, bool space_as_plus) {
  std::string out;
  // Three bytes per input byte is the worst case, when every byte becomes %XX.
  out.reserve(secret.size() * 3);
  for (unsigned char c : secret) {
    if (plain_byte(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ' && space_as_plus) {
      out += '+';
    } else {
      out += '%';
      // High nibble first, then low: byte 0x2F becomes "%2F" with kUpperHex and "%2f" with
      // kLowerHex.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// What JSON writers differ in escaping, beyond `"`, `\` and control characters.
enum Escape : unsigned {
  kControlsAsU = 1,  // \u0008 rather than \b, and so on
  kSlash = 2,        // "\/"
  kHtml = 4,         // < > & as \u escapes
  kNonAscii = 8,     // \u escapes, surrogate pairs above U+FFFF
};

const char* short_escape(unsigned char c) {
  switch (c) {
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return nullptr;
  }
}

void u_escape(std::string& out, char32_t unit, std::string_view hex) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 15];
}

std::string json_escaped(std::string_view secret, unsigned escapes, std::string_view hex) {
  std::string out;
  out.reserve(secret.size() + 8);
  for (std::size_t i = 0; i < secret.size();) {
    const auto c = static_cast<unsigned char>(secret[i]);
    if (c >= 0x80) {
      const std::size_t length = json::utf8_length(secret, i);
      // A byte that starts no valid UTF-8 sequence is copied alone; a valid non-ASCII character is
      // copied whole when kNonAscii is off.
      if (length == 0 || (escapes & kNonAscii) == 0) {  // a byte that is no UTF-8 stays as it is
        const std::size_t n = std::max<std::size_t>(length, 1);
        out.append(secret.substr(i, n));
        i += n;
        continue;
      }
      char32_t point = json::utf8_decode(secret, i, length);
      if (point > 0xFFFF) {
        // Worked example: U+1F600 minus 0x10000 is 0xF600, which gives the high unit 0xD800 + 0x3D
        // = 0xD83D and the low unit 0xDC00 + 0x200 = 0xDE00.
        point -= 0x10000;
        u_escape(out, 0xD800 + (point >> 10), hex);
        u_escape(out, 0xDC00 + (point & 0x3FF), hex);
      } else {
        u_escape(out, point, hex);
      }
      i += length;
      continue;
    }
    ++i;
    if (c == '"' || c == '\\' || (c == '/' && (escapes & kSlash) != 0)) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      const char* brief = short_escape(c);
      if (brief != nullptr && (escapes & kControlsAsU) == 0) {
        out += brief;
      } else {
        u_escape(out, c, hex);
      }
    } else if ((c == '<' || c == '>' || c == '&') && (escapes & kHtml) != 0) {
      u_escape(out, c, hex);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The choices of Escape that change something in `secret`.
unsigned escapes_that_apply(std::string_view secret) {
  unsigned apply = 0;
  for (unsigned char c : secret) {
    if (short_escape(c) != nullptr) apply |= kControlsAsU;
    if (c == '/') apply |= kSlash;
    if (c == '<' || c == '>' || c == '&') apply |= kHtml;
    if (c >= 0x80) apply |= kNonAscii;
  }
  return apply;
}

}  // namespace

bool plain_byte(unsigned char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string_view longest_plain_run(std::string_view secret) noexcept {
  std::string_view longest;
  for (std::size_t i = 0; i < secret.size();) {
    std::size_t end = i;
    while (end < secret.size() && plain_byte(static_cast<unsigned char>(secret[end]))) ++end;
    // The strict comparison keeps the earlier of two equally long runs, and i = end + 1 steps past
    // the byte that stopped the run.
    if (end - i > longest.size()) longest = secret.substr(i, end - i);
    i = end + 1;
  }
  return longest;
}

std::vector<std::string> secret_forms(std::string_view secret) {
  std::vector<std::string> forms{std::string(secret)};
  const unsigned apply = escapes_that_apply(secret);
  for (std::string_view hex : {kUpperHex, kLowerHex}) {
    add_form(forms, percent_encoded(secret, hex, false));
    add_form(forms, percent_encoded(secret, hex, true));
    // (escapes - 1) & apply visits every subset of apply in descending order, ending after 0 has
    // been emitted; with apply = 0b101 it yields 5, 4, 1 and 0.
    for (unsigned escapes = apply;; escapes = (escapes - 1) & apply) {  // each subset of `apply`
      add_form(forms, json_escaped(secret, escapes, hex));
      if (escapes == 0) break;
    }
  }
  return forms;
}

}  // namespace jorvanteli::api::detail
