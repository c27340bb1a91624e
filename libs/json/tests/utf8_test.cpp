#include "jorvanteli/json/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace json = jorvanteli::json;

namespace {

// Each case: text, position, announced length, well-formed bytes.
struct SequenceCase {
  std::string text;
  std::size_t at;
  std::size_t length;
  std::size_t valid;
};

TEST(Utf8, SequenceLengthAndWhereItBreaks) {
  const SequenceCase cases[] = {
      {"A", 0, 1, 1},
      {"\x7f", 0, 1, 1},
      {"\xc2\x80", 0, 2, 2},                // lowest two-byte
      {"\xdf\xbf", 0, 2, 2},
      {"\xe0\xa0\x80", 0, 3, 3},            // lowest three-byte
      {"\xed\x9f\xbf", 0, 3, 3},            // just below the surrogates
      {"\xee\x80\x80", 0, 3, 3},            // just above them
      {"\xef\xbf\xbf", 0, 3, 3},
      {"\xf0\x90\x80\x80", 0, 4, 4},        // lowest four-byte
      {"\xf4\x8f\xbf\xbf", 0, 4, 4},        // U+10FFFF
      {"ab\xe2\x82\xac", 2, 3, 3},          // not at the start
      {"\x80", 0, 0, 0},                    // stray continuation byte
      {"\xc0\xaf", 0, 0, 0},                // overlong lead bytes
      {"\xc1\xbf", 0, 0, 0},
      {"\xf5\x80\x80\x80", 0, 0, 0},        // above U+10FFFF by its lead
      {"\xff", 0, 0, 0},
      {"\xe0\x9f\xbf", 0, 3, 1},            // overlong three-byte
      {"\xed\xa0\x80", 0, 3, 1},            // a surrogate
      {"\xf0\x8f\xbf\xbf", 0, 4, 1},        // overlong four-byte
      {"\xf4\x90\x80\x80", 0, 4, 1},        // above U+10FFFF
      {"\xe2\x82(", 0, 3, 2},               // broken in the third byte
      {"\xf0\x9f\x98", 0, 4, 3},            // cut short by the end
      {"\xc3", 0, 2, 1},
      {"\xe2\x82\xac\xe2", 3, 3, 1},
  };
  for (const auto& c : cases) {
    const json::Utf8Sequence q = json::utf8_sequence(c.text, c.at);
    EXPECT_EQ(q.length, c.length) << testing::PrintToString(c.text);
    EXPECT_EQ(q.valid, c.valid) << testing::PrintToString(c.text);
    const bool whole = c.length != 0 && c.valid == c.length;
    EXPECT_EQ(q.whole(), whole) << testing::PrintToString(c.text);
    EXPECT_EQ(json::utf8_length(c.text, c.at), whole ? c.length : 0) << testing::PrintToString(c.text);
  }
}

TEST(Utf8, Decode) {
  EXPECT_EQ(json::utf8_decode("A", 0, 1), U'A');
  EXPECT_EQ(json::utf8_decode("x\xc3\xa9", 1, 2), U'\u00e9');
  EXPECT_EQ(json::utf8_decode("\xe2\x82\xac", 0, 3), U'\u20ac');
  EXPECT_EQ(json::utf8_decode("\xf4\x8f\xbf\xbf", 0, 4), U'\U0010FFFF');
}

TEST(Utf8, WholeTextValidity) {
  EXPECT_TRUE(json::is_valid_utf8(""));
  EXPECT_TRUE(json::is_valid_utf8("plain"));
  EXPECT_TRUE(json::is_valid_utf8("h\xc3\xa9llo \xe2\x82\xac \xf0\x9f\x98\x80"));
  EXPECT_TRUE(json::is_valid_utf8(std::string("a\0b", 3)));
  EXPECT_FALSE(json::is_valid_utf8("abc\xff"));
  EXPECT_FALSE(json::is_valid_utf8("\xc3"));                // cut short at the end
  EXPECT_FALSE(json::is_valid_utf8("\xc3(x"));
  EXPECT_FALSE(json::is_valid_utf8("\xed\xb0\x80"));        // a surrogate
  EXPECT_FALSE(json::is_valid_utf8("ok \xe0\x80\x80 ok"));  // overlong
}

TEST(Utf8, LossyTextReplacesEachBrokenSequenceOnce) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain \xc3\xa9", "plain \xc3\xa9"},
      {"a\xff" "b", "a" + r + "b"},
      {"\xf0\x9f\x98", r},                  // a cut-off emoji is one mark
      {"\xf0\x9f\x98x", r + "x"},
      {"\xe0\x80\x80", r + r + r},          // an overlong start is no start
      {"\xed\xa0\x80", r + r + r},          // nor is a surrogate's
      {"\xc3\xc3\xa9", r + "\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::utf8_lossy(c.in), c.out) << testing::PrintToString(c.in);
}

}  // namespace
