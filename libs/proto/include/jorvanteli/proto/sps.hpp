#pragma once
// The sequence parameter set, read as far as the cropped picture size.
#include <cstdint>
#include <span>

#include "jorvanteli/proto/bit_reader.hpp"
#include "jorvanteli/proto/result.hpp"

namespace jorvanteli::proto {

struct SpsInfo {
  std::uint32_t seq_parameter_set_id = 0;
  std::uint32_t chroma_format_idc = 1;
  std::uint32_t width = 0;   // cropped, in samples
  std::uint32_t height = 0;  // cropped, in samples
  std::uint8_t profile_idc = 0;
  std::uint8_t constraint_flags = 0;
  std::uint8_t level_idc = 0;
  std::uint8_t bit_depth_luma = 8;
  std::uint8_t bit_depth_chroma = 8;
  bool separate_colour_plane = false;
  bool frame_mbs_only = true;
  friend bool operator==(const SpsInfo&, const SpsInfo&) = default;
};

// Reads past one scaling_list() of `size` entries (16 or 64).
Result<void> skip_scaling_list(BitReader& reader, unsigned size);

// `sps` is the NAL unit with or without its header byte (a first byte whose
// low five bits are 7 is taken as the header), emulation-prevention bytes
// still in place.
Result<SpsInfo> parse_sps_picture_size(std::span<const std::uint8_t> sps);

}  // namespace jorvanteli::proto
