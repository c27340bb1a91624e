/*
 * Reads an H.264 sequence parameter set far enough to get the profile, level, chroma format, bit
 * depths and cropped picture size. The input loses its NAL header byte, if present, and its
 * emulation-prevention bytes through unescape. The fixed three-byte prefix is then read directly,
 * and the remaining Exp-Golomb and bit fields are walked through a BitReader. Fields that do not
 * affect the result are still read and dropped to advance the reader, so the reads must follow the
 * bitstream's field order exactly. Size arithmetic saturates at the 32-bit maximum, so extreme
 * field values end in a rejection rather than a wrapped size.
 */
#include "jorvanteli/proto/sps.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include <fmt/format.h>

namespace jorvanteli::proto {

namespace {

constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();

// Saturating addition: when a + b would pass the 32-bit maximum the result is that maximum, e.g.
// add_sat(kMax32 - 1, 5) is kMax32.
std::uint32_t add_sat(std::uint32_t a, std::uint32_t b) { return a > kMax32 - b ? kMax32 : a + b; }

// The product is formed in 64 bits, where two 32-bit factors cannot overflow, and is then clamped.
std::uint32_t mul_sat(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t product = std::uint64_t{a} * b;
  return product > kMax32 ? kMax32 : static_cast<std::uint32_t>(product);
}

// Samples from macroblocks; 2^28 macroblocks and more no longer fit.
std::uint32_t mbs_to_samples(std::uint32_t mbs) { return mbs >= (1u << 28) ? kMax32 : mbs * 16; }

// These profile_idc values are the ones whose SPS carries the chroma format, bit-depth and
// scaling-matrix fields read below; for any other profile the parser goes straight to
// log2_max_frame_num.
bool has_chroma_fields(std::uint8_t profile_idc) {
  constexpr std::uint8_t profiles[] = {44, 83, 86, 100, 110, 118, 122, 128, 134, 135, 138, 139, 244};
  return std::ranges::find(profiles, profile_idc) != std::end(profiles);
}

// The bit depth is the coded value plus 8, clamped to fit a byte: 2 gives 10, and any value of 247
// or more gives 255.
std::uint8_t bit_depth(std::uint32_t minus8) { return static_cast<std::uint8_t>(std::min(add_sat(minus8, 8), 255u)); }

// The RBSP: emulation-prevention bytes (03 after two or more zeros) removed.
std::vector<std::uint8_t> unescape(std::span<const std::uint8_t> nal) {
  std::vector<std::uint8_t> out;
  out.reserve(nal.size());
  unsigned zeros = 0;
  for (const std::uint8_t b : nal) {
    if (b == 0x03 && zeros >= 2) {
      // Resetting the count after a dropped 03 means 00 00 03 00 00 03 loses both 03 bytes,
      // because the zeros after the first 03 start a fresh count.
      zeros = 0;
      continue;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

}  // namespace

// A failed read returns its error. JV_TRY keeps the value read, JV_SKIP drops it.
#define JV_TRY(var, expr)                                     \
  auto var##_result = (expr);                                 \
  if (!var##_result) return std::move(var##_result).error(); \
  auto var = *var##_result
#define JV_SKIP(expr) \
  if (auto skipped = (expr); !skipped) return std::move(skipped).error()

// Scaling lists are only consumed, not kept. Each entry reads a signed delta until next becomes 0,
// after which the remaining entries repeat last without further reads. With last 8, a delta of 5
// gives next 13, and a delta of -8 gives 0 and ends the reading.
Result<void> skip_scaling_list(BitReader& reader, unsigned size) {
  std::int64_t last = 8;
  std::int64_t next = 8;
  for (unsigned i = 0; i < size; ++i) {
    if (next != 0) {
      JV_TRY(delta, read_signed_exp_golomb(reader));
      // 64-bit, so that no delta can overflow; the remainder keeps the sign
      // of the dividend as in the standard's arithmetic.
      next = (last + delta + 256) % 256;
    }
    if (next != 0) last = next;
  }
  return {};
}

Result<SpsInfo> parse_sps_picture_size(std::span<const std::uint8_t> sps) {
  auto ended_early = [] { return ProtoError::invalid_h264("bitstream ended early"); };
  if (sps.empty()) return ended_early();
  // A first byte whose low five bits are 7 is taken as the NAL header and dropped; a lone header
  // byte leaves nothing to parse.
  if ((sps[0] & 0x1F) == 7) {
    if (sps.size() == 1) return ended_early();
    sps = sps.subspan(1);
  }
  const std::vector<std::uint8_t> rbsp = unescape(sps);
  // The first three RBSP bytes are profile_idc, the constraint flags and level_idc, so the
  // BitReader starts at bit 24, just past them.
  if (rbsp.size() < 3) return ended_early();

  SpsInfo info;
  info.profile_idc = rbsp[0];
  info.constraint_flags = rbsp[1];
  info.level_idc = rbsp[2];
  BitReader r(rbsp, 24);

  // JV_TRY declares a variable named after its first argument plus _result, so each name can be
  // used only once per scope.
  JV_TRY(sps_id, read_exp_golomb(r));
  info.seq_parameter_set_id = sps_id;

  if (has_chroma_fields(info.profile_idc)) {
    JV_TRY(chroma, read_exp_golomb(r));
    info.chroma_format_idc = chroma;
    if (chroma == 3) {
      JV_TRY(separate, read_bits(r, 1));
      info.separate_colour_plane = separate == 1;
    }
    JV_TRY(luma_minus8, read_exp_golomb(r));
    JV_TRY(chroma_minus8, read_exp_golomb(r));
    info.bit_depth_luma = bit_depth(luma_minus8);
    info.bit_depth_chroma = bit_depth(chroma_minus8);
    JV_SKIP(read_bits(r, 1));  // transform_bypass
    JV_TRY(matrix_present, read_bits(r, 1));
    if (matrix_present == 1) {
      // Chroma format 3 has 12 lists and the others have 8; the first 6 are 4x4 lists of 16
      // entries and the rest are 8x8 lists of 64.
      const unsigned lists = chroma == 3 ? 12 : 8;
      for (unsigned i = 0; i < lists; ++i) {
        JV_TRY(list_present, read_bits(r, 1));
        if (list_present == 1) JV_SKIP(skip_scaling_list(r, i < 6 ? 16 : 64));
      }
    }
  }

  JV_SKIP(read_exp_golomb(r));  // log2_max_frame_num_minus4
  JV_TRY(poc_type, read_exp_golomb(r));
  if (poc_type == 0) {
    JV_SKIP(read_exp_golomb(r));  // log2_max_poc_lsb_minus4
  } else if (poc_type == 1) {
    JV_SKIP(read_bits(r, 1));  // delta_always_zero
    JV_SKIP(read_signed_exp_golomb(r));  // offset_for_non_ref_pic
    JV_SKIP(read_signed_exp_golomb(r));  // offset_for_top_to_bottom_field
    JV_TRY(cycle, read_exp_golomb(r));
    // Rejecting a cycle above 255 bounds the loop below before any entry is read.
    if (cycle > 255) return ProtoError::invalid_h264(fmt::format("pic_order_cnt cycle of {}", cycle));
    for (std::uint32_t i = 0; i < cycle; ++i) {
      JV_SKIP(read_signed_exp_golomb(r));  // offset_for_ref_frame
    }
  } else if (poc_type != 2) {
    return ProtoError::invalid_h264(fmt::format("pic_order_cnt_type {}", poc_type));
  }

  JV_SKIP(read_exp_golomb(r));  // max_num_ref_frames
  JV_SKIP(read_bits(r, 1));  // gaps_allowed
  JV_TRY(width_mbs_minus1, read_exp_golomb(r));
  JV_TRY(height_map_units_minus1, read_exp_golomb(r));
  JV_TRY(frame_mbs_only, read_bits(r, 1));
  info.frame_mbs_only = frame_mbs_only == 1;
  if (!info.frame_mbs_only) {
    JV_SKIP(read_bits(r, 1));  // mb_adaptive
  }
  JV_SKIP(read_bits(r, 1));  // direct_8x8

  std::uint32_t crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;
  JV_TRY(cropping, read_bits(r, 1));
  if (cropping == 1) {
    JV_TRY(left, read_exp_golomb(r));
    JV_TRY(right, read_exp_golomb(r));
    JV_TRY(top, read_exp_golomb(r));
    JV_TRY(bottom, read_exp_golomb(r));
    crop_left = left;
    crop_right = right;
    crop_top = top;
    crop_bottom = bottom;
  }

  // Without frame_mbs_only, the height is coded in field map units, so the macroblock height and
  // the vertical crop unit both double.
  const std::uint32_t field_factor = info.frame_mbs_only ? 1 : 2;
  const std::uint32_t chroma_array_type = info.separate_colour_plane ? 0 : info.chroma_format_idc;
  std::uint32_t crop_unit_x = 1;
  std::uint32_t crop_unit_y = field_factor;
  // Crop offsets count chroma samples. Type 1 (4:2:0) doubles the unit in both directions, and
  // type 2 (4:2:2) doubles it only horizontally. Monochrome, 4:4:4 and separate colour planes crop
  // in luma samples.
  if (chroma_array_type == 1) {
    crop_unit_x = 2;
    crop_unit_y = 2 * field_factor;
  } else if (chroma_array_type == 2) {
    crop_unit_x = 2;
  }

  const std::uint32_t map_units = add_sat(height_map_units_minus1, 1);
  // Worked example: width_mbs_minus1 119 and height_map_units_minus1 67 with frame_mbs_only give
  // 1920 by 1088 samples. A crop_bottom of 4 under chroma type 1 then removes 4 x 2 = 8 rows,
  // leaving 1080.
  const std::uint64_t height_mbs = std::uint64_t{field_factor} * map_units;
  // The product is taken in 64 bits because a field factor of 2 times a saturated map-unit count
  // can reach 2^33.
  if (height_mbs > kMax32) return ProtoError::invalid_h264("picture height overflow");
  const std::uint32_t width = mbs_to_samples(add_sat(width_mbs_minus1, 1));
  const std::uint32_t height = mbs_to_samples(static_cast<std::uint32_t>(height_mbs));
  const std::uint32_t crop_x = mul_sat(add_sat(crop_left, crop_right), crop_unit_x);
  const std::uint32_t crop_y = mul_sat(add_sat(crop_top, crop_bottom), crop_unit_y);
  // A crop that uses up the whole width or height, including one made of saturated values, is
  // refused instead of yielding zero or a wrapped size.
  if (width <= crop_x || height <= crop_y) return ProtoError::invalid_h264("picture has a zero dimension");
  info.width = width - crop_x;
  info.height = height - crop_y;
  return info;
}

#undef JV_TRY
#undef JV_SKIP

}  // namespace jorvanteli::proto
