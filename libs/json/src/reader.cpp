/*
 * Implements the pull reader: a caller peeks at the next value by its first byte, then reads a
 * scalar or opens a container and steps through it, with pos_ advancing through the text. A key
 * from next_key leaves pending_colon_ set, so settle() checks the colon only when the following
 * value is read. opened_ marks a container just opened, so no comma is expected before its first
 * element. depth_ counts open containers against kMaxDepth and drops where each closing bracket is
 * consumed. Errors carry a line and column taken from a byte offset, except for Origin::Value
 * text, and quoted input text can be hidden or passed through a FoundText hook.
 */
#include "jorvanteli/json/reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "jorvanteli/json/swar.hpp"
#include "jorvanteli/json/utf8.hpp"
#include "jorvanteli/json/writer.hpp"

namespace jorvanteli::json {

namespace {

// Only these four bytes are whitespace; a form feed or vertical tab stops skip_ws, and peek then
// fails with "expected value".
bool is_ws(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes a code point as 1 to 4 UTF-8 bytes. scan_string calls it only after it has combined
// surrogate pairs and refused lone low surrogates. Example: U+00E9 gives 0xC0|0x03 = 0xC3, then
// 0x80|0x29 = 0xA9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The text of a refused string in messages: quoted, with quotes, backslashes
// and control characters escaped.
std::string quote_found(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[16];
          auto r = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned>(c), 16);
          out += "\\u{";
          out.append(buf, r.ptr);
          out += '}';
        } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
          // C1 control characters (U+0080..U+009F)
          char buf[16];
          auto r = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned>(static_cast<unsigned char>(s[i + 1])), 16);
          out += "\\u{";
          out.append(buf, r.ptr);
          out += '}';
          // Both bytes of the sequence are consumed here.
          ++i;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// The decimal exponent of the leading digit of a number token (saturated);
// used only to tell overflow from underflow.
long leading_exponent(std::string_view t) {
  // Counts the significant integer digits or, for a number below one, the zeros after the point
  // before its first nonzero digit, then adds the exponent. Examples: "123e5" gives 2+5 = 7;
  // "0.001e-400" gives -3-400 = -403; "-5e400" gives 0+400 = 400.
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  long int_digits = 0;
  long frac_zeros = 0;
  bool nonzero_int = false;
  for (; i < t.size() && is_digit(t[i]); ++i) {
    if (t[i] != '0') nonzero_int = true;
    if (nonzero_int) ++int_digits;
  }
  bool nonzero_frac = false;
  if (i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && is_digit(t[i]); ++i) {
      if (!nonzero_frac && t[i] == '0') {
        ++frac_zeros;
      } else {
        nonzero_frac = true;
      }
    }
  }
  long exp = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    // The cap at 10^9 keeps the long from overflowing on an exponent with many digits; the caller
    // only asks whether the result is above zero.
    for (; i < t.size() && is_digit(t[i]); ++i) exp = std::min(exp * 10 + (t[i] - '0'), 1'000'000'000L);
    if (neg) exp = -exp;
  }
  return nonzero_int ? int_digits - 1 + exp : -frac_zeros - 1 + exp;
}

// A number as messages write it, and what they call it.
std::string number_text(const Number& n) {
  // Integers are written exactly in decimal. Floats go through double_text, so a message shows the
  // shortest round-trip form, such as 1.5 or 1e100.
  switch (n.kind) {
    case Number::Kind::UInt: return std::to_string(n.u);
    case Number::Kind::Int: return std::to_string(n.i);
    case Number::Kind::Float: break;
  }
  return double_text(n.f);
}

// `shown` is either number_text or what the FoundText hook chose, wrapped as "integer `-3`" or
// "floating point `2.5`".
std::string described_number(const Number& n, std::string_view shown) {
  return (n.kind == Number::Kind::Float ? "floating point `" : "integer `") + std::string(shown) + "`";
}

}  // namespace

// Keeps the kind scan_number chose, so "7" becomes an unsigned value, "-7" a signed one and "7.0"
// a float.
Value Number::to_value() const {
  switch (kind) {
    case Kind::UInt: return Value(u);
    case Kind::Int: return Value(i);
    case Kind::Float: break;
  }
  return Value(f);
}

