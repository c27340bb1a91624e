/*
 * Turns Value into JSON text. write_value_compact recurses over the value with no whitespace.
 * Writer is a streaming builder whose open_ stack holds one flag per open container, telling
 * whether it already has a member; that flag drives comma placement and, in Pretty style, a
 * newline plus two spaces per level. Strings go through write_string, which copies plain ASCII as
 * it is and escapes anything else. Doubles go through format_double, which reshapes the shortest
 * round-trip digits and writes non-finite numbers as null. The size functions run the same
 * formatting and return only the length.
 */
#include "jorvanteli/json/writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "jorvanteli/json/kept_text.hpp"
#include "jorvanteli/json/swar.hpp"
#include "jorvanteli/json/utf8.hpp"

namespace jorvanteli::json {

namespace {

void write_value_compact(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::Null: out += "null"; return;
    case Kind::Bool: out += *v.as_bool() ? "true" : "false"; return;
    case Kind::Int: {
      // 24 bytes hold the 20 digits of the largest uint64 plus a sign.
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, *v.as_i64());
      out.append(buf, r.ptr);
      return;
    }
    case Kind::UInt: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, *v.as_u64());
      out.append(buf, r.ptr);
      return;
    }
    case Kind::Float: write_double(out, *v.as_f64()); return;
    case Kind::String: write_string(out, *v.as_string()); return;
    case Kind::Array: {
      out += '[';
      bool first = true;
      for (const Value& e : *v.as_array()) {
        if (!first) out += ',';
        first = false;
        write_value_compact(out, e);
      }
      out += ']';
      return;
    }
    case Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& [k, e] : *v.as_object()) {
        if (!first) out += ',';
        first = false;
        write_string(out, k);
        out += ':';
        write_value_compact(out, e);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

namespace {

// Hands `emit` the pieces of the escaped text of `s`, quotes included.
template <typename Emit>
void escape_string(std::string_view s, Emit&& emit) {
  static constexpr char kHex[] = "0123456789abcdef";
  emit(std::string_view("\""));
  std::size_t run = 0;  // start of the bytes not yet handed on
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Printable ASCII stays in the pending run and is copied later as one piece.
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      // A valid multi-byte sequence also stays in the run unescaped; a byte that starts no valid
      // sequence falls through to be replaced.
      std::size_t len = utf8_length(s, i);
      if (len) {
        i += len;
        continue;
      }
    }
    // The pending run is flushed before the escape, so the output keeps its byte order.
    emit(s.substr(run, i - run));
    switch (c) {
      case '"': emit(std::string_view("\\\"")); break;
      case '\\': emit(std::string_view("\\\\")); break;
      case '\b': emit(std::string_view("\\b")); break;
      case '\t': emit(std::string_view("\\t")); break;
      case '\n': emit(std::string_view("\\n")); break;
      case '\f': emit(std::string_view("\\f")); break;
      case '\r': emit(std::string_view("\\r")); break;
      default:
        if (c < 0x20) {
          const char code[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          emit(std::string_view(code, sizeof code));
        } else {
          // Each such byte gets its own replacement, so two stray bytes give two.
          emit(std::string_view("\xEF\xBF\xBD"));  // not UTF-8: U+FFFD
        }
    }
    ++i;
    run = i;
  }
  emit(s.substr(run));
  emit(std::string_view("\""));
}

}  // namespace

namespace {

// Whether the text is written as it is, between quotes: printable ASCII
// without quote or backslash, the common case.
bool plain_text(std::string_view s) {
  std::size_t i = 0;
  // The tail loop after this applies the same byte rule one byte at a time.
  for (; s.size() - i >= 8; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (has_special_byte(w)) return false;
  }
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) return false;
  }
  return true;
}

}  // namespace

void write_string(std::string& out, std::string_view s) {
  if (plain_text(s)) {
    out += '"';
    out.append(s);
    out += '"';
    return;
  }
  escape_string(s, [&](std::string_view piece) { out.append(piece); });
}

std::size_t string_size(std::string_view s) {
  // Two extra bytes for the quotes.
  if (plain_text(s)) return s.size() + 2;
  std::size_t n = 0;
  // Runs the same escaping but only counts it, so the result matches what write_string appends.
  escape_string(s, [&](std::string_view piece) { n += piece.size(); });
  return n;
}

namespace {

// The float text of write_double in `buf` (40 bytes are enough); its length.
std::size_t format_double(char* buf, double d) {
  // NaN and the infinities have no JSON number form, so they are written as null.
  if (!std::isfinite(d)) {
    std::memcpy(buf, "null", 4);
    return 4;
  }
  // Shortest round-trip digits in scientific form: [-]D[.DDD]e[+-]XX.
  char sci[40];
  // With no precision given, to_chars yields the shortest digits that read back to the same
  // double.
  const char* end = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific).ptr;
  const char* p = sci;
  char* out = buf;
  if (*p == '-') {
    *out++ = '-';
    ++p;
  }
  char digits[24];
  int k = 0;
  // The mantissa is collected without its point: 1.25e+02 gives digits "125", k 3, exp 2.
  digits[k++] = *p++;
  if (*p == '.') {
    for (++p; *p != 'e'; ++p) digits[k++] = *p;
  }
  ++p;  // 'e'
  const bool negative_exp = *p++ == '-';
  int exp = 0;
  for (; p < end; ++p) exp = exp * 10 + (*p - '0');
  if (negative_exp) exp = -exp;

