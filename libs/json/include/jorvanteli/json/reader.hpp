#pragma once
// A pull reader over JSON bytes. It checks the syntax as it goes (UTF-8,
// escapes, number grammar, nesting up to 127 levels), classifies numbers as
// they are written, and reports every failure as a DecodeError positioned at
// the byte where it was found.
//
// Positions: an error found while the reader stands at byte k reports the
// line and column of byte k counted from 1 (lines split at line feeds,
// columns in bytes), or of the last byte at the end of the input.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "jorvanteli/json/error.hpp"
#include "jorvanteli/json/value.hpp"

namespace jorvanteli::json {

// A number as written: an integer without fraction and exponent that fits
// u64 (when not negative) or i64 (when negative); any other number is f64.
struct Number {
  enum class Kind { UInt, Int, Float } kind = Kind::UInt;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;

  Value to_value() const;
};

// What a refused value was, as error messages name it ("integer `5`").
std::string describe(const Value& v);
std::string describe(const Number& n);
// A list of names for messages: "`a`", "`a` or `b`", "one of `a`, `b`, `c`";
// "there are no variants" when empty.
std::string one_of(std::span<const std::string_view> names);

// How an error message shows text of the input that it quotes (a refused
// string, word or key, or a number), for texts that may echo secrets.
// `as_sent` is that text in the input (a string's between its quotes,
// escapes and all), `read` what the message would show (a string
// unescaped, a number as written back); the answer is shown in its place.
class FoundText {
 public:
  enum class Kind { String, Number };
  virtual std::string shown(Kind kind, std::string_view as_sent, std::string_view read) const = 0;

 protected:
  ~FoundText() = default;
};

class Reader {
 public:
  // Kinds of the next value, by its first byte.
  enum class Next { Null, Bool, Number, String, Sequence, Map };
  // Where the text came from. From a parsed Value (see from_value in
  // record.hpp) errors carry no position and a few messages differ.
  enum class Origin { Text, Value };

  explicit Reader(std::string_view text, Origin origin = Origin::Text) noexcept;

  // From now on a refused string or word is named by its kind alone, never
  // quoted: for texts that carry secrets.
  void hide_found_text() noexcept { hide_found_text_ = true; }
  // From now on what an error quotes of the input goes through `found`,
  // which must outlive the reading.
  void show_found_text(const FoundText& found) noexcept { found_text_ = &found; }

  std::string_view text() const noexcept { return text_; }
  std::size_t offset() const noexcept { return pos_; }
  Origin origin() const noexcept { return origin_; }

  // --- errors -----------------------------------------------------------
  // The error `message` as found with the reader standing at byte `at`.
  DecodeError error_at(std::string message, std::size_t at) const;
  // ... standing where it stands now (after the value last read).
  [[noreturn]] void fail(std::string message) const;
  // "invalid type: {found}, expected {expected}" for the next value: a
  // scalar is read first (the error stands after it), an array or object
  // is named at its bracket.
  [[noreturn]] void fail_type(std::string_view expected);
  [[noreturn]] void fail_value(const Number& found, std::string_view expected) const;

  // --- scanning ---------------------------------------------------------
  // Skips whitespace; the kind of the next value. At the end of the input:
  // "EOF while parsing a value"; a byte that starts no value: "expected value".
  Next peek();
  // Skips whitespace; true when nothing follows.
  bool at_end();
  // The whole input has been read: only whitespace may follow the value
  // ("trailing characters" otherwise).
  void finish();

  // --- scalars ----------------------------------------------------------
  // Each reads one value of its kind and refuses any other kind with
  // "invalid type: ..., expected {expected}".
  std::string string(std::string_view expected = "a string");
  bool boolean(std::string_view expected = "a boolean");
  Number number(std::string_view expected);
  double f64(std::string_view expected = "f64");
  // An integer of I's range; other integers: "invalid value", fractions
  // and other kinds: "invalid type".
  template <typename I>
  I integer(std::string_view expected);
  // Consumes a null and answers true; leaves anything else in place.
  bool null();