std::string describe(const Number& n) { return described_number(n, number_text(n)); }

// Strings are quoted through quote_found; arrays and objects are named only by their kind, without
// their contents.
std::string describe(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return *v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::Int: return "integer `" + std::to_string(*v.as_i64()) + "`";
    case Kind::UInt: return "integer `" + std::to_string(*v.as_u64()) + "`";
    case Kind::Float: return "floating point `" + double_text(*v.as_f64()) + "`";
    case Kind::String: return "string " + quote_found(*v.as_string());
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "null";
}

// Examples: no names give "there are no variants"; one gives "`a`"; two give "`a` or `b`"; three
// give "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names) {
  std::string out;
  if (names.empty()) return "there are no variants";
  if (names.size() == 1) return "`" + std::string(names[0]) + "`";
  if (names.size() == 2) return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

// Holds only a view of `text`, so the text must outlive the reader and every string_view it
// returns.
Reader::Reader(std::string_view text, Origin origin) noexcept : text_(text), origin_(origin) {}

DecodeError Reader::error_at(std::string message, std::size_t at) const {
  // Value-origin text is re-serialised from a parsed value, so offsets into it would point at
  // nothing the caller has; these errors carry no position.
  if (origin_ == Origin::Value) return DecodeError(std::move(message));
  std::size_t p = std::min(at + 1, text_.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  const char* base = text_.data();
  for (const char* q = base; (q = static_cast<const char*>(std::memchr(q, '\n', base + p - q))) != nullptr; ++q) {
    ++line;
    line_start = static_cast<std::size_t>(q - base) + 1;
  }
  return DecodeError(std::move(message), line, p - line_start);
}

// The three throwers differ only in the offset they report: fail uses pos_, fail_syntax uses the
// given byte, and fail_eof uses the end of the text.
void Reader::fail(std::string message) const { throw error_at(std::move(message), pos_); }
void Reader::fail_syntax(std::string message, std::size_t at) const { throw error_at(std::move(message), at); }
void Reader::fail_eof(std::string message) const { throw error_at(std::move(message), text_.size()); }

// Produces messages such as "invalid value: integer `300`, expected u8", using the token
// scan_number has just read.
void Reader::fail_value(const Number& found, std::string_view expected) const {
  fail("invalid value: " + describe_found(found) + ", expected " + std::string(expected));
}

// Without a hook, messages show the decoded form `read`. With a hook, it receives the kind, the
// raw source slice [from, to) and the decoded form, and returns what to show.
std::string Reader::found(FoundText::Kind kind, std::size_t from, std::size_t to, std::string_view read) const {
  if (found_text_ == nullptr) return std::string(read);
  return found_text_->shown(kind, text_.substr(from, to - from), read);
}

// Relies on number_start_ and pos_ still bounding the token from the latest scan_number, so it
// must be called before anything else is read.
std::string Reader::describe_found(const Number& n) const {
  return described_number(n, found(FoundText::Kind::Number, number_start_, pos_, number_text(n)));
}

// key_start_ is just after the key's opening quote and key_end_ just past its closing quote, so
// key_end_ - 1 leaves the quote out. Both belong to the latest next_key.
std::string Reader::found_key(std::string_view key) const {
  return found(FoundText::Kind::String, key_start_, key_end_ - 1, key);
}

// Scalars are consumed so the message can quote them, and the error is then reported just past the
// value. Arrays and objects are named by kind without being read. Under hide_found_text_ a string
// is called only "string".
void Reader::fail_type(std::string_view expected) {
  std::string found;
  switch (peek()) {
    case Next::Sequence: throw error_at("invalid type: sequence, expected " + std::string(expected), pos_);
    case Next::Map: throw error_at("invalid type: map, expected " + std::string(expected), pos_);
    case Next::String: {
      // `from` is the first byte after the opening quote. After scan_string, pos_ is past the
      // closing quote, so pos_ - 1 ends the raw slice before that quote.
      const std::size_t from = pos_ + 1;
      const std::string_view text = scan_string();
      found = hide_found_text_ ? std::string("string")
                               : "string " + quote_found(this->found(FoundText::Kind::String, from, pos_ - 1, text));
      break;
    }
    case Next::Number: found = describe_found(scan_number()); break;
    case Next::Bool:
      // peek saw 't' or 'f'; literal checks the rest of the word.
      if (text_[pos_] == 't') {
        literal("true");
        found = "boolean `true`";
      } else {
        literal("false");
        found = "boolean `false`";
      }
      break;
    case Next::Null:
      literal("null");
      found = "null";
      break;
  }
  // Always throws; every case of the switch either throws or fills `found`.
  fail("invalid type: " + found + ", expected " + std::string(expected));
}

void Reader::skip_ws() noexcept {
  while (pos_ < text_.size() && is_ws(static_cast<unsigned char>(text_[pos_]))) ++pos_;
}

// Every path that starts reading a value (peek, null, skip) calls this first. A missing colon
// after a key is therefore reported where the value would begin.
void Reader::settle() {
  if (!pending_colon_) return;
  pending_colon_ = false;
  skip_ws();
  if (pos_ >= text_.size()) fail_eof("EOF while parsing an object");
  if (text_[pos_] != ':') fail_syntax("expected `:`", pos_);
  ++pos_;
}

// Looks only at the first byte and consumes nothing, so "nul" or "-x" fail later in literal or
// number_grammar. Once a value is read, the next separator check must expect a comma, which is why
// opened_ is cleared here.
Reader::Next Reader::peek() {
  settle();
  skip_ws();
  opened_ = false;
  if (pos_ >= text_.size()) fail_eof("EOF while parsing a value");
  switch (text_[pos_]) {
    case '"': return Next::String;
    case '{': return Next::Map;
    case '[': return Next::Sequence;
    case 't':
    case 'f': return Next::Bool;
    case 'n': return Next::Null;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': return Next::Number;
    // fail_syntax always throws, so this case never falls out of the switch.
    default: fail_syntax("expected value", pos_);
  }
}

// True when only whitespace is left.
bool Reader::at_end() {
  skip_ws();
  return pos_ >= text_.size();
}

// Whitespace may follow the value; any other byte fails at its own position.
void Reader::finish() {
  skip_ws();
  if (pos_ < text_.size()) fail_syntax("trailing characters", pos_);
}

// Called before pos_ moves past the bracket, so the limit error points at the bracket itself.
// depth_ is lowered where the matching close is consumed.
void Reader::enter(std::size_t at) {
  if (depth_ >= kMaxDepth) fail_syntax("recursion limit exceeded", at);
  ++depth_;
}

// Starts at i = 1 because peek has matched the first byte. Each remaining byte is checked before
// pos_ moves: "tru" at the end of the text is an EOF error, and "trye" fails at the 'y'.
void Reader::literal(std::string_view word) {
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (pos_ + i >= text_.size()) fail_eof("EOF while parsing a value");
    if (text_[pos_ + i] != word[i]) fail_syntax("expected ident", pos_ + i);
  }
  pos_ += word.size();
}

