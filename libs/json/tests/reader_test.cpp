/*
 * Exercises the JSON reader through json::parse for whole texts, json::one_of for the name lists
 * used in messages, and json::Reader's pull calls with skip and finish. Error tests catch
 * json::DecodeError and compare its message, 1-based line and column, and the what() text that
 * joins them. Other tests pin how a number's written form picks its Kind, how strings are
 * unescaped, the nesting depth parse accepts, and that skip handles nesting far deeper than that
 * while still checking the grammar.
 */
#include "jorvanteli/json/reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jorvanteli/json/value.hpp"

namespace json = jorvanteli::json;

namespace {

// One input for parse, with the exact message, line and column its DecodeError must carry.
struct SyntaxCase {
  std::string text;
  std::string message;
  std::size_t line;
  std::size_t column;
};

// Each case: the text read as one value, the error and where it stands (the
// column names the offending byte counted from 1, or the last byte at the
// end of the input).
TEST(Reader, SyntaxErrorsAndPositions) {
  // 128 opening brackets is one level past what parse accepts (127 pass in NestingLimit), so the
  // error lands on the 128th bracket, column 128.
  const std::string deep_open(128, '[');
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value", 1, 0},
      {"   ", "EOF while parsing a value", 1, 3},
      {"[1,2", "EOF while parsing a list", 1, 4},
      {"[", "EOF while parsing a list", 1, 1},
      {"{\"a\":1", "EOF while parsing an object", 1, 6},
      {"{", "EOF while parsing an object", 1, 1},
      {"{\"a\"", "EOF while parsing an object", 1, 4},
      {"{\"a\":", "EOF while parsing a value", 1, 5},
      {"[1,\n", "EOF while parsing a value", 2, 0},
      {"\"abc", "EOF while parsing a string", 1, 4},
      {"\"\\u12", "EOF while parsing a string", 1, 5},
      {"{\"a\" 1}", "expected `:`", 1, 6},
      {"[1 2]", "expected `,` or `]`", 1, 4},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}`", 1, 8},
      {"nul", "EOF while parsing a value", 1, 3},
      {"nulx", "expected ident", 1, 4},
      {"tru e", "expected ident", 1, 4},
      {"x", "expected value", 1, 1},
      {"[1,]", "trailing comma", 1, 4},
      {"[1, \n]", "trailing comma", 2, 1},
      {"{\"a\":1,}", "trailing comma", 1, 8},
      {"\"\\x\"", "invalid escape", 1, 3},
      {"\"\\u12G4\"", "invalid escape", 1, 6},
      {"01", "invalid number", 1, 2},
      {"-", "invalid number", 1, 1},
      {"-a", "invalid number", 1, 2},
      {"1.", "invalid number", 1, 2},
      {"1.e5", "invalid number", 1, 3},
      {"1e+", "invalid number", 1, 3},
      {"1e400", "number out of range", 1, 5},
      {"-1e400", "number out of range", 1, 6},
      {"\"\xff\"", "invalid unicode code point", 1, 2},
      {"\"a\xc3(\"", "invalid unicode code point", 1, 4},
      {"\"\xed\xa0\x80\"", "invalid unicode code point", 1, 3},  // an encoded surrogate
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
      {"{1:2}", "key must be a string", 1, 2},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape", 1, 7},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape", 1, 13},
      {"\"\\uD800x\"", "unexpected end of hex escape", 1, 8},
      {"\"\\uD800\\n\"", "unexpected end of hex escape", 1, 9},
      {"[1] x", "trailing characters", 1, 5},
      {"{} {}", "trailing characters", 1, 4},
      {"\n\n  x", "expected value", 3, 3},
      {deep_open, "recursion limit exceeded", 1, 128},
  };
  // Every case must throw; falling through to ADD_FAILURE means parse accepted text it should
  // reject.
  for (const auto& c : cases) {
    // The trace tags any failed expectation with the input, since all cases share one test.
    SCOPED_TRACE(c.text);
    try {
      json::parse(c.text);
      ADD_FAILURE() << "parsed";
    } catch (const json::DecodeError& e) {
      EXPECT_EQ(e.message(), c.message);
      EXPECT_EQ(e.line(), c.line);
      EXPECT_EQ(e.column(), c.column);
      EXPECT_EQ(std::string(e.what()), c.message + " at line " + std::to_string(c.line) + " column " +
                                           std::to_string(c.column));
    }
  }
}

// one_of phrases a list of names by its count: none gives a fixed sentence, one is backquoted, two
// are joined by "or", and three or more get "one of" and commas.
TEST(Reader, NameListsInMessages) {
  using L = std::vector<std::string_view>;
  EXPECT_EQ(json::one_of(L{}), "there are no variants");
  EXPECT_EQ(json::one_of(L{"a"}), "`a`");
  EXPECT_EQ(json::one_of(L{"a", "b"}), "`a` or `b`");
  EXPECT_EQ(json::one_of(L{"a", "b", "c"}), "one of `a`, `b`, `c`");
}

TEST(Reader, DisplayWithoutPosition) {
  json::DecodeError e("missing field `x`");
  EXPECT_STREQ(e.what(), "missing field `x`");
  EXPECT_EQ(e.line(), 0u);
}

// A number's Kind comes from how it is written, not from its value: "0" and "-0" are UInt, a
// negative integer that fits i64 is Int, any fraction or exponent makes Float even for "3.0", and
// an integer too large for its integer kind falls back to Float instead of failing.
TEST(Reader, NumbersAreClassifiedAsWritten) {
  using K = json::Kind;
  const std::pair<const char*, K> cases[] = {
      {"0", K::UInt},
      {"-0", K::UInt},
      {"18446744073709551615", K::UInt},
      {"18446744073709551616", K::Float},
      {"-1", K::Int},
      {"-9223372036854775808", K::Int},
      {"-9223372036854775809", K::Float},
      {"3.0", K::Float},
      {"1e2", K::Float},
      {"1E-2", K::Float},
      {"1e-400", K::Float},
  };
  for (const auto& [text, kind] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(json::parse(text).kind(), kind);
  }
  // The extremes of each integer kind come back exactly.
  EXPECT_EQ(*json::parse("18446744073709551615").as_u64(), 18446744073709551615ull);
  EXPECT_EQ(*json::parse("-9223372036854775808").as_i64(), INT64_MIN);
  EXPECT_EQ(*json::parse("1e2").as_f64(), 100.0);
  // An exponent too small underflows to 0.0 without error, while "1e400" in the syntax table is
  // "number out of range".
  EXPECT_EQ(*json::parse("1e-400").as_f64(), 0.0);
  EXPECT_EQ(*json::parse("-12.5e1").as_f64(), -125.0);
}

TEST(Reader, StringsAreUnescapedAndChecked) {
  const std::pair<const char*, std::string> cases[] = {
      {R"("plain")", "plain"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u00e9\u0041")", "\xc3\xa9" "A"},
      {R"("\uD83D\uDE00")", "\xf0\x9f\x98\x80"},
      {R"("\u0000")", std::string(1, '\0')},
      {"\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\x7f\"", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\x7f"},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(*json::parse(text).as_string(), want);
  }
}

TEST(Reader, NestingLimit) {
  // 127 nested arrays is the deepest parse accepts.
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_NO_THROW(json::parse(ok));
  // Objects count as levels too.
  std::string objects;
  // Builds 127 nested objects, each opening {"a": and holding the next, around a single 1.
  for (int i = 0; i < 127; ++i) objects += "{\"a\":";
  objects += "1" + std::string(127, '}');
  EXPECT_NO_THROW(json::parse(objects));
  // One more enclosing array makes 128 levels, which parse rejects.
  objects = "[" + objects + "]";
  EXPECT_THROW(json::parse(objects), json::DecodeError);
}

// A million levels, far past parse's 127, must be skipped without error and without running out of
// stack.
TEST(Reader, SkipsAnyDepthWithoutRecursion) {
  const std::size_t depth = 1'000'000;
  std::string text = std::string(depth, '[') + std::string(depth, ']');
  json::Reader r(text);
  // skip consumes one value; finish then checks the rest of the input, and trailing whitespace
  // passes, as in the first case of the next test.
  r.skip();
  r.finish();

  std::string objects;
  // Alternates objects and arrays so skip must match both kinds of closer, 200000 levels in all.
  for (int i = 0; i < 100000; ++i) objects += "{\"k\":[";
  objects += "1";
  for (int i = 0; i < 100000; ++i) objects += "]}";
  json::Reader r2(objects);
  r2.skip();
  r2.finish();
}

// Skipping still checks syntax, numbers and string bytes inside the skipped value, with the same
// messages parse gives.
TEST(Reader, SkippedValuesAreChecked) {
  const std::pair<const char*, const char*> cases[] = {
      {"[1,{\"a\":[true,null]},\"x\"] ", ""},
      {"[[[1,]]]", "trailing comma"},
      {"[{\"a\" 1}]", "expected `:`"},
      {"[{\"a\":1]", "expected `,` or `}`"},
      {"[\"\xff\"]", "invalid unicode code point"},
      {"[01]", "invalid number"},
      {"[[[", "EOF while parsing a list"},
      {"[tru]", "expected ident"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    json::Reader r(text);
    try {
      r.skip();
      r.finish();
      // An empty expected message marks input that must skip and finish without error; reaching
      // here with a message fails the comparison.
      EXPECT_STREQ(message, "");
    } catch (const json::DecodeError& e) {
      EXPECT_EQ(e.message(), message);
    }
  }
  // Skipping checks the grammar only: a huge number is not out of range.
  json::Reader r("1e999");
  EXPECT_NO_THROW(r.skip());
}

// Each accessor consumes one value at the current position, so the calls must follow the
// document's order exactly.
TEST(Reader, PullInterface) {
  json::Reader r(R"( {"a": [1, -2, 2.5], "b": "x", "c": null} )");
  r.begin_object();
  // next_key gives the next key, or an empty result at the object's closing brace, as at the end
  // below.
  auto k = r.next_key();
  ASSERT_TRUE(k);
  EXPECT_EQ(*k, "a");
  r.begin_array();
  ASSERT_TRUE(r.next_element());
  EXPECT_EQ(r.integer<std::uint8_t>("u8"), 1);
  ASSERT_TRUE(r.next_element());
  EXPECT_EQ(r.integer<std::int32_t>("i32"), -2);
  ASSERT_TRUE(r.next_element());
  EXPECT_EQ(r.f64(), 2.5);
  // next_element is false at the closing bracket, which leaves the reader back in the enclosing
  // object for the next next_key.
  EXPECT_FALSE(r.next_element());
  EXPECT_EQ(*r.next_key(), "b");
  EXPECT_EQ(r.string(), "x");
  EXPECT_EQ(*r.next_key(), "c");
  EXPECT_TRUE(r.null());
  EXPECT_FALSE(r.next_key());
  // Depth is 0 once the empty next_key has closed the outermost object.
  EXPECT_EQ(r.depth(), 0);
  // The text ends in a space, which finish accepts.
  r.finish();
}

}  // namespace