  // --- containers -------------------------------------------------------
  // Consume "[" / "{" (one nesting level) or fail with a type error.
  void begin_array(std::string_view expected = "a sequence");
  void begin_object(std::string_view expected = "a map");
  // Before each element: true when one follows; false once "]" is consumed.
  bool next_element();
  // The next member's key (its value follows), or none once "}" is consumed.
  // The view lives until the next read. The ":" is checked when the value
  // is read.
  std::optional<std::string_view> next_key();
  // The offset just after the last key read (where key errors stand).
  std::size_t key_end() const noexcept { return key_end_; }
  // The last key read as it stands in the input, between its quotes.
  std::string_view key_as_sent() const noexcept { return text_.substr(key_start_, key_end_ - 1 - key_start_); }
  // The last key read, as an error message quotes it.
  std::string found_key(std::string_view key) const;
  // The rest of an array of which `read` elements were consumed: "]" must
  // follow. More elements give "trailing characters" ("invalid length {n},
  // expected fewer elements in array" when read from a Value).
  void end_array(std::size_t read);

  // One of an enumeration's words, as a string or as an object whose only
  // member has the word as key and null as value; answers its index in
  // `words`. Unknown words: "unknown variant `{w}`, expected {words}".
  std::size_t variant(const std::vector<std::string_view>& words);

  // --- whole values -----------------------------------------------------
  // Skips one value of any depth, checked to be well-formed, without
  // recursion and without counting levels.
  void skip();
  // Reads one value into a tree; a repeated key keeps its last value.
  Value value();
  // One value as its canonical compact text (sorted keys, no whitespace).
  std::string compact_text();

  // The current nesting depth (open arrays and objects).
  int depth() const noexcept { return depth_; }

  static constexpr int kMaxDepth = 127;  // opening a 128th level fails

 private:
  void settle();  // consumes the ":" after a key
  void skip_ws() noexcept;
  void enter(std::size_t at);
  void literal(std::string_view word);
  std::string_view scan_string();  // at '"'; returns the unescaped text
  Number scan_number();
  void number_grammar(bool& is_float, std::size_t& int_start, std::size_t& int_end);
  [[noreturn]] void fail_syntax(std::string message, std::size_t at) const;
  [[noreturn]] void fail_eof(std::string message) const;
  [[noreturn, gnu::cold]] void fail_utf8() const;
  // What an error quotes of the input [from, to), read as `read`.
  std::string found(FoundText::Kind kind, std::size_t from, std::size_t to, std::string_view read) const;
  // describe of the number last scanned.
  std::string describe_found(const Number& n) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  Origin origin_;
  bool hide_found_text_ = false;
  const FoundText* found_text_ = nullptr;
  int depth_ = 0;
  bool opened_ = false;        // a container was just opened
  bool pending_colon_ = false;  // a key was read, its ":" not yet
  std::size_t key_start_ = 0;  // just after the opening quote
  std::size_t key_end_ = 0;
  std::size_t number_start_ = 0;  // of the number last scanned
  std::string scratch_;  // unescaped string text
  std::vector<bool> skip_stack_;
};

template <typename I>
I Reader::integer(std::string_view expected) {
  static_assert(std::is_integral_v<I> && !std::is_same_v<I, bool>);
  Number n = number(expected);
  using L = std::numeric_limits<I>;
  switch (n.kind) {
    case Number::Kind::UInt:
      if (n.u <= static_cast<std::uint64_t>(L::max())) return static_cast<I>(n.u);
      break;
    case Number::Kind::Int:
      if constexpr (std::is_signed_v<I>) {
        if (n.i >= static_cast<std::int64_t>(L::min())) return static_cast<I>(n.i);
      }
      break;
    case Number::Kind::Float:
      fail(std::string("invalid type: ") + describe_found(n) + ", expected " + std::string(expected));
  }
  fail_value(n, expected);
}

}  // namespace jorvanteli::json
