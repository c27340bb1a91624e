/*
 * Checks escape_controls and has_controls against one table of inputs and expected outputs.
 * Terminal controls, bidirectional marks and C1 controls are escaped, while tabs, ordinary text
 * and cut-off multibyte sequences stay as they are.
 */
#include "jorvanteli/platform/control_escape.hpp"

#include <gtest/gtest.h>

namespace jorvanteli::platform {
namespace {

TEST(EscapeControls, EscapesWhatDrivesATerminalAndKeepsTheRest) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"plain name", "plain name"},
      {"tab\tstays", "tab\tstays"},
      {"Zoë – 電話 😀", "Zoë – 電話 😀"},
      {"line\nbreak", "line\\nbreak"},
      {"evil\x1b[31mRED\x1b[0m\x07\rX", "evil\\x1b[31mRED\\x1b[0m\\x07\\rX"},
      {std::string_view("nul\0end", 7), "nul\\x00end"},
      {"del\x7f", "del\\x7f"},
      {"csi\xc2\x9b" "2J", "csi\\u{9b}2J"},
      {"nbsp\xc2\xa0kept", "nbsp\xc2\xa0kept"},
      {"cut\xc2", "cut\xc2"},
      // Marks and controls that reorder bidirectional text, each escaped.
      {"abc\u202edcba.exe", "abc\\u{202e}dcba.exe"},
      {"\u202a\u202b\u202c\u202d", "\\u{202a}\\u{202b}\\u{202c}\\u{202d}"},
      {"\u2066\u2067\u2068\u2069", "\\u{2066}\\u{2067}\\u{2068}\\u{2069}"},
      {"l\u200er\u200fa\u061c", "l\\u{200e}r\\u{200f}a\\u{61c}"},
      // Their neighbours stay: zero-width joiner, en dash, U+2065, U+2070, Arabic letters.
      {"\u200d\u2013\u2065\u2070\u061b\u0628", "\u200d\u2013\u2065\u2070\u061b\u0628"},
      {"cut\xe2\x80", "cut\xe2\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_controls(c.in), c.out) << c.in;
    // has_controls must be true exactly when escaping changes the input. For example, "tab\tstays"
    // maps to itself, so it is false, and "del\x7f" changes, so it is true.
    EXPECT_EQ(has_controls(c.in), c.in != c.out) << c.in;
  }
}

}  // namespace
}  // namespace jorvanteli::platform
