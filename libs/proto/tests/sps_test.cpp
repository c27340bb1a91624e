/*
 * Tests an H.264 sequence-parameter-set parser and the bit reader beneath it: fixed-width reads,
 * Exp-Golomb codes, scaling-list skipping and the picture size derived from an SPS. A local
 * BitWriter codes syntax elements, and make_sps builds a whole SPS NAL unit from an SpsFields
 * value. This lets the tests reach crop units per chroma format, saturated sizes, overflow and
 * truncation without real encoders. Encoder-written fixtures then go through
 * collect_parameter_sets, parse_sps_picture_size and build_avc_decoder_config. Every refusal is
 * checked by its exact message, which always starts with "invalid H.264 bitstream: ".
 */
#include "jorvanteli/proto/sps.hpp"

#include <array>
#include <fstream>
#include <iterator>
#include <optional>

#include <gtest/gtest.h>

#include "hex.hpp"
#include "jorvanteli/proto/h264.hpp"

namespace jorvanteli::proto {
namespace {

using testing::hex;

// Bits from a string of '0' and '1' (other characters are ignored), padded
// with zeros to whole bytes.
std::vector<std::uint8_t> bits(std::string_view text) {
  std::vector<std::uint8_t> out;
  int n = 0;
  for (const char c : text) {
    if (c != '0' && c != '1') continue;
    // A byte is appended only when a multiple of 8 bits starts, so a partial last byte stays
    // zero-padded: "101" gives the single byte 0xA0.
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= static_cast<std::uint8_t>(0x80 >> (n % 8));
    ++n;
  }
  return out;
}

TEST(BitReader, ReadsBitsMostSignificantFirst) {
  // 0xa5 is 1010 0101, so the 1-bit read gives 1, the next 3 bits give 010 and the 12 bits after
  // them give 0101 1111 1111 = 0x5ff.
  const std::vector<std::uint8_t> data = testing::unhex("a5 ff 00 01 80");
  BitReader r(data);
  EXPECT_EQ(read_bits(r, 1).value(), 1u);
  EXPECT_EQ(read_bits(r, 3).value(), 0b010u);
  EXPECT_EQ(read_bits(r, 12).value(), 0x5ffu);
  EXPECT_EQ(read_bits(r, 17).value(), 0x00003u);  // 00 01 8 -> 0000 0000 0000 0001 1
  EXPECT_EQ(r.position, 33u);
  // 40 bits in all, 33 consumed, so the 8-bit read below has only 7 and must fail.
  EXPECT_EQ(r.bits_left(), 7u);
  EXPECT_STREQ(read_bits(r, 8).error().what(), "invalid H.264 bitstream: bitstream ended early");

  const std::vector<std::uint8_t> five = testing::unhex("de ad be ef 7f");
  // The result shows the second argument as a starting bit offset: from bit 4 of de ad be ef 7f
  // the next 32 bits are 0xeadbeef7.
  BitReader whole(five, 4);
  EXPECT_EQ(read_bits(whole, 32).value(), 0xeadbeef7u);
  BitReader wide(five);
  EXPECT_STREQ(read_bits(wide, 33).error().what(), "invalid H.264 bitstream: read of 33 bits");
  // A refused read leaves the position where it was.
  EXPECT_EQ(wide.position, 0u);
}

TEST(BitReader, ExpGolombCodes) {
  const std::string zeros31(31, '0');
  struct Case {
    std::string code;
    std::optional<std::uint32_t> ue;
    const char* error;
  };
  // A code is n zeros, a one, then n suffix bits, and its value is 2^n - 1 + suffix: "00100" has n
  // = 2 and suffix 0, giving 3. With n = 31, a suffix of 31 ones gives 0xFFFFFFFE. Cases with 32
  // or more leading zeros are refused even when a full suffix follows.
  const Case cases[] = {
      {"1", 0, nullptr},
      {"010", 1, nullptr},
      {"011", 2, nullptr},
      {"00100", 3, nullptr},
      {"00101", 4, nullptr},
      {"0001000", 7, nullptr},
      {zeros31 + "1" + std::string(31, '1'), 0xFFFFFFFEu, nullptr},
      {zeros31 + "1" + zeros31, 0x7FFFFFFFu, nullptr},
      {std::string(32, '0') + "1" + std::string(32, '0'), std::nullopt, "Exp-Golomb value too long"},
      {std::string(40, '0'), std::nullopt, "Exp-Golomb value too long"},
      {"0000 0000", std::nullopt, "bitstream ended early"},  // no one bit at all
      {"0000 0001", std::nullopt, "bitstream ended early"},  // suffix cut off
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const std::vector<std::uint8_t> data = bits(c.code);
    BitReader r(data);
    const auto value = read_exp_golomb(r);
    if (c.ue) {
      ASSERT_TRUE(value.has_value()) << value.error().what();
      EXPECT_EQ(*value, *c.ue);
    } else {
      ASSERT_FALSE(value.has_value());
      EXPECT_EQ(value.error().message(), std::string("invalid H.264 bitstream: ") + c.error);
    }
  }

  // Signed values map code k to (k+1)/2 when k is odd and to -k/2 when even. The last code has 15
  // zeros, a one and 15 ones, so k = 2^15 - 1 + 2^15 - 1 = 65534, giving -32767.
  const std::vector<std::uint8_t> data = bits("1 010 011 00100 00101 0000 0000 0000 000 1111 1111 1111 1111");
  BitReader r(data);
  for (const std::int32_t expected : {0, 1, -1, 2, -2, -32767}) {
    EXPECT_EQ(read_signed_exp_golomb(r).value(), expected);
  }
}

// Writes the syntax elements of an SPS.
class BitWriter {
 public:
  void u(unsigned n, std::uint64_t value) {
    // Writes the low n bits of value, most significant first.
    for (unsigned i = n; i-- > 0;) bit((value >> i) & 1);
  }
  void ue(std::uint32_t value) {
    // Works in 64 bits so that value 0xFFFFFFFF, whose v is 2^32, still gets width 32.
    const std::uint64_t v = std::uint64_t{value} + 1;
    unsigned width = 0;
    while ((v >> width) > 1) ++width;
    // width is floor(log2 v): for value 3, v = 4 and width = 2, so "00" then "100" is written.
    u(width, 0);
    u(width + 1, v);
  }
  void se(std::int32_t value) {
    // Positive k becomes code 2k-1 and others become -2k: se(-2) writes ue(4), that is 00101.
    ue(value > 0 ? static_cast<std::uint32_t>(value) * 2 - 1 : static_cast<std::uint32_t>(-std::int64_t{value}) * 2);
  }
  // rbsp_trailing_bits, then emulation prevention.
  std::vector<std::uint8_t> escaped() {
    // The stop bit and padding are added to the stored bits themselves, so each writer is meant to
    // be escaped once.
    bit(1);
    while (n_ % 8 != 0) bit(0);
    std::vector<std::uint8_t> out;
    int zeros = 0;
    for (const std::uint8_t b : bytes_) {
      // After two zero bytes, any byte from 0 to 3 gets a 0x03 before it. The zero count restarts
      // there, so 00 00 00 00 comes out as 00 00 03 00 00 03 00.
      if (zeros >= 2 && b <= 3) {
        out.push_back(3);
        zeros = 0;
      }
      out.push_back(b);
      zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
  }

 private:
  void bit(std::uint64_t b) {
    // Same packing as bits(): a new zeroed byte at each byte boundary, then the bit is set most
    // significant first.
    if (n_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (n_ % 8));
    ++n_;
  }
  std::vector<std::uint8_t> bytes_;
  std::size_t n_ = 0;
};

// The defaults describe a baseline SPS of one 16x16 macroblock with frame macroblocks only and no
// crop. Profile 66 is not a high profile, so none of the chroma, bit-depth or scaling fields are
// written.
struct SpsFields {
  std::uint8_t profile = 66;
  std::uint8_t constraint = 0xC0;
  std::uint8_t level = 31;
  std::uint32_t id = 0;
  std::uint32_t chroma = 1;  // written for the high profiles only
  bool separate = false;
  std::uint32_t luma_minus8 = 0;
  std::uint32_t chroma_minus8 = 0;
  // Absent: no matrix. Else one entry per list; an empty entry is a list not present.
  std::optional<std::vector<std::vector<std::int32_t>>> scaling;
  std::uint32_t poc_type = 0;
  std::vector<std::int32_t> poc_cycle;
  std::uint32_t width_mbs_minus1 = 0;
  std::uint32_t height_units_minus1 = 0;
  bool frame_mbs_only = true;
  std::optional<std::array<std::uint32_t, 4>> crop;  // left, right, top, bottom
};

bool high_profile(std::uint8_t p) {
  // These are the profiles for which make_sps writes the chroma format, bit depths and scaling
  // matrix.
  for (const int h : {44, 83, 86, 100, 110, 118, 122, 128, 134, 135, 138, 139, 244}) {
    if (p == h) return true;
  }
  return false;
}

// The whole NAL unit, header byte 0x67 first.
std::vector<std::uint8_t> make_sps(const SpsFields& f) {
  BitWriter w;
  w.u(8, f.profile);
  w.u(8, f.constraint);
  w.u(8, f.level);
  w.ue(f.id);
  if (high_profile(f.profile)) {
    w.ue(f.chroma);
    // The separate-colour-plane flag is coded only for chroma format 3.
    if (f.chroma == 3) w.u(1, f.separate);
    w.ue(f.luma_minus8);
    w.ue(f.chroma_minus8);
    // The transform-bypass flag, always 0 here.
    w.u(1, 0);
    w.u(1, f.scaling.has_value());
    if (f.scaling) {
      // One present flag per entry, followed by its deltas when present. The number of lists is
      // just the vector's size, so the tests choose 8 or 12.
      for (const auto& list : *f.scaling) {
        w.u(1, !list.empty());
        for (const std::int32_t delta : list) w.se(delta);
      }
    }
  }
  w.ue(0);  // log2_max_frame_num_minus4
  w.ue(f.poc_type);
  // Pic-order-count type 0 carries one more ue, here 2.
  if (f.poc_type == 0) w.ue(2);
  if (f.poc_type == 1) {
    // Type 1 carries the always-zero flag and two fixed signed offsets, then the cycle length and
    // one signed offset per cycle entry.
    w.u(1, 0);
    w.se(-3);
    w.se(7);
    w.ue(static_cast<std::uint32_t>(f.poc_cycle.size()));
    for (const std::int32_t offset : f.poc_cycle) w.se(offset);
  }
  w.ue(1);  // max_num_ref_frames
  w.u(1, 0);
  w.ue(f.width_mbs_minus1);
  w.ue(f.height_units_minus1);
  w.u(1, f.frame_mbs_only);
  // The adaptive frame/field flag follows only when frame_mbs_only is false.
  if (!f.frame_mbs_only) w.u(1, 1);
  // The direct 8x8 inference flag, set.
  w.u(1, 1);
  w.u(1, f.crop.has_value());
  if (f.crop) {
    for (const std::uint32_t offset : *f.crop) w.ue(offset);
  }
  w.u(1, 0);  // no VUI
  // 0x67 is the NAL header: nal_ref_idc 3, unit type 7. It is kept out of escaped(), so only the
  // payload gets emulation prevention.
  std::vector<std::uint8_t> nal = {0x67};
  const auto body = w.escaped();
  nal.insert(nal.end(), body.begin(), body.end());
  return nal;
}

// A scaling list of `n` deltas that reaches every value once and never hits 0.
std::vector<std::int32_t> explicit_list(unsigned n) {
  std::vector<std::int32_t> deltas;
  // From the starting scale 8 the scales run 5, 10, 7, 12, rising by 2 per pair, so none reaches 0
  // and the list is read to full length.
  for (unsigned i = 0; i < n; ++i) deltas.push_back(i % 2 ? 5 : -3);
  return deltas;
}

// Every list of a matrix present and coded in full: 16 entries for the first
// six lists, 64 for the others.
std::vector<std::vector<std::int32_t>> full_matrix(unsigned lists) {
  std::vector<std::vector<std::int32_t>> matrix;
  for (unsigned i = 0; i < lists; ++i) matrix.push_back(explicit_list(i < 6 ? 16 : 64));
  return matrix;
}

SpsFields hd() {
  // 120 macroblocks are 1920 pixels wide and 68 are 1088 rows high. A bottom crop of 4 units, each
  // 2 rows in 4:2:0 frames, leaves 1080.
  SpsFields f;
  f.width_mbs_minus1 = 119;
  f.height_units_minus1 = 67;
  f.crop = std::array<std::uint32_t, 4>{0, 0, 0, 4};
  return f;
}

template <typename Edit>
SpsFields with(SpsFields f, Edit edit) {
  edit(f);
  return f;
}

TEST(ParseSps, PictureSizeFromSyntheticParameterSets) {
  constexpr std::uint32_t kMax = 0xFFFFFFFF;
  // Starting from scale 8, a delta of -8 makes the next scale 0.
  const std::vector<std::int32_t> use_default = {-8};  // next scale 0 ends the list
  struct Case {
    const char* name;
    SpsFields fields;
    std::uint32_t width, height;
  };
  // Worked crops: interlaced 4:2:0 is 2*34*16 = 1088 rows, less 2 units of 4 rows, giving 1080.
  // 4:2:2 has crop units of 2 columns and 1 row, giving 32-2 = 30 by 32-3 = 29. Monochrome,
  // separate 4:4:4 planes and chroma 9 all crop 1 pixel a unit, so 16-3 = 13.
  const Case cases[] = {
      {"1080p baseline, bottom crop of 4 rows pairs", hd(), 1920, 1080},
      {"interlaced 4:2:0 crops 4 rows a unit", with(hd(), [](SpsFields& f) {
         f.profile = 100;
         f.frame_mbs_only = false;
         f.height_units_minus1 = 33;
         f.crop = std::array<std::uint32_t, 4>{0, 0, 0, 2};
       }), 1920, 1080},
      {"4:2:2 crops 2 columns and 1 row a unit", with(SpsFields{}, [](SpsFields& f) {
         f.profile = 122;
         f.chroma = 2;
         f.width_mbs_minus1 = 1;
         f.height_units_minus1 = 1;
         f.crop = std::array<std::uint32_t, 4>{1, 0, 0, 3};
       }), 30, 29},
      {"interlaced 4:2:2 crops 2 rows a unit", with(SpsFields{}, [](SpsFields& f) {
         f.profile = 122;
         f.chroma = 2;
         f.frame_mbs_only = false;
         f.crop = std::array<std::uint32_t, 4>{0, 0, 1, 0};
       }), 16, 30},
      {"4:4:4 separate planes crop 1 a unit", with(SpsFields{}, [](SpsFields& f) {
         f.profile = 244;
         f.chroma = 3;
         f.separate = true;
         f.width_mbs_minus1 = 1;
         f.height_units_minus1 = 1;
         f.crop = std::array<std::uint32_t, 4>{1, 0, 0, 1};
       }), 31, 31},
      {"monochrome crops 1 a unit", with(SpsFields{}, [](SpsFields& f) {
         f.profile = 100;
         f.chroma = 0;
         f.crop = std::array<std::uint32_t, 4>{0, 1, 1, 0};
       }), 15, 15},
      {"chroma_format_idc above 3", with(SpsFields{}, [](SpsFields& f) {
         f.profile = 100;
         f.chroma = 9;
         f.scaling = full_matrix(8);
         f.crop = std::array<std::uint32_t, 4>{3, 0, 0, 0};
       }), 13, 16},
      {"8 scaling lists, explicit, default and absent", with(hd(), [&](SpsFields& f) {
         f.profile = 100;
         f.scaling = std::vector<std::vector<std::int32_t>>{
             explicit_list(16), use_default, {}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
             {120, -200, -184}, {}, explicit_list(64), use_default};
       }), 1920, 1080},
      {"12 scaling lists for 4:4:4", with(hd(), [](SpsFields& f) {
         f.profile = 244;
         f.chroma = 3;
         f.scaling = full_matrix(12);
         f.crop = std::array<std::uint32_t, 4>{0, 0, 0, 8};
       }), 1920, 1080},
      {"poc type 1, cycle of 255", with(hd(), [](SpsFields& f) {
         f.poc_type = 1;
         f.poc_cycle = std::vector<std::int32_t>(255, -2);
       }), 1920, 1080},
      {"poc type 2", with(hd(), [](SpsFields& f) { f.poc_type = 2; }), 1920, 1080},
      {"widest picture saturates", with(SpsFields{}, [](SpsFields& f) { f.width_mbs_minus1 = 0xFFFFFFFE; }),
       kMax, 16},
      {"2^28 macroblocks saturate", with(SpsFields{}, [](SpsFields& f) { f.width_mbs_minus1 = (1u << 28) - 1; }),
       kMax, 16},
      {"just below 2^28 macroblocks", with(SpsFields{}, [](SpsFields& f) { f.width_mbs_minus1 = (1u << 28) - 2; }),
       0xFFFFFFF0, 16},
      {"tallest interlaced picture", with(SpsFields{}, [](SpsFields& f) {
         f.frame_mbs_only = false;
         // 2^31 - 1 map units, doubled for field pairs and times 16, is expected to saturate. One
         // more unit is refused as an overflow in the next test.
         f.height_units_minus1 = 0x7FFFFFFE;
       }), 16, kMax},
      {"long codes need emulation prevention", with(SpsFields{}, [](SpsFields& f) {
         f.width_mbs_minus1 = 1u << 30;  // 30 zero bits in a row
         f.height_units_minus1 = 1u << 20;
         f.crop = std::array<std::uint32_t, 4>{0, 0, 0, 1u << 20};
       }), kMax, ((1u << 20) + 1) * 16 - (1u << 21)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> nal = make_sps(c.fields);
    const auto info = parse_sps_picture_size(nal);
    ASSERT_TRUE(info.has_value()) << info.error().what();
    EXPECT_EQ(info->width, c.width);
    EXPECT_EQ(info->height, c.height);
  }
  // The last case really carries emulation-prevention bytes.
  EXPECT_NE(hex(make_sps(std::rbegin(cases)->fields)).find("00 00 03"), std::string::npos);
}

TEST(ParseSps, RefusesWithTheExactReason) {
  constexpr std::uint32_t kMax = 0xFFFFFFFF;
  struct Case {
    const char* name;
    SpsFields fields;
    const char* reason;
  };
  const Case cases[] = {
      {"poc cycle of 256", with(hd(), [](SpsFields& f) {
         f.poc_type = 1;
         // A cycle of 255 parses above, so 256 is the first refused length.
         f.poc_cycle = std::vector<std::int32_t>(256, 1);
       }), "pic_order_cnt cycle of 256"},
      {"poc type 3", with(hd(), [](SpsFields& f) { f.poc_type = 3; }), "pic_order_cnt_type 3"},
      {"crop removes the width", with(SpsFields{}, [](SpsFields& f) {
         // 16 columns minus (4 + 4) units of 2 columns leaves 0; the height case crops 9 units of
         // 2 rows from 16.
         f.crop = std::array<std::uint32_t, 4>{4, 4, 0, 0};
       }), "picture has a zero dimension"},
      {"crop removes the height", with(SpsFields{}, [](SpsFields& f) {
         f.crop = std::array<std::uint32_t, 4>{0, 0, 9, 0};
       }), "picture has a zero dimension"},
      {"saturated crop against a saturated width", with(SpsFields{}, [](SpsFields& f) {
         f.width_mbs_minus1 = 0xFFFFFFFE;
         f.crop = std::array<std::uint32_t, 4>{kMax - 1, kMax - 1, 0, 0};
       }), "picture has a zero dimension"},
      {"height overflow", with(SpsFields{}, [](SpsFields& f) {
         f.frame_mbs_only = false;
         f.height_units_minus1 = 0x7FFFFFFF;
       }), "picture height overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto info = parse_sps_picture_size(make_sps(c.fields));
    ASSERT_FALSE(info.has_value());
    EXPECT_EQ(info.error().message(), std::string("invalid H.264 bitstream: ") + c.reason);
  }
}

TEST(ParseSps, CutShortInputEndsEarly) {
  const std::vector<std::uint8_t> nal = make_sps(with(hd(), [](SpsFields& f) {
    f.profile = 100;
    f.scaling = full_matrix(8);
  }));
  // The parser must accept the whole unit, so the failures below come from truncation alone.
  const auto full = parse_sps_picture_size(nal);
  ASSERT_TRUE(full.has_value());
  // The last byte holds the trailing bits; everything before it is needed.
  for (std::size_t n = 0; n + 1 < nal.size(); ++n) {
    // n = 0 passes an empty span, which must fail the same way.
    const auto info = parse_sps_picture_size(std::span(nal).first(n));
    ASSERT_FALSE(info.has_value()) << n;
    EXPECT_STREQ(info.error().what(), "invalid H.264 bitstream: bitstream ended early") << n;
  }
}

TEST(ParseSps, HeaderByteIsOptional) {
  const std::vector<std::uint8_t> nal = make_sps(with(hd(), [](SpsFields& f) {
    f.profile = 100;
    f.id = 5;
    f.constraint = 0x0C;
    f.level = 40;
    // Bit depths 8 + 300 and 8 + 0xFFFFFFFE both come out as 255 in the expected SpsInfo.
    f.luma_minus8 = 300;
    f.chroma_minus8 = 0xFFFFFFFE;
  }));
  const auto with_header = parse_sps_picture_size(nal);
  ASSERT_TRUE(with_header.has_value());
  EXPECT_EQ(*with_header, (SpsInfo{5, 1, 1920, 1080, 100, 0x0C, 40, 255, 255, false, true}));
  EXPECT_EQ(parse_sps_picture_size(std::span(nal).subspan(1)).value(), *with_header);

  // A profile_idc whose low five bits are 7 is taken for the header byte.
  const std::vector<std::uint8_t> odd = make_sps(with(hd(), [](SpsFields& f) { f.profile = 39; }));
  ASSERT_TRUE(parse_sps_picture_size(odd).has_value());
  const auto headerless = parse_sps_picture_size(std::span(odd).subspan(1));
  EXPECT_FALSE(headerless.has_value() && headerless->profile_idc == 39);

  EXPECT_STREQ(parse_sps_picture_size({}).error().what(), "invalid H.264 bitstream: bitstream ended early");
  // In "67 00 00 03" the 03 is an emulation-prevention byte, so the payload is only two zero
  // bytes.
  for (const char* input : {"67", "67 42 00", "42 00", "67 00 00 03"}) {
    const auto short_input = testing::unhex(input);
    EXPECT_STREQ(parse_sps_picture_size(short_input).error().what(),
                 "invalid H.264 bitstream: bitstream ended early")
        << input;
  }
}

TEST(ParseSps, ScalingListStopsAtAZeroScale) {
  // delta -8 makes the next scale 0: the rest of the list is not coded.
  BitWriter w;
  // Each list starts from scale 8.
  w.se(-2);   // 8 -> 6
  w.se(-6);   // 6 -> 0: list ends
  w.ue(42);   // what follows the list
  const auto coded = w.escaped();
  BitReader r(coded);
  ASSERT_TRUE(skip_scaling_list(r, 64).has_value());
  EXPECT_EQ(read_exp_golomb(r).value(), 42u);

  BitWriter all;
  // 8 - 250 wraps to 14, and 14 + 250 wraps back to 8, so the scales alternate 14 and 8.
  for (int i = 0; i < 16; ++i) all.se(i % 2 ? 250 : -250);  // wraps modulo 256, never 0
  all.ue(7);
  const auto full = all.escaped();
  BitReader r2(full);
  ASSERT_TRUE(skip_scaling_list(r2, 16).has_value());
  EXPECT_EQ(read_exp_golomb(r2).value(), 7u);

  // "011" is se(-1). Two deltas give two entries before the bits run out, short of 16.
  const std::vector<std::uint8_t> cut = bits("011 011");  // two deltas of 16 entries
  BitReader r3(cut);
  EXPECT_STREQ(skip_scaling_list(r3, 16).error().what(), "invalid H.264 bitstream: bitstream ended early");
}

std::vector<std::uint8_t> read_fixture(const std::string& name) {
  std::ifstream in(std::string(JV_TEST_DATA_DIR) + "/h264/" + name + ".h264", std::ios::binary);
  // A file that cannot be opened reads as empty, which ASSERT_FALSE(stream.empty()) below reports.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Parameter sets written by real encoders, asked for these sizes (see
// scripts/h264_fixtures/make_fixtures.sh).
TEST(ParseSps, EncoderFixtures) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
    std::uint8_t profile;
    std::uint32_t chroma;
    std::uint8_t bit_depth;
    bool frame_mbs_only;
  };
  const Case cases[] = {
      {"x264_33x17_yuv444", 33, 17, 244, 3, 8, true},
      {"x264_33x17_yuv444_cqm", 33, 17, 244, 3, 8, true},
      {"x264_33x17_gray", 33, 17, 100, 0, 8, true},
      {"x264_34x17_yuv422", 34, 17, 122, 2, 8, true},
      {"x264_34x18", 34, 18, 100, 1, 8, true},
      {"x264_720x1280", 720, 1280, 100, 1, 8, true},
      {"x264_720x1280_baseline", 720, 1280, 66, 1, 8, true},
      {"x264_1080x2400", 1080, 2400, 100, 1, 8, true},
      {"x264_1080x2400_10bit", 1080, 2400, 110, 1, 10, true},
      {"x264_1080x2400_cqm_jvt", 1080, 2400, 100, 1, 8, true},
      {"x264_1280x720_cqm_custom", 1280, 720, 100, 1, 8, true},
      {"x264_1920x1080_interlaced", 1920, 1080, 100, 1, 8, false},
      {"openh264_34x18", 34, 18, 66, 1, 8, true},
      {"openh264_720x1280", 720, 1280, 66, 1, 8, true},
      {"openh264_1080x2400", 1080, 2400, 66, 1, 8, true},
      {"openh264_720x1280_high", 720, 1280, 100, 1, 8, true},
      {"openh264_1080x2400_main", 1080, 2400, 77, 1, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> stream = read_fixture(c.name);
    ASSERT_FALSE(stream.empty());
    const ParameterSets sets = collect_parameter_sets(stream);
    ASSERT_EQ(sets.sps.size(), 1u);
    ASSERT_EQ(sets.pps.size(), 1u);
    const auto info = parse_sps_picture_size(sets.sps[0]);
    ASSERT_TRUE(info.has_value()) << info.error().what();
    EXPECT_EQ(info->width, c.width);
    EXPECT_EQ(info->height, c.height);
    EXPECT_EQ(info->profile_idc, c.profile);
    EXPECT_EQ(info->chroma_format_idc, c.chroma);
    EXPECT_EQ(info->bit_depth_luma, c.bit_depth);
    EXPECT_EQ(info->bit_depth_chroma, c.bit_depth);
    EXPECT_EQ(info->frame_mbs_only, c.frame_mbs_only);
    // Dropping the header byte must give the same info, as in HeaderByteIsOptional.
    EXPECT_EQ(parse_sps_picture_size(std::span(sets.sps[0]).subspan(1)).value(), *info);

    const auto record = build_avc_decoder_config(sets.sps[0], sets.pps[0]);
    ASSERT_TRUE(record.has_value());
    // The record is expected to add 11 bytes besides the two parameter sets.
    EXPECT_EQ(record->size(), 11 + sets.sps[0].size() + sets.pps[0].size());
  }
}

}  // namespace
}  // namespace jorvanteli::proto