// The broken UTF-8 sequence at pos_, reported where it breaks; kept out of
// the string loop.
void Reader::fail_utf8() const {
  // Called only when the sequence at pos_ is not whole. A byte that cannot lead a sequence fails
  // at itself, and a sequence cut off by the end of the text is an EOF error. Otherwise the error
  // points at the first bad continuation byte: E2 82 41 has valid = 2, so it is reported at pos_ +
  // 2.
  const Utf8Sequence q = utf8_sequence(text_, pos_);
  if (q.valid == 0) fail_syntax("invalid unicode code point", pos_);
  if (pos_ + q.valid >= text_.size()) fail_eof("EOF while parsing a string");
  fail_syntax("invalid unicode code point", pos_ + q.valid);
}

// Starts with pos_ on the opening quote and leaves it just past the closing quote. With no escape,
// the result is a view into the input. After the first escape the text is built in scratch_, which
// the next scan_string call overwrites. Bytes must be strict UTF-8, and raw control bytes are
// refused.
std::string_view Reader::scan_string() {
  const std::size_t n = text_.size();
  std::size_t start = ++pos_;
  bool copied = false;
  // scratch_ is shared by every call, which is why results that must survive are copied.
  scratch_.clear();
  for (;;) {
    // The run of bytes that stand for themselves, eight at a time while
    // none of them is special, then byte by byte up to the one that is.
    while (n - pos_ >= 8) {
      // memcpy allows an unaligned load. The test only asks whether some byte is special, so the
      // byte order of the load does not matter.
      std::uint64_t word;
      std::memcpy(&word, text_.data() + pos_, 8);
      // On a hit, the byte loop below finds which byte it is.
      if (has_special_byte(word)) break;
      pos_ += 8;
    }
    while (pos_ < n) {
      unsigned char c = static_cast<unsigned char>(text_[pos_]);
      // A byte from 0x80 up stops the run so its whole sequence can be checked below.
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++pos_;
    }
    if (pos_ >= n) fail_eof("EOF while parsing a string");
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      // The run since the last escape, or since the opening quote.
      std::string_view run = text_.substr(start, pos_ - start);
      ++pos_;
      // No escape was seen, so the view into text_ avoids a copy.
      if (!copied) return run;
      scratch_.append(run);
      return scratch_;
    }
    // JSON requires tab, line feed and every other byte below 0x20 to be escaped inside a string.
    if (c < 0x20) fail_syntax("control character (\\u0000-\\u001F) found while parsing a string", pos_);
    if (c >= 0x80) {
      // One UTF-8 sequence, checked.
      const std::size_t len = utf8_length(text_, pos_);
      if (len == 0) fail_utf8();
      pos_ += len;
      // `start` is left unchanged, so the checked sequence joins the current run of bytes.
      continue;
    }
    // A backslash escape.
    scratch_.append(text_.substr(start, pos_ - start));
    copied = true;
    ++pos_;
    if (pos_ >= n) fail_eof("EOF while parsing a string");
    char e = text_[pos_++];
    switch (e) {
      case '"': scratch_ += '"'; break;
      case '\\': scratch_ += '\\'; break;
      case '/': scratch_ += '/'; break;
      case 'b': scratch_ += '\b'; break;
      case 'f': scratch_ += '\f'; break;
      case 'n': scratch_ += '\n'; break;
      case 'r': scratch_ += '\r'; break;
      case 't': scratch_ += '\t'; break;
      case 'u': {
        // Reads exactly four hex digits; a non-hex byte fails at itself, and the end of the text
        // is an EOF error.
        auto hex4 = [this, n]() {
          std::uint32_t v = 0;
          for (int i = 0; i < 4; ++i) {
            if (pos_ >= n) fail_eof("EOF while parsing a string");
            int h = hex_value(static_cast<unsigned char>(text_[pos_]));
            if (h < 0) fail_syntax("invalid escape", pos_);
            v = v * 16 + static_cast<std::uint32_t>(h);
            ++pos_;
          }
          return v;
        };
        std::uint32_t cp = hex4();
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (pos_ >= n) fail_eof("EOF while parsing a string");
          if (text_[pos_] != '\\') fail_syntax("unexpected end of hex escape", pos_);
          if (pos_ + 1 >= n) fail_eof("EOF while parsing a string");
          if (text_[pos_ + 1] != 'u') fail_syntax("unexpected end of hex escape", pos_ + 1);
          pos_ += 2;
          std::uint32_t low = hex4();
          // pos_ - 1 is the last hex digit of the second escape.
          if (low < 0xDC00 || low > 0xDFFF) fail_syntax("lone leading surrogate in hex escape", pos_ - 1);
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          // A low surrogate with no high surrogate before it is refused as well.
          fail_syntax("lone leading surrogate in hex escape", pos_ - 1);
        }
        append_utf8(scratch_, cp);
        break;
      }
      // pos_ - 1 is the byte after the backslash.
      default: fail_syntax("invalid escape", pos_ - 1);
    }
    // The next run starts after the escape.
    start = pos_;
  }
}

