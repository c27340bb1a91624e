#pragma once
// Touches for the input commands: the touch messages of taps and swipes, the
// on-screen check and the swipe's steps.
#include <cstdint>
#include <utility>

#include "jorvanteli/proto/client_message.hpp"
#include "screen/screen_session.hpp"

namespace jorvanteli::cli::screen {

// Every touch of every command uses this pointer.
inline constexpr std::uint64_t kPointerId = 0x7FFFFF00;

// A touch at (x, y) on the session's picture: pressure 65535, no buttons.
// A picture of 65536 pixels or more across (or down) is stream_failed with
// the wire protocol's out-of-range text.
proto::control::Touch screen_touch(const ScreenSession& session, std::uint8_t action, std::int32_t x, std::int32_t y);

// invalid_argument "({x}, {y}) is outside the {w}x{h} screen" unless
// 0 <= x < width and 0 <= y < height.
void check_point_on_screen(const ScreenSession& session, std::int32_t x, std::int32_t y);

// Step i of n from `from` to `to`, truncating toward zero; step n is `to`.
std::pair<std::int32_t, std::int32_t> interpolate_point(std::pair<std::int32_t, std::int32_t> from,
                                                        std::pair<std::int32_t, std::int32_t> to, std::uint64_t i,
                                                        std::uint64_t n);

}  // namespace jorvanteli::cli::screen
