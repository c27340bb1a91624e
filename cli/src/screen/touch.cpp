/*
 * Builds the touch messages of the input commands from the session's picture size, refuses points
 * outside that picture, and spaces a swipe's points evenly between its ends.
 */
#include "screen/touch.hpp"

#include <fmt/format.h>

#include "error.hpp"
#include "jorvanteli/proto/error.hpp"

namespace jorvanteli::cli::screen {
namespace {
// __extension__ lets the compiler's 128-bit integer type be named without a pedantic warning.
__extension__ typedef __int128 Int128;
}  // namespace

proto::control::Touch screen_touch(const ScreenSession& session, std::uint8_t action, std::int32_t x, std::int32_t y) {
  // The wire fields are 16 bits wide, so checking first keeps the casts below exact; a size of 0
  // passes here.
  if (session.width >= 65536) throw AppError::stream(proto::ProtoError::out_of_range("screen width", session.width).message());
  if (session.height >= 65536)
    throw AppError::stream(proto::ProtoError::out_of_range("screen height", session.height).message());
  proto::control::Touch touch;
  touch.action = action;
  touch.pointer_id = kPointerId;
  touch.x = x;
  touch.y = y;
  touch.screen_width = static_cast<std::uint16_t>(session.width);
  touch.screen_height = static_cast<std::uint16_t>(session.height);
  touch.pressure = 65535;
  touch.action_button = 0;
  touch.buttons = 0;
  return touch;
}

void check_point_on_screen(const ScreenSession& session, std::int32_t x, std::int32_t y) {
  // Widened to signed 64 bits so that a negative x or y is compared as negative and not converted
  // to a huge unsigned value against the unsigned size.
  const std::int64_t w = session.width, h = session.height;
  if (x >= 0 && x < w && y >= 0 && y < h) return;
  throw AppError::invalid_argument(fmt::format("({}, {}) is outside the {}x{} screen", x, y, w, h));
}

std::pair<std::int32_t, std::int32_t> interpolate_point(std::pair<std::int32_t, std::int32_t> from,
                                                        std::pair<std::int32_t, std::int32_t> to, std::uint64_t i,
                                                        std::uint64_t n) {
  // (to - from) fits 33 bits and i at most 64: the product needs 128.
  auto step = [&](std::int32_t a, std::int32_t b) {
    const Int128 delta = static_cast<Int128>(b) - a;
    // Division truncates toward zero: from 10 to 0 with i = 1 and n = 3, delta is -10 and -10 * 1
    // / 3 is -3, giving 7; with i = n the result is b.
    return static_cast<std::int32_t>(a + delta * static_cast<Int128>(i) / static_cast<Int128>(n));
  };
  return {step(from.first, to.first), step(from.second, to.second)};
}

}  // namespace jorvanteli::cli::screen
