#include "jorvanteli/platform/unicode.hpp"

#include <gtest/gtest.h>

namespace {

namespace p = jorvanteli::platform;

TEST(Unicode, TrimsWhiteSpace) {
  const std::pair<std::string, std::string> cases[] = {
      {"  web 1\t\n", "web 1"},
      {"\xC2\xA0\xE3\x80\x80web\xE2\x80\x83", "web"},  // no-break, ideographic and em spaces
      {"\xE2\x80\x8Bweb", "\xE2\x80\x8Bweb"},           // zero-width space is no White_Space
      {" \xC2\x85 ", ""},
      {"", ""},
      {"a b", "a b"},
      {"\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},  // an overlong blank is no blank
      {" \xE3\x80 x\xE3\x80", "\xE3\x80 x\xE3\x80"},  // nor is a cut-short ideographic space
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(p::trim_white_space(in), want);
  EXPECT_EQ(p::trim_end_white_space("a  \xE3\x80\x80"), "a");
  EXPECT_EQ(p::trim_end_white_space(" a"), " a");
  // A lone continuation byte at the end is not mistaken for a space.
  EXPECT_EQ(p::trim_end_white_space("a\x80"), "a\x80");
}

TEST(Unicode, FullCaseMappings) {
  const std::pair<std::string, std::string> lower[] = {
      {"Web PHONE", "web phone"},
      {"\xD0\x9C\xD0\x9E\xD0\x99", "\xD0\xBC\xD0\xBE\xD0\xB9"},  // МОЙ
      {"\xC4\xB0", "i\xCC\x87"},                                   // İ
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ: final sigma
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                                  // ΣΑ: not final
      {"\xCE\xA3", "\xCF\x83"},                                                  // alone
  };
  for (const auto& [in, want] : lower) EXPECT_EQ(p::to_lower(in), want);
  const std::pair<std::string, std::string> upper[] = {
      {"usd", "USD"},
      {"stra\xC3\x9F" "e", "STRASSE"},
      {"\xEF\xAC\x81", "FI"},                         // the ligature fi
      {"\xE1\xBE\x80", "\xE1\xBC\x88\xCE\x99"},       // ᾀ
      {"\xE1\xBE\xA5", "\xE1\xBD\xAD\xCE\x99"},       // ᾥ
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},
  };
  for (const auto& [in, want] : upper) EXPECT_EQ(p::to_upper(in), want);
}

TEST(Unicode, CountsScalarValues) {
  EXPECT_EQ(p::char_count(""), 0u);
  EXPECT_EQ(p::char_count("NAME"), 4u);
  EXPECT_EQ(p::char_count("\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97"), 3u);  // three Chinese characters
  EXPECT_EQ(p::char_count("\xF0\x9F\x98\x80" "a"), 2u);
  EXPECT_EQ(p::char_count("a\xFF"), 2u);
}

TEST(Unicode, QuotedForm) {
  const std::pair<std::string, std::string> cases[] = {
      {"web 1", "\"web 1\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"t\tr\rn\n", "\"t\\tr\\rn\\n\""},
      {std::string("nul\0", 4), "\"nul\\0\""},
      {"\x01\x7F", "\"\\u{1}\\u{7f}\""},
      {"\xD0\xBC\xD0\xBE\xD0\xB9 \xE4\xB8\xAD\xC3\xA4", "\"\xD0\xBC\xD0\xBE\xD0\xB9 \xE4\xB8\xAD\xC3\xA4\""},
      {"e\xCC\x81", "\"e\\u{301}\""},                 // combining acute accent
      {"\xE2\x80\x8B\xC2\xA0", "\"\\u{200b}\\u{a0}\""},  // format and separator characters
      {"\xF3\xB0\x80\x80", "\"\\u{f0000}\""},         // private use
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(p::quoted(in), want);
}

}  // namespace
