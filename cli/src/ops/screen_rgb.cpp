/*
 * Turns a decoded I420 picture into packed RGB by the BT.601 formula given in the header.
 * yuv_to_rgb_row takes its products from tables built once on first use. yuv_to_rgb_frame sizes
 * the buffer and runs the row function over every row. yuv_to_rgb_pixel computes the formula
 * directly. The tables hold products computed exactly as the pixel function computes them, and the
 * sums run in the same order, so both paths give the same bytes.
 */
#include "ops/screen_rgb.hpp"

namespace jorvanteli::cli::ops {
namespace {

constexpr float kY = 1.1643835f;
constexpr float kRv = 1.5960267f;
constexpr float kGu = 0.39176223f;
constexpr float kGv = 0.81296754f;
constexpr float kBu = 2.017232f;

inline std::uint8_t to_byte(float x) noexcept {
  // The negated test also sends NaN to 0; a value in range is truncated, so 254.9 gives 254.
  if (!(x > 0.0f)) return 0;
  if (x >= 255.0f) return 255;
  return static_cast<std::uint8_t>(x);
}

// The products of the formula for every sample value, computed as the
// formula computes them, so that the sums below give the same floats.
struct Tables {
  float y[256];
  float rv[256];
  float gu[256];
  float gv[256];
  float bu[256];
  Tables() {
    for (int i = 0; i < 256; ++i) {
      y[i] = static_cast<float>(i - 16) * kY;
      rv[i] = kRv * static_cast<float>(i - 128);
      gu[i] = kGu * static_cast<float>(i - 128);
      gv[i] = kGv * static_cast<float>(i - 128);
      bu[i] = kBu * static_cast<float>(i - 128);
    }
  }
};

// A function-local static, so the tables are built once, on the first call, and every later call
// shares them.
const Tables& tables() {
  static const Tables t;  // built on first use
  return t;
}

}  // namespace

std::array<std::uint8_t, 3> yuv_to_rgb_pixel(std::uint8_t y, std::uint8_t u, std::uint8_t v) noexcept {
  const float yp = static_cast<float>(static_cast<int>(y) - 16) * kY;
  const float r = yp + kRv * static_cast<float>(static_cast<int>(v) - 128);
  const float g = yp - kGu * static_cast<float>(static_cast<int>(u) - 128) - kGv * static_cast<float>(static_cast<int>(v) - 128);
  const float b = yp + kBu * static_cast<float>(static_cast<int>(u) - 128);
  return {to_byte(r), to_byte(g), to_byte(b)};
}

void yuv_to_rgb_row(const I420View& picture, std::uint32_t row, std::uint8_t* out) noexcept {
  const Tables& t = tables();
  const std::size_t width = picture.width;
  const std::uint8_t* ys = picture.y + row * picture.y_stride;
  // There are half as many chroma rows as rows: rows 2 and 3 both read chroma row 1.
  const std::uint8_t* us = picture.u + (row / 2) * picture.uv_stride;
  const std::uint8_t* vs = picture.v + (row / 2) * picture.uv_stride;
  for (std::size_t col = 0; col < width; col += 2) {
    const float rv = t.rv[vs[col / 2]], gu = t.gu[us[col / 2]], gv = t.gv[vs[col / 2]], bu = t.bu[us[col / 2]];
    // With an odd width the last pair holds one pixel: for width 5 the pair at column 4 ends at 5
    // and uses chroma column 2.
    const std::size_t pair_end = col + 2 < width ? col + 2 : width;
    for (std::size_t c = col; c < pair_end; ++c) {
      const float yp = t.y[ys[c]];
      out[0] = to_byte(yp + rv);
      out[1] = to_byte(yp - gu - gv);
      out[2] = to_byte(yp + bu);
      out += 3;
    }
  }
}

RgbFrame yuv_to_rgb_frame(const I420View& picture) {
  RgbFrame frame;
  frame.width = picture.width;
  frame.height = picture.height;
  const std::size_t row_bytes = static_cast<std::size_t>(picture.width) * 3;
  frame.bytes.resize(row_bytes * picture.height);
  for (std::uint32_t row = 0; row < picture.height; ++row)
    yuv_to_rgb_row(picture, row, frame.bytes.data() + row * row_bytes);
  return frame;
}

}  // namespace jorvanteli::cli::ops
