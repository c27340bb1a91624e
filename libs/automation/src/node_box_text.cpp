/*
 * Estimates text widths in canvas units from per-character advances and counts how many lines a
 * text wraps to. The advances come from a table for printable ASCII and from two flat widths for
 * other characters. Each width function applies its own spacing, scale and padding to the summed
 * advances.
 */
#include "node_box_text.hpp"

#include "jorvanteli/automation/natural_order.hpp"
#include "jorvanteli/json/utf8.hpp"

namespace jorvanteli::automation::box_text {

namespace {

// U+0020 .. U+007E.
constexpr double kAscii[95] = {
    0.175, 0.341, 0.464, 0.873, 0.647, 1.022, 0.774, 0.289,  // space ! " # $ % & '
    0.351, 0.351, 0.52,  0.642, 0.328, 0.566, 0.347, 0.481,  // ( ) * + , - . /
    0.716, 0.392, 0.598, 0.611, 0.646, 0.615, 0.601, 0.554,  // 0 .. 7
    0.631, 0.601, 0.347, 0.367, 0.642, 0.642, 0.642, 0.555,  // 8 9 : ; < = > ?
    0.928, 0.692, 0.692, 0.777, 0.741, 0.601, 0.584, 0.813,  // @ A .. G
    0.734, 0.272, 0.39,  0.671, 0.539, 0.874, 0.739, 0.878,  // H .. O
    0.646, 0.878, 0.654, 0.647, 0.532, 0.712, 0.682, 1.008,  // P .. W
    0.64,  0.648, 0.576, 0.382, 0.481, 0.382, 0.642, 0.641,  // X Y Z [ \ ] ^ _
    0.372, 0.578, 0.67,  0.606, 0.67,  0.613, 0.392, 0.655,  // ` a .. g
    0.586, 0.245, 0.245, 0.567, 0.245, 0.919, 0.586, 0.653,  // h .. o
    0.67,  0.67,  0.362, 0.512, 0.405, 0.586, 0.55,  0.855,  // p .. w
    0.535, 0.569, 0.471, 0.371, 0.363, 0.371, 0.642,         // x y z { | } ~
};

// Calls `f` with each character; a broken sequence counts as U+FFFD.
template <typename F>
void for_each_char(std::string_view s, F&& f) {
  std::size_t i = 0;
  while (i < s.size()) {
    const json::Utf8Sequence q = json::utf8_sequence(s, i);
    // Only a whole sequence decodes, and a broken one counts as a single U+FFFD.
    f(q.whole() ? json::utf8_decode(s, i, q.length) : char32_t{0xFFFD});
    // A position with no valid byte still moves on by one byte, so the loop always ends.
    i += q.valid == 0 ? 1 : q.valid;
  }
}

// The sum of advance(c) + `spacing` over the characters, left to right.
double spaced_advance(std::string_view s, double spacing) {
  double sum = 0;
  for_each_char(s, [&](char32_t c) { sum += advance(c) + spacing; });
  return sum;
}

}  // namespace

double advance(char32_t c) {
  // Printable ASCII indexes the table from space, so 'A' (0x41) reads entry 0x21.
  if (c >= 0x20 && c <= 0x7E) return kAscii[c - 0x20];
  return c < 0x2E80 ? 0.62 : 1.0;
}

double title_width(std::string_view text) {
  // An empty title keeps only the 24 + 8 padding.
  if (text.empty()) return 32;
  // "A" gives (0.692 - 0.005) * 1.025 * 12.5 ≈ 8.80, plus 32, which is about 40.80.
  return spaced_advance(text, -0.005) * 1.025 * 12.5 + 24 + 8;
}

double category_width(std::string_view upper) {
  if (upper.empty()) return 0;
  return spaced_advance(upper, 0.06) * 1.025 * 9;
}

double exec_label_width(std::string_view upper) {
  if (upper.empty()) return 14;
  return 14 + 11 * spaced_advance(upper, 0.04);
}

double pin_name_width(std::string_view name) {
  if (name.empty()) return 20;
  return spaced_advance(name, 0) * 0.95 * 11 + 14 + 6;
}

// Pieces are the text between single spaces, so a double space makes an empty piece of length 0. A
// piece that does not fit starts a new line, and a piece longer than the width is cut into
// width-sized chunks. Counting stops at 3.
int wrapped_lines(std::string_view text, long long width) {
  long long lines = 1, used = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t space = text.find(' ', start);
    const std::string_view piece = text.substr(start, space == std::string_view::npos ? text.npos : space - start);
    const auto len = static_cast<long long>(utf16_length(piece));
    const long long gap = used > 0 ? 1 : 0;
    if (used + gap + len <= width) {
      used = used + gap + len;
    } else {
      // With width 5 and "abc defgh", the second word does not fit after 3 used, so lines becomes
      // 1 + 1 + 4 / 5 = 2 and used becomes 4 % 5 + 1 = 5.
      lines += gap + (len > 1 ? len - 1 : 0) / width;
      used = len > 0 ? (len - 1) % width + 1 : 0;
      // A single 11-unit word at width 5 reaches 1 + 10 / 5 = 3 and returns at once.
      if (lines > 2) return 3;
    }
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  return static_cast<int>(lines);
}

}  // namespace jorvanteli::automation::box_text
