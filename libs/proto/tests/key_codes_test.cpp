/*
 * Tests key argument parsing. parse_key accepts decimal keycodes, case-insensitive names written
 * with - or _, and case-sensitive KeyboardEvent codes. It rejects everything else with exact
 * messages. android_keycode_for_code is tested as the code lookup on its own.
 */
#include "jorvanteli/proto/key_codes.hpp"

#include <gtest/gtest.h>

namespace jorvanteli::proto {
namespace {

// Must match the name list in the error text exactly. It holds 24 names, the count key_names()
// must return.
constexpr const char* kNameList =
    "home, back, recents, app_switch, enter, backspace, del, delete, tab, space, escape, up, down, "
    "left, right, move_home, move_end, page_up, page_down, menu, search, volume_up, volume_down, "
    "volume_mute";

// Builds the expected refusal for an argument the test has already quoted and escaped.
std::string unknown(const std::string& quoted) {
  return "unknown key " + quoted + ": use a name (" + kNameList +
         "), a KeyboardEvent.code like KeyA or ArrowUp, or a keycode number";
}

TEST(ParseKey, NumbersNamesAndKeyboardCodes) {
  struct Case {
    const char* argument;
    std::uint32_t keycode;
  };
  // Numbers may carry white space, a plus sign and leading zeros, and must lie in 1 to 400. Names
  // take precedence over codes, so "Home" gives the name's 3 rather than the code's 122.
  const Case cases[] = {
      {"66", 66}, {" 66\t", 66}, {"+66", 66}, {"066", 66}, {"1", 1}, {"400", 400},
      {"\xe3\x80\x80" "4\xc2\xa0", 4},  // Unicode white space around
      {"home", 3}, {"HOME", 3}, {"Home", 3}, {"back", 4}, {"recents", 187}, {"APP-SWITCH", 187},
      {"app_switch", 187}, {"enter", 66}, {"del", 67}, {"backspace", 67}, {"delete", 112},
      {"tab", 61}, {"space", 62}, {"escape", 111}, {"up", 19}, {"down", 20}, {"left", 21},
      {"right", 22}, {"move_home", 122}, {"Move-End", 123}, {"page_up", 92}, {"page-down", 93},
      {"menu", 82}, {"search", 84}, {"Volume-Up", 24}, {"VOLUME_UP", 24}, {"volume_up", 24},
      {"volume_down", 25}, {"volume_mute", 164},
      {"KeyA", 29}, {"KeyZ", 54}, {"Digit0", 7}, {"Digit9", 16}, {"F1", 131}, {"F12", 142},
      {"Numpad0", 144}, {"Numpad9", 153}, {"ArrowUp", 19}, {"ArrowRight", 22}, {"End", 123},
      {" NumpadEnter ", 160}, {"NumLock", 143}, {"NumpadDecimal", 158}, {"Insert", 124},
      {"ContextMenu", 82}, {"Slash", 76}, {"ControlLeft", 113}, {"MetaRight", 118},
      {"Comma", 55}, {"Equal", 70}, {"Backquote", 68}, {"PrintScreen", 120},
  };
  for (const Case& c : cases) {
    const auto keycode = parse_key(c.argument);
    ASSERT_TRUE(keycode.has_value()) << c.argument << ": " << keycode.error().what();
    EXPECT_EQ(*keycode, c.keycode) << c.argument;
  }
}

TEST(ParseKey, RefusesWithTheExactText) {
  struct Case {
    const char* argument;
    std::string text;
  };
  // A number that fits 32 bits but lies outside 1 to 400 gets the range message. A number beyond
  // 32 bits, a minus sign, or a lone or doubled plus is an unknown key. The quoted argument
  // escapes quotes, backslashes, newlines and control bytes, writes an invalid byte as \xff, and
  // keeps valid non-ASCII text.
  const Case cases[] = {
      {"0", "keycode 0 is outside Android's range"},
      {"401", "keycode 401 is outside Android's range"},
      {"+4294967295", "keycode 4294967295 is outside Android's range"},
      {"-5", unknown("\"-5\"")},
      {"4294967296", unknown("\"4294967296\"")},
      {"+", unknown("\"+\"")},
      {"-", unknown("\"-\"")},
      {"++5", unknown("\"++5\"")},
      {"keya", unknown("\"keya\"")},
      {"KEYA", unknown("\"KEYA\"")},
      {"", unknown("\"\"")},
      {"  ", unknown("\"  \"")},
      {" nope\t", unknown("\" nope\\t\"")},
      {"a\"b\\c\n\x01\x7f", unknown("\"a\\\"b\\\\c\\n\\u{1}\\u{7f}\"")},
      {"\xff", unknown("\"\\xff\"")},
      {"\xc3\xa9t\xc3\xa9", unknown("\"\xc3\xa9t\xc3\xa9\"")},
  };
  for (const Case& c : cases) {
    const auto keycode = parse_key(c.argument);
    ASSERT_FALSE(keycode.has_value()) << c.argument;
    EXPECT_EQ(keycode.error().message(), c.text);
  }
}

TEST(AndroidKeycodeForCode, ExactCaseSensitiveLookup) {
  // The code lookup on its own is exact: it does no case folding or trimming, and F13 is absent.
  EXPECT_EQ(android_keycode_for_code("Home"), 122u);
  EXPECT_EQ(android_keycode_for_code("NumpadEnter"), 160u);
  EXPECT_EQ(android_keycode_for_code("home"), std::nullopt);
  EXPECT_EQ(android_keycode_for_code(" Home"), std::nullopt);
  EXPECT_EQ(android_keycode_for_code("F13"), std::nullopt);
  EXPECT_EQ(key_names().size(), 24u);
}

}  // namespace
}  // namespace jorvanteli::proto