// Checks the JSON number grammar from pos_ and leaves pos_ after the token: an optional minus,
// then 0 or a digit run not starting with 0, an optional fraction and an optional exponent.
// int_start and int_end bound the integer digits without the sign. is_float is set when a fraction
// or exponent appears. "01" fails at the '1', while "1." and "1e" fail at the byte after the '.'
// or 'e'.
void Reader::number_grammar(bool& is_float, std::size_t& int_start, std::size_t& int_end) {
  const std::size_t n = text_.size();
  if (text_[pos_] == '-') ++pos_;
  if (pos_ >= n) fail_syntax("invalid number", pos_);
  int_start = pos_;
  if (text_[pos_] == '0') {
    ++pos_;
    if (pos_ < n && is_digit(static_cast<unsigned char>(text_[pos_]))) fail_syntax("invalid number", pos_);
  } else if (is_digit(static_cast<unsigned char>(text_[pos_]))) {
    while (pos_ < n && is_digit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  } else {
    fail_syntax("invalid number", pos_);
  }
  int_end = pos_;
  is_float = false;
  if (pos_ < n && text_[pos_] == '.') {
    ++pos_;
    if (pos_ >= n || !is_digit(static_cast<unsigned char>(text_[pos_]))) fail_syntax("invalid number", pos_);
    while (pos_ < n && is_digit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    is_float = true;
  }
  if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < n && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= n || !is_digit(static_cast<unsigned char>(text_[pos_]))) fail_syntax("invalid number", pos_);
    while (pos_ < n && is_digit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    is_float = true;
  }
}

// A token without fraction or exponent becomes UInt when it is not negative, and Int when it is
// negative and no lower than -2^63. Every other token is parsed whole as a double. Example:
// "18446744073709551616" (2^64) does not fit in u64, so it becomes the float
// 1.8446744073709552e19.
Number Reader::scan_number() {
  // number_start_ is kept for describe_found.
  const std::size_t start = number_start_ = pos_;
  const bool neg = text_[pos_] == '-';
  bool is_float;
  std::size_t int_start, int_end;
  number_grammar(is_float, int_start, int_end);
  Number num;
  if (!is_float) {
    std::uint64_t mag = 0;
    auto r = std::from_chars(text_.data() + int_start, text_.data() + int_end, mag);
    if (r.ec == std::errc()) {
      // A magnitude of 0 with a minus sign is stored as UInt 0.
      if (!neg || mag == 0) {  // "-0" is not negative
        num.kind = Number::Kind::UInt;
        num.u = mag;
        return num;
      }
      // 2^63 is the magnitude of the lowest int64, and that magnitude cannot be negated as an
      // int64. It gets its own branch.
      if (mag <= static_cast<std::uint64_t>(1) << 63) {
        num.kind = Number::Kind::Int;
        num.i = mag == (static_cast<std::uint64_t>(1) << 63) ? std::numeric_limits<std::int64_t>::min()
                                                             : -static_cast<std::int64_t>(mag);
        return num;
      }
    }
  }
  num.kind = Number::Kind::Float;
  std::string_view token = text_.substr(start, pos_ - start);
  auto r = std::from_chars(token.data(), token.data() + token.size(), num.f);
  // On out of range, the leading exponent decides. Above zero, as in 1e400, it is overflow and
  // fails at the token's last byte; otherwise, as in 1e-400, it is underflow and gives zero with
  // the token's sign.
  if (r.ec == std::errc::result_out_of_range) {
    if (leading_exponent(token) > 0) fail_syntax("number out of range", pos_ - 1);
    num.f = neg ? -0.0 : 0.0;  // underflow
  }
  return num;
}

// The copy keeps the result apart from both the input and scratch_.
std::string Reader::string(std::string_view expected) {
  if (peek() != Next::String) fail_type(expected);
  return std::string(scan_string());
}

bool Reader::boolean(std::string_view expected) {
  if (peek() != Next::Bool) fail_type(expected);
  if (text_[pos_] == 't') {
    literal("true");
    return true;
  }
  literal("false");
  return false;
}

Number Reader::number(std::string_view expected) {
  if (peek() != Next::Number) fail_type(expected);
  return scan_number();
}

// Integers are converted, so above 2^53 they round: 9007199254740993 becomes 9007199254740992.0.
double Reader::f64(std::string_view expected) {
  Number n = number(expected);
  switch (n.kind) {
    case Number::Kind::UInt: return static_cast<double>(n.u);
    case Number::Kind::Int: return static_cast<double>(n.i);
    case Number::Kind::Float: break;
  }
  return n.f;
}

// Unlike peek, it does not fail at the end of the text or on another value. It returns true,
// having consumed null, only when the next byte is 'n', so optional readers can test and fall
// through. Input such as "nope" starts with 'n' and fails in literal.
bool Reader::null() {
  settle();
  skip_ws();
  if (pos_ < text_.size() && text_[pos_] == 'n') {
    opened_ = false;
    literal("null");
    return true;
  }
  return false;
}

// After this, next_element must be called before each element. opened_ tells it that no comma
// comes before the first element.
void Reader::begin_array(std::string_view expected) {
  if (peek() != Next::Sequence) fail_type(expected);
  enter(pos_);
  ++pos_;
  opened_ = true;
}

// After this, next_key must be called before each member, with the same use of opened_ as for
// arrays.
void Reader::begin_object(std::string_view expected) {
  if (peek() != Next::Map) fail_type(expected);
  enter(pos_);
  ++pos_;
  opened_ = true;
}

// Returns true when an element follows, and the caller must then read exactly one value. Returns
// false after consuming ], which also lowers depth_. The first call accepts ] or the start of any
// value; later calls need a comma or ]. Example: [1,] fails as a trailing comma at the ].
bool Reader::next_element() {
  skip_ws();
  if (pos_ >= text_.size()) fail_eof("EOF while parsing a list");
  char c = text_[pos_];
  if (opened_) {
    opened_ = false;
    if (c == ']') {
      ++pos_;
      --depth_;
      return false;
    }
    // The first element's byte is not checked here; reading the element checks it.
    return true;
  }
  if (c == ',') {
    ++pos_;
    skip_ws();
    if (pos_ >= text_.size()) fail_eof("EOF while parsing a value");
    if (text_[pos_] == ']') fail_syntax("trailing comma", pos_);
    return true;
  }
  if (c == ']') {
    ++pos_;
    --depth_;
    return false;
  }
  fail_syntax("expected `,` or `]`", pos_);
}

// Returns the next key, or none after consuming } (which lowers depth_). pending_colon_ is left
// set, so the colon is checked when the value is read. The key may be a view into scratch_, so it
// must be copied before its value is read if it has to survive.
std::optional<std::string_view> Reader::next_key() {
  skip_ws();
  if (pos_ >= text_.size()) fail_eof("EOF while parsing an object");
  char c = text_[pos_];
  if (opened_) {
    opened_ = false;
    if (c == '}') {
      ++pos_;
      --depth_;
      return std::nullopt;
    }
  } else {
    if (c == '}') {
      ++pos_;
      --depth_;
      return std::nullopt;
    }
    if (c != ',') fail_syntax("expected `,` or `}`", pos_);
    ++pos_;
    skip_ws();
    if (pos_ >= text_.size()) fail_eof("EOF while parsing a value");
    if (text_[pos_] == '}') fail_syntax("trailing comma", pos_);
  }
  if (text_[pos_] != '"') fail_syntax("key must be a string", pos_);
  // key_start_ and key_end_ are kept for found_key.
  key_start_ = pos_ + 1;
  std::string_view key = scan_string();
  key_end_ = pos_;
  pending_colon_ = true;
  return key;
}

// Closes an array read by position once `read` elements are taken. It accepts ] either after them
// or straight after the opening bracket. Otherwise, Value-origin text is skipped to the end to
// count the elements, so [1,2,3] read as two elements fails with "invalid length 3, expected fewer
// elements in array". Input text fails with "trailing characters" at the first extra element.
void Reader::end_array(std::size_t read) {
  skip_ws();
  if (pos_ >= text_.size()) fail_eof("EOF while parsing a list");
  // True when no element has been read since the opening bracket, so no comma is expected.
  bool first = opened_;
  opened_ = false;
  char c = text_[pos_];
  if (c == ']') {
    ++pos_;
    --depth_;
    return;
  }
  if (!first && c == ',') {
    ++pos_;
    skip_ws();
    if (pos_ >= text_.size()) fail_eof("EOF while parsing a list");
    if (text_[pos_] == ']') fail_syntax("trailing comma", pos_);
  }
  // Value-origin text is the writer's output of a parsed value, so it is well formed and the
  // counting loop needs no end checks.
  if (origin_ == Origin::Value) {
    // The text is well-formed: count the elements left.
    std::size_t total = read;
    for (;;) {
      skip();
      ++total;
      skip_ws();
      if (text_[pos_] != ',') break;
      ++pos_;
    }
    fail("invalid length " + std::to_string(total) + ", expected fewer elements in array");
  }
  fail_syntax("trailing characters", pos_);
}

// Returns the index of the word that matches byte for byte. From input text, only a string or an
// object with one key and a null value is accepted, as in "red" or {"red":null}; any other kind
// fails with "expected value". From Value-origin text, the object is parsed whole so its size and
// its value get their own messages.
std::size_t Reader::variant(const std::vector<std::string_view>& words) {
  // `from`: where the word's text starts in the input, when it was read from there.
  auto find = [&](std::string_view w, std::optional<std::size_t> from) -> std::size_t {
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i] == w) return i;
    }
    // When found text is hidden, the unknown word is not quoted.
    if (hide_found_text_) fail("unknown variant, expected " + one_of(words));
    // For a word read from the input, `from` and pos_ - 1 bound its raw text inside the quotes. A
    // key from a parsed object has no source position and is shown as read.
    const std::string shown = from ? found(FoundText::Kind::String, *from, pos_ - 1, w) : std::string(w);
    fail("unknown variant `" + shown + "`, expected " + one_of(words));
  };
  Next next = peek();
  if (next == Next::String) {
    const std::size_t from = pos_ + 1;
    return find(scan_string(), from);
  }
  if (next != Next::Map) {
    if (origin_ == Origin::Value) fail_type("string or map");
    fail_syntax("expected value", pos_);
  }
  if (origin_ == Origin::Value) {
    Value v = value();
    // peek returned Map, so value() built an object and as_object is not null.
    const Object& o = *v.as_object();
    if (o.size() != 1) fail("invalid value: map, expected map with a single key");
    // The word is looked up before its value is checked, so an unknown word is reported first.
    std::size_t index = find(o.begin()->first, std::nullopt);
    if (!o.begin()->second.is_null()) fail("invalid type: " + describe(o.begin()->second) + ", expected unit");
    return index;
  }
  // The object is walked by hand: {, exactly one string key, a colon (checked through
  // pending_colon_ when null() settles), null, then }.
  enter(pos_);
  ++pos_;
  skip_ws();
  if (pos_ >= text_.size()) fail_eof("EOF while parsing an object");
  // An empty object fails here.
  if (text_[pos_] == '}') fail_syntax("expected value", pos_);
  if (text_[pos_] != '"') fail_syntax("key must be a string", pos_);
  const std::size_t from = pos_ + 1;
  std::size_t index = find(scan_string(), from);
  pending_colon_ = true;
  // A value other than null fails with fail_type, which names what was found, e.g. "invalid type:
  // integer `1`, expected unit".
  if (!null()) fail_type("unit");
  skip_ws();
  if (pos_ >= text_.size()) fail_eof("EOF while parsing an object");
  // A second member fails here, at its comma.
  if (text_[pos_] != '}') fail_syntax("expected value", pos_);
  ++pos_;
  --depth_;
  return index;
}

