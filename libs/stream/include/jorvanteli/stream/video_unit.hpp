#pragma once
// One access unit as the session delivers it to its video sink.
#include <cstdint>
#include <vector>

namespace jorvanteli::stream {

struct VideoUnit {
  std::vector<std::uint8_t> data;  // Annex-B as received, or length-prefixed with deliver_avcc
  std::uint64_t pts = 0;           // at most 2^63 - 1
  std::uint32_t width = 0;         // 0 while the session does not know the picture size
  std::uint32_t height = 0;
  std::uint16_t rotation = 0;      // 0, 90, 180 or 270
  bool config = false;             // a codec configuration unit (SPS/PPS)
  bool keyframe = false;
};

}  // namespace jorvanteli::stream
