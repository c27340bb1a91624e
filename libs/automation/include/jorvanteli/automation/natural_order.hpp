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

// A text's key for sorting many ids: ordering by `primary` (bytes), then
// by `units`, is the natural order. In `primary` every digit run stands as
// one digit-range unit, its length without leading zeros and those digits,
// so that plain byte comparison does the work of natural_cmp.
struct NaturalKey {
  std::string primary;
  std::u16string units;
  bool operator<(const NaturalKey& other) const {
    const int c = primary.compare(other.primary);
    return c != 0 ? c < 0 : units < other.units;
  }
};
NaturalKey natural_key(std::string_view text);

// The number of UTF-16 code units of a UTF-8 text.
std::size_t utf16_length(std::string_view text);

}  // namespace jorvanteli::automation