// Consumes one whole value without building or converting it. Nesting is tracked on skip_stack_
// instead of by recursion, and depth_ is not changed. Each pass of the outer loop reads the start
// of one value. The inner loop then closes the containers that end there and moves past a comma,
// and past the next key in an object, to the next value.
void Reader::skip() {
  settle();
  skip_stack_.clear();  // true: an object
  const std::size_t n = text_.size();
  // Reads a key and its colon directly, without pending_colon_; the peek that follows skips
  // whitespace before the value.
  auto key = [&]() {
    if (text_[pos_] != '"') fail_syntax("key must be a string", pos_);
    scan_string();
    skip_ws();
    if (pos_ >= n) fail_eof("EOF while parsing an object");
    if (text_[pos_] != ':') fail_syntax("expected `:`", pos_);
    ++pos_;
  };
  for (;;) {
    // A value starts here.
    switch (peek()) {
      case Next::String: scan_string(); break;
      case Next::Number: {
        // The grammar only: a skipped number is never converted.
        bool is_float;
        std::size_t int_start, int_end;
        number_grammar(is_float, int_start, int_end);
        break;
      }
      case Next::Bool: literal(text_[pos_] == 't' ? "true" : "false"); break;
      case Next::Null: literal("null"); break;
      case Next::Sequence:
        ++pos_;
        skip_ws();
        if (pos_ >= n) fail_eof("EOF while parsing a list");
        // An empty array closes at once and counts as a value that has ended.
        if (text_[pos_] == ']') {
          ++pos_;
          break;
        }
        // The array is pushed, then the loop reads its first element.
        skip_stack_.push_back(false);
        continue;
      case Next::Map:
        ++pos_;
        skip_ws();
        if (pos_ >= n) fail_eof("EOF while parsing an object");
        if (text_[pos_] == '}') {
          ++pos_;
          break;
        }
        // The object is pushed and its first key read, so the loop continues at that key's value.
        skip_stack_.push_back(true);
        key();
        continue;
    }
    // A value ended: close what ends with it, move to the next element.
    for (;;) {
      // An empty stack means the outermost value has ended, leaving pos_ just after it.
      if (skip_stack_.empty()) return;
      skip_ws();
      bool in_object = skip_stack_.back();
      if (pos_ >= n) fail_eof(in_object ? "EOF while parsing an object" : "EOF while parsing a list");
      char c = text_[pos_];
      if (c == (in_object ? '}' : ']')) {
        ++pos_;
        skip_stack_.pop_back();
        // After a close, the enclosing container may end at the same place, so the check repeats.
        continue;
      }
      if (c != ',') fail_syntax(in_object ? "expected `,` or `}`" : "expected `,` or `]`", pos_);
      ++pos_;
      skip_ws();
      if (pos_ >= n) fail_eof("EOF while parsing a value");
      if (text_[pos_] == (in_object ? '}' : ']')) fail_syntax("trailing comma", pos_);
      if (in_object) key();
      // Back to the outer loop to read the next element's value.
      break;
    }
  }
}

