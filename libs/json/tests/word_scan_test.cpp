// The string loops test eight bytes at a time: a special byte is found at
// every place of a word, and the answers are those of a byte-by-byte scan.
#include <gtest/gtest.h>

#include <string>

#include "jorvanteli/json/error.hpp"
#include "jorvanteli/json/swar.hpp"
#include "jorvanteli/json/utf8.hpp"
#include "jorvanteli/json/value.hpp"
#include "jorvanteli/json/writer.hpp"

namespace json = jorvanteli::json;

namespace {

std::string parsed_or_error(const std::string& text) {
  try {
    return "value " + *json::parse(text).as_string();
  } catch (const json::DecodeError& e) {
    return "error " + e.display();
  }
}

TEST(WordScan, SpecialBytesAtEveryPlace) {
  struct Special {
    std::string raw;       // as it stands in the JSON text
    std::string read;      // the string read, or the error with {col} for its column
    std::string written;   // write_string of `read` when it is a value
  };
  const Special specials[] = {
      {"\\n", "value \n", "\\n"},
      {"\\u00e9", "value \xc3\xa9", "\xc3\xa9"},
      {"\xc3\xa9", "value \xc3\xa9", "\xc3\xa9"},
      {"\x7f", "value \x7f", "\x7f"},
      {"\x01", "error control character (\\u0000-\\u001F) found while parsing a string at line 1 column {col}", ""},
      {"\xff", "error invalid unicode code point at line 1 column {col}", ""},
      {"\"", "error trailing characters at line 1 column {col}", ""},
  };
  for (const auto& special : specials) {
    for (std::size_t at = 0; at < 20; ++at) {
      SCOPED_TRACE(special.raw + " at " + std::to_string(at));
      const std::string before(at, 'a'), after(23 - at, 'b');
      std::string want = special.read;
      const bool value = want.rfind("value ", 0) == 0;
      const std::string middle = value ? want.substr(6) : "";
      if (value) {
        want = "value " + before + middle + after;
      } else {
        // The column of the special byte (the opening quote is column 1), or
        // for a quote, of the byte after the string's early end.
        want.replace(want.find("{col}"), 5, std::to_string(at + (special.raw == "\"" ? 3 : 2)));
      }
      EXPECT_EQ(parsed_or_error("\"" + before + special.raw + after + "\""), want);
      if (!value) continue;
      const std::string text = before + middle + after;
      std::string out;
      json::write_string(out, text);
      EXPECT_EQ(out, "\"" + before + special.written + after + "\"");
      EXPECT_EQ(json::string_size(text), out.size());
    }
  }
  for (std::size_t at = 0; at < 20; ++at) {
    std::string text(24, 'a');
    EXPECT_TRUE(json::is_valid_utf8(text));
    text[at] = '\xff';
    EXPECT_FALSE(json::is_valid_utf8(text)) << at;
    text.replace(at, 1, "\xc3\xa9");
    EXPECT_TRUE(json::is_valid_utf8(text)) << at;
  }
}

TEST(WordScan, ByteTests) {
  for (unsigned b = 0; b < 256; ++b) {
    const std::uint64_t word = (0x6161616161616161ULL & ~(0xFFULL << 24)) | (std::uint64_t{b} << 24);
    const bool special = b < 0x20 || b == '"' || b == '\\' || b >= 0x80;
    EXPECT_EQ(json::has_special_byte(word), special) << b;
    EXPECT_EQ(json::has_byte_below(word, 0x20), b < 0x20) << b;
  }
}

}  // namespace
