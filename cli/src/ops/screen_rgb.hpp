#pragma once
// The conversion of a decoded picture to packed RGB: ITU-R BT.601, limited
// range, nearest chroma sample, in 32-bit floats.
#include <array>
#include <cstdint>
#include <vector>

#include "ops/screen_decoder.hpp"

namespace jorvanteli::cli::ops {

// Rows top to bottom, three bytes a pixel (red, green, blue), no padding.
struct RgbFrame {
  std::vector<std::uint8_t> bytes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// One pixel by the formula as written: Y' = (Y - 16) x 1.1643835;
// R = Y' + 1.5960267 (V - 128); G = Y' - 0.39176223 (U - 128) - 0.81296754 (V - 128);
// B = Y' + 2.017232 (U - 128); each clamped to 0..255, its fraction dropped.
std::array<std::uint8_t, 3> yuv_to_rgb_pixel(std::uint8_t y, std::uint8_t u, std::uint8_t v) noexcept;

// Every pixel of the picture; pixel (i, j) takes the chroma samples at (i / 2, j / 2).
RgbFrame yuv_to_rgb_frame(const I420View& picture);

// One row of it into `out` (width x 3 bytes).
void yuv_to_rgb_row(const I420View& picture, std::uint32_t row, std::uint8_t* out) noexcept;

}  // namespace jorvanteli::cli::ops
