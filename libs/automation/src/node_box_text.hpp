#pragma once
// The text measures of node boxes, in editor canvas units.
#include <string_view>

namespace jorvanteli::automation::box_text {

// The advance of one character in em: a table for printable ASCII, 0.62
// below U+2E80, 1.0 from there.
double advance(char32_t c);

double title_width(std::string_view text);
double category_width(std::string_view upper);
double exec_label_width(std::string_view upper);
double pin_name_width(std::string_view name);

// The number of lines (1 to 3) that a text wraps to at `width` characters
// a line, broken at single spaces.
int wrapped_lines(std::string_view text, long long width);

}  // namespace jorvanteli::automation::box_text
