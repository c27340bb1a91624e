#pragma once
// PNG encoding of a screenshot: 8-bit RGB, no interlacing; zlib level 2 with
// the Up filter, several times faster than the defaults at about the same size.
#include <string>

#include "ops/screen_rgb.hpp"

namespace jorvanteli::cli::ops {

// The PNG file's bytes. Throws AppError decode_failed "png: {}".
std::string encode_png(const RgbFrame& frame);

// The same for a decoded picture, converted to RGB a row at a time on the
// way (no whole RGB copy of the picture is made).
std::string encode_png(const I420View& picture);

}  // namespace jorvanteli::cli::ops
