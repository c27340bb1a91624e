/*
 * Encodes an RGB frame or a decoded I420 picture into PNG bytes in memory with libpng. Both
 * encode_png overloads describe their rows in a Rows value, and encode runs write_png with an
 * Output. The libpng callbacks append bytes to Output's string; on error they store a message and
 * longjmp back into write_png, and encode turns that failure into an AppError.
 */
#include "ops/screen_png.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include "error.hpp"

namespace jorvanteli::cli::ops {
namespace {

struct Output {
  std::string* bytes;
  char message[256];
};

void on_error(png_structp png, png_const_charp message) {
  auto* out = static_cast<Output*>(png_get_error_ptr(png));
  // The message goes into a fixed buffer, truncated to 255 characters, because the longjmp that
  // follows skips any destructor.
  std::snprintf(out->message, sizeof out->message, "%s", message ? message : "unknown error");
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Output*>(png_get_io_ptr(png));
  out->bytes->append(reinterpret_cast<const char*>(data), length);
}

void on_flush(png_structp) {}

// Where the rows come from: a whole RGB frame, or a decoded picture
// converted into `row` one row at a time.
struct Rows {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  const RgbFrame* frame = nullptr;
  const I420View* picture = nullptr;
  std::uint8_t* row = nullptr;
};

// Plain data only between setjmp and a longjmp into it.
bool write_png(Output* out, const Rows* rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, out, on_error, on_warning);
  if (!png) {
    std::snprintf(out->message, sizeof out->message, "cannot create the encoder");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(out->message, sizeof out->message, "cannot create the encoder");
    return false;
  }
  // setjmp returns nonzero when on_error jumps back; the structures are destroyed and false
  // returned, with the message already stored in out.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, on_write, on_flush);
  png_set_IHDR(png, info, rows->width, rows->height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 2);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_compression_buffer_size(png, 1 << 17);
  png_write_info(png, info);
  const std::size_t stride = static_cast<std::size_t>(rows->width) * 3;
  for (std::uint32_t r = 0; r < rows->height; ++r) {
    if (rows->frame) {
      png_write_row(png, rows->frame->bytes.data() + r * stride);
    } else {
      // Each picture row is converted into the one shared buffer just before it is written, so no
      // whole RGB frame is built.
      yuv_to_rgb_row(*rows->picture, r, rows->row);
      png_write_row(png, rows->row);
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

std::string encode(const Rows& rows, std::size_t expected) {
  std::string bytes;
  // For example, a 1080x2400 picture expects 3241 × 2400 = 7,778,400 bytes, so about 1.94 MB is
  // reserved.
  bytes.reserve(expected / 4 + 1024);
  Output out{&bytes, {}};
  if (!write_png(&out, &rows)) throw AppError::decode(std::string("png: ") + out.message);
  return bytes;
}

}  // namespace

std::string encode_png(const RgbFrame& frame) {
  Rows rows;
  rows.width = frame.width;
  rows.height = frame.height;
  rows.frame = &frame;
  return encode(rows, frame.bytes.size());
}

std::string encode_png(const I420View& picture) {
  std::vector<std::uint8_t> row(static_cast<std::size_t>(picture.width) * 3 + 1);
  Rows rows;
  rows.width = picture.width;
  rows.height = picture.height;
  rows.picture = &picture;
  rows.row = row.data();
  return encode(rows, row.size() * picture.height);
}

}  // namespace jorvanteli::cli::ops