  const auto put = [&](const char* from, int n) {
    std::memcpy(out, from, static_cast<std::size_t>(n));
    out += n;
  };
  // For example, 1e16 becomes "1e16" and 1.5e-7 becomes "1.5e-7"; the exponent is written with no
  // plus sign.
  if (exp >= 16 || exp < -5) {
    *out++ = digits[0];
    if (k > 1) {
      *out++ = '.';
      put(digits + 1, k - 1);
    }
    *out++ = 'e';
    out = std::to_chars(out, out + 8, exp).ptr;
  } else if (exp >= 0) {
    // Integer values keep a ".0": 1.25e+02 becomes "125.0", and 1e3 is padded to "1000.0".
    if (k <= exp + 1) {
      put(digits, k);
      std::memset(out, '0', static_cast<std::size_t>(exp + 1 - k));
      out += exp + 1 - k;
      put(".0", 2);
    } else {
      // 1.2345e+02 splits after exp+1 digits into "123.45".
      put(digits, exp + 1);
      *out++ = '.';
      put(digits + exp + 1, k - exp - 1);
    }
  } else {
    // 2.5e-3 gives "0." plus two zeros and then "25", which is "0.0025".
    put("0.", 2);
    std::memset(out, '0', static_cast<std::size_t>(-exp - 1));
    out += -exp - 1;
    put(digits, k);
  }
  // buf is not null-terminated; callers use only this length.
  return static_cast<std::size_t>(out - buf);
}

}  // namespace

void write_double(std::string& out, double d) {
  char buf[40];
  out.append(buf, format_double(buf, d));
}

std::size_t double_size(double d) {
  char buf[40];
  return format_double(buf, d);
}

std::string double_text(double d) {
  std::string s;
  write_double(s, d);
  return s;
}

void write_value(std::string& out, const Value& v, Style style) {
  // Compact output takes the recursive path and never builds a Writer.
  if (style == Style::Compact) {
    write_value_compact(out, v);
    return;
  }
  Writer w(out, style);
  w.value(v);
}

std::string to_string(const Value& v, Style style) {
  std::string out;
  out.reserve(128);
  write_value(out, v, style);
  return out;
}

void Writer::newline() {
  if (style_ != Style::Pretty) return;
  out_ += '\n';
  // Indents two spaces for each container still open.
  out_.append(2 * open_.size(), ' ');
}

void Writer::before_value() {
  // The key already wrote the comma and newline, so the value that follows adds nothing.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // A top-level value has no separator before it.
  if (open_.empty()) return;
  if (open_.back()) out_ += ',';
  open_.back() = true;
  newline();
}

Writer& Writer::begin_object() {
  before_value();
  out_ += '{';
  open_.push_back(false);
  return *this;
}

Writer& Writer::end_object() {
  // An empty container closes as {} or []; a non-empty one puts its closing bracket on a new line
  // at the outer indent, because the stack is popped first.
  bool had = open_.back();
  open_.pop_back();
  if (had) newline();
  out_ += '}';
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  out_ += '[';
  open_.push_back(false);
  return *this;
}

Writer& Writer::end_array() {
  bool had = open_.back();
  open_.pop_back();
  if (had) newline();
  out_ += ']';
  return *this;
}

Writer& Writer::key(std::string_view k) {
  // key writes its own separator and sets after_key_, so that the next value skips its separator.
  if (open_.back()) out_ += ',';
  open_.back() = true;
  newline();
  write_string(out_, k);
  out_ += style_ == Style::Pretty ? ": " : ":";
  after_key_ = true;
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

Writer& Writer::value(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  return *this;
}

Writer& Writer::value(std::int64_t i) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out_.append(buf, r.ptr);
  return *this;
}

Writer& Writer::value(std::uint64_t u) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, u);
  out_.append(buf, r.ptr);
  return *this;
}

Writer& Writer::value(double d) {
  before_value();
  write_double(out_, d);
  return *this;
}

Writer& Writer::value(std::string_view s) {
  before_value();
  write_string(out_, s);
  return *this;
}

Writer& Writer::value(const Value& v) {
  // In Compact style the whole value goes out in one call after a single separator.
  if (style_ == Style::Compact) {
    before_value();
    write_value_compact(out_, v);
    return *this;
  }
  // Pretty style recurses through begin, key, value and end so nested containers get indentation,
  // while scalars are written compactly.
  switch (v.kind()) {
    case Kind::Array:
      begin_array();
      for (const Value& e : *v.as_array()) value(e);
      return end_array();
    case Kind::Object:
      begin_object();
      for (const auto& [k, e] : *v.as_object()) {
        key(k);
        value(e);
      }
      return end_object();
    default:
      before_value();
      write_value_compact(out_, v);
      return *this;
  }
}

Writer& Writer::raw_json(std::string_view text) {
  // The text is rebuilt as a Value and written through value(), so it follows this writer's style
  // and separators.
  Value v = json_text_to_value(text);
  return value(v);
}

}  // namespace jorvanteli::json
