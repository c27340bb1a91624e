/*
 * Tests natural ordering of ids: natural_cmp compares two strings so that digit runs count by
 * numeric value, and natural_key builds a sort key that must order the same way. Other units
 * compare as UTF-16 code units, which utf16_units and utf16_length expose. A pair table, an
 * editor-style sort and a seeded random cross-check of key against comparison pin down the rules.
 */
#include "jorvanteli/automation/natural_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace jorvanteli::automation {
namespace {

TEST(NaturalOrder, PairsInOrder) {
  // Each pair: the first is less than the second.
  const std::vector<std::pair<std::string, std::string>> less = {
      {"tap_2", "tap_10"},
      {"tap_9", "tap_10"},
      {"tap_10", "tap_10b"},
      {"tap_01", "tap_1"},
      {"tap_001", "tap_01"},
      {"0", "00"},
      {"tap_007", "tap_7x"},
      {"", "a"},
      {"a", "ab"},
      {"x9", "x_"},
      {"x+", "x9"},
      {"B", "a"},
      {"\xF0\x9F\x98\x80", "\xEF\xBD\x9E"},  // U+1F600 (surrogates) before U+FF5E
      {"tap_18446744073709551616", "tap_18446744073709551617"},
      {"tap_99999999999999999999", "tap_100000000000000000000"},
      {"a00b", "a0b"},  // equal runs: the units decide, "0" before "b"
      {"v2x3", "v2x10"},
      {"9", "a"},
  };
  // Each pair is checked both ways through both key and comparison. Digit runs longer than 64 bits
  // still compare by value, and equal values such as "01" and "1" fall back to the units, so "0"
  // sorts before "00".
  for (const auto& [a, b] : less) {
    EXPECT_TRUE(natural_key(a) < natural_key(b)) << a << " < " << b;
    EXPECT_FALSE(natural_key(b) < natural_key(a)) << b << " > " << a;
    EXPECT_EQ(natural_cmp(a, b), std::strong_ordering::less) << a << " < " << b;
    EXPECT_EQ(natural_cmp(b, a), std::strong_ordering::greater) << b << " > " << a;
  }
  // Equal strings, including the empty one, compare equal.
  for (const char* same : {"", "tap_10", "007", "\xF0\x9F\x98\x80"})
    EXPECT_EQ(natural_cmp(same, same), std::strong_ordering::equal) << same;
}

TEST(NaturalOrder, SortsIdsLikeTheEditor) {
  std::vector<std::string> ids = {"tap_10", "tap_2", "delay", "tap_1", "tap_01", "Tap_3", "tap_10b"};
  // Upper case sorts before lower case because units compare by value, and "tap_01" comes before
  // "tap_1".
  std::sort(ids.begin(), ids.end(), [](const auto& a, const auto& b) { return natural_cmp(a, b) < 0; });
  EXPECT_EQ(ids, (std::vector<std::string>{"Tap_3", "delay", "tap_01", "tap_1", "tap_2", "tap_10", "tap_10b"}));
}

TEST(NaturalOrder, SortKeysAgreeWithTheComparison) {
  // Random ids over a small alphabet that mixes digits, zeros, letters and
  // units around the digits.
  std::mt19937 rng(7);
  const std::vector<std::string> parts = {"0", "00", "1", "9", "10", "007", "a", "_", "/", ":", "A", "\xC3\xA9",
                                          "\xF0\x9F\x98\x80", "99999999999999999999", ""};
  std::vector<std::string> ids;
  for (int i = 0; i < 400; ++i) {
    std::string id;
    // Each id joins zero to four parts, so empty ids occur too.
    const int n = static_cast<int>(rng() % 5);
    for (int k = 0; k < n; ++k) id += parts[rng() % parts.size()];
    ids.push_back(id);
  }
  for (const auto& a : ids) {
    for (const auto& b : ids) {
      // Every ordered pair, 160000 in all, must agree.
      ASSERT_EQ(natural_key(a) < natural_key(b), natural_cmp(a, b) < 0) << a << " / " << b;
    }
  }
}

TEST(NaturalOrder, Utf16Units) {
  // A two-byte sequence becomes one unit and a four-byte sequence becomes two surrogate units.
  EXPECT_EQ(utf16_units("a\xC3\xA9\xF0\x9F\x98\x80"), (std::u16string{u'a', u'\u00E9', 0xD83D, 0xDE00}));
  EXPECT_EQ(utf16_length("a\xC3\xA9\xF0\x9F\x98\x80"), 4u);
}

}  // namespace
}  // namespace jorvanteli::automation
