#pragma once
// H.264 access units in Annex-B form: NAL units split out of the byte stream,
// parameter sets collected, and the length-prefixed (AVC) rewrite for sinks
// that want it.
#include <cstdint>
#include <span>
#include <vector>

#include "jorvanteli/proto/bytes.hpp"
#include "jorvanteli/proto/result.hpp"

namespace jorvanteli::proto {

inline constexpr std::uint8_t kNalSps = 7;
inline constexpr std::uint8_t kNalPps = 8;

inline std::uint8_t nal_unit_type(std::span<const std::uint8_t> unit) noexcept {
  return unit.empty() ? 0 : static_cast<std::uint8_t>(unit[0] & 0x1F);
}

// The NAL units of `data`, in order, each without its start code and its
// trailing zero bytes. Bytes before the first start code are ignored; units
// that are empty are dropped.
std::vector<std::span<const std::uint8_t>> split_annexb(std::span<const std::uint8_t> data);

// The same, as slices that share `data`'s buffer.
std::vector<Bytes> split_annexb_shared(const Bytes& data);

// Copies of the SPS and PPS units of an access unit, header byte included,
// in the order they appear.
struct ParameterSets {
  std::vector<std::vector<std::uint8_t>> sps;
  std::vector<std::vector<std::uint8_t>> pps;
};
ParameterSets collect_parameter_sets(std::span<const std::uint8_t> access_unit);

// Rewrites an Annex-B access unit with each NAL unit preceded by its length
// (4 bytes, big-endian), in one allocation of the exact size.
Result<Bytes> annexb_to_avcc(const Bytes& access_unit);

// The AVCDecoderConfigurationRecord for one SPS and one PPS (whole NAL
// units): 11 + sps + pps bytes, length size 4.
Result<Bytes> build_avc_decoder_config(std::span<const std::uint8_t> sps,
                                       std::span<const std::uint8_t> pps);

}  // namespace jorvanteli::proto
