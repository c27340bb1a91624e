#pragma once
// JSON writers: a streaming writer (members in the order the caller writes
// them, for request bodies and fixed-order lines) and whole-value writers.
//
// Strings are escaped minimally: quotation mark and backslash with a
// backslash; backspace, tab, line feed, form feed and carriage return as
// \b \t \n \f \r; other bytes below 0x20 as \u00xx (lower-case hex); all
// else as UTF-8 (a byte sequence that is not UTF-8 is written as U+FFFD, so
// the output is always valid JSON). Floats are written in their shortest
// round-trip form, always with a fraction or an exponent ("3.0", "1.5",
// "1e100"); a float that is not finite is written as null.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "jorvanteli/json/value.hpp"

namespace jorvanteli::json {

enum class Style {
  Compact,  // no whitespace at all
  Pretty,   // one member or element per line, two-space indent, ": " after keys
};

// Appends `s` as a quoted JSON string.
void write_string(std::string& out, std::string_view s);
// The length of what write_string appends for `s`.
std::size_t string_size(std::string_view s);
// Appends the float text described above.
void write_double(std::string& out, double d);
// The shortest round-trip float text alone ("3.0", "1e100", "null").
std::string double_text(double d);
// Its length.
std::size_t double_size(double d);
// Appends a whole value.
void write_value(std::string& out, const Value& v, Style style = Style::Compact);

// A whole value as text: compact, or pretty (no final line feed).
std::string to_string(const Value& v, Style style = Style::Compact);
inline std::string to_pretty(const Value& v) { return to_string(v, Style::Pretty); }

// Streams one document into a string. Containers are opened and closed by
// the caller; inside an object, each value follows its key():
//
//   std::string body;
//   json::Writer w(body);
//   w.begin_object().member("region", region);
//   if (flag) w.member("from_snapshot", true);
//   w.end_object();
class Writer {
 public:
  explicit Writer(std::string& out, Style style = Style::Compact) : out_(out), style_(style) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view k);

  Writer& null();
  Writer& value(bool b);
  Writer& value(std::int64_t i);
  Writer& value(std::uint64_t u);
  Writer& value(double d);
  Writer& value(std::string_view s);
  Writer& value(const char* s) { return value(std::string_view(s)); }
  Writer& value(const std::string& s) { return value(std::string_view(s)); }
  Writer& value(const Value& v);
  template <typename I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
  Writer& value(I i) {
    if constexpr (std::is_signed_v<I>) {
      return value(static_cast<std::int64_t>(i));
    } else {
      return value(static_cast<std::uint64_t>(i));
    }
  }
  // A JSON text written as the value it holds, in this writer's style (the
  // text's own spacing and member order are not kept). Throws DecodeError
  // when the text is not exactly one JSON value; nothing is written then.
  Writer& raw_json(std::string_view text);

  template <typename V>
  Writer& member(std::string_view k, const V& v) {
    key(k);
    return value(v);
  }

 private:
  void before_value();
  void newline();
  std::string& out_;
  Style style_;
  // One entry per open container: whether it has an element yet.
  std::vector<bool> open_;
  bool after_key_ = false;
};

}  // namespace jorvanteli::json
