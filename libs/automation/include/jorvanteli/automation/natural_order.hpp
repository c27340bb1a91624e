#pragma once
// The natural order of node ids: runs of ASCII digits compare by their
// numeric value (of any length), everything else by UTF-16 code unit, so
// that tap_2 comes before tap_10. Equal only for identical texts.
#include <compare>
#include <string>
#include <string_view>

namespace jorvanteli::automation {

std::strong_ordering natural_cmp(std::string_view a, std::string_view b);

// The UTF-16 code units of a UTF-8 text (a broken sequence counts as
// U+FFFD). Sorting many ids converts each once and compares the units.
std::u16string utf16_units(std::string_view text);
std::strong_ordering natural_cmp_units(std::u16string_view a, std::u16string_view b);

// The number of UTF-16 code units of a UTF-8 text.
std::size_t utf16_length(std::string_view text);

}  // namespace jorvanteli::automation