// Builds a Value recursively, using the same next_element and next_key steps as callers.
// Separators, trailing commas and the depth limit are therefore checked in the same way. A
// repeated key keeps its last value through insert_or_assign.
Value Reader::value() {
  switch (peek()) {
    case Next::Null: literal("null"); return Value();
    case Next::Bool:
      if (text_[pos_] == 't') {
        literal("true");
        return Value(true);
      }
      literal("false");
      return Value(false);
    case Next::Number: return scan_number().to_value();
    case Next::String: return Value(std::string(scan_string()));
    case Next::Sequence: {
      enter(pos_);
      ++pos_;
      opened_ = true;
      Array a;
      while (next_element()) a.push_back(value());
      return Value(std::move(a));
    }
    case Next::Map: {
      enter(pos_);
      ++pos_;
      opened_ = true;
      Object o;
      while (auto k = next_key()) {
        // The key is copied before value() runs, because the view may be in scratch_, which the
        // value's own strings overwrite.
        std::string key(*k);
        Value v = value();
        o.insert_or_assign(std::move(key), std::move(v));
      }
      return Value(std::move(o));
    }
  }
  return Value();
}

// The value is parsed and written again compactly, so whitespace is dropped, object members come
// out in key order and a repeated key keeps its last value.
std::string Reader::compact_text() { return to_string(value()); }

}  // namespace jorvanteli::json
