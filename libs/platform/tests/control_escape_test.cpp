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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_controls(c.in), c.out) << c.in;
    EXPECT_EQ(has_controls(c.in), c.in != c.out) << c.in;
  }
}

}  // namespace
}  // namespace jorvanteli::platform
