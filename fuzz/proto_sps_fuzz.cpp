// Parses arbitrary bytes as an SPS, and reads them as a run of Exp-Golomb
// codes and scaling lists.
#include <cstdint>
#include <cstdlib>

#include "jorvanteli/proto/sps.hpp"

using namespace jorvanteli::proto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const auto info = parse_sps_picture_size(input);
  if (info && (info->width == 0 || info->height == 0)) std::abort();

  // The first byte picks how the rest is read.
  if (size < 2) return 0;
  BitReader reader(input.subspan(1));
  const unsigned mode = data[0] % 4;
  while (reader.bits_left() > 0) {
    const std::size_t before = reader.position;
    bool ok = false;
    switch (mode) {
      case 0: ok = read_exp_golomb(reader).has_value(); break;
      case 1: ok = read_signed_exp_golomb(reader).has_value(); break;
      case 2: ok = skip_scaling_list(reader, 64).has_value(); break;
      default: ok = read_bits(reader, 1 + before % 40).has_value(); break;
    }
    if (reader.position > reader.data.size() * 8) std::abort();
    if (!ok) break;
    if (reader.position == before) std::abort();  // every successful read consumes bits
  }
  return 0;
}
