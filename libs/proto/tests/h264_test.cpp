/*
 * Tests the H.264 Annex-B helpers. These split a byte stream at start codes into NAL units,
 * rewrite the units with four-byte length prefixes, and collect SPS and PPS units by type. They
 * also build the decoder configuration record from one SPS and one PPS, with its size limits and
 * exact error texts.
 */
#include "jorvanteli/proto/h264.hpp"

#include <gtest/gtest.h>

#include "hex.hpp"

namespace jorvanteli::proto {
namespace {

using testing::hex;
using testing::hex_bytes;

TEST(SplitAnnexB, UnitsLoseStartCodesAndTrailingZeros) {
  struct Case {
    const char* input;
    std::vector<std::string> units;
  };
  // These cases fix the rules. Bytes before the first start code are dropped, and both three- and
  // four-byte start codes split. Zero bytes before the next start code or at the end are trimmed,
  // and a unit left empty is not returned.
  const Case cases[] = {
      {"", {}},
      {"00 00", {}},
      {"00 00 01", {}},
      {"65 aa bb", {}},                                        // no start code
      {"00 00 01 65 aa 00 00 00 01 41 bb 00", {"65 aa", "41 bb"}},
      {"00 00 00 01 67 42 00 00 01 68 ce", {"67 42", "68 ce"}},
      {"ff ee 00 00 01 65", {"65"}},                            // leading bytes ignored
      {"00 00 01 00 00 00", {}},                                // only zeros after the start code
      {"00 00 01 00 00 01 67", {"67"}},                         // empty unit dropped
      {"00 00 01 65 00 00 01", {"65"}},                         // start code at the very end
      {"00 00 01 65 00 00 03 01 00 00 01 41", {"65 00 00 03 01", "41"}},  // 00 00 03 is no start code
      {"00 00 01 65 00 01 00 00 02 01", {"65 00 01 00 00 02 01"}},
      {"00 00 00 00 00 01 09 f0 00 00 00 00", {"09 f0"}},     // long zero runs
      {"00 00 01 01 00 00 01 01", {"01", "01"}},
  };
  // Both splitters must agree; the shared variant is also checked to point into the input's own
  // memory.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Bytes input = hex_bytes(c.input);
    std::vector<std::string> borrowed;
    for (const auto unit : split_annexb(input)) borrowed.push_back(hex(unit));
    EXPECT_EQ(borrowed, c.units);

    const auto shared = split_annexb_shared(input);
    ASSERT_EQ(shared.size(), c.units.size());
    for (std::size_t i = 0; i < shared.size(); ++i) {
      EXPECT_EQ(hex(shared[i]), c.units[i]);
      EXPECT_GE(shared[i].data(), input.data());  // a slice, not a copy
      EXPECT_LE(shared[i].end(), input.end());
    }
  }
}

TEST(AnnexBToAvcc, PrefixesEveryUnitWithItsLength) {
  // Each start code is replaced by the unit's four-byte big-endian length, so 67 42 becomes 00 00
  // 00 02 67 42.
  const auto avcc = annexb_to_avcc(hex_bytes("00 00 00 01 67 42 00 00 01 68 ce"));
  ASSERT_TRUE(avcc.has_value());
  EXPECT_EQ(hex(*avcc), "00 00 00 02 67 42 00 00 00 02 68 ce");

  // 70000 bytes minus the 3-byte start code leave a 69997-byte unit with the prefix 00 01 11 6d,
  // so lengths above 16 bits are written in full.
  std::vector<std::uint8_t> big = {0, 0, 1, 0x65};
  big.resize(70000, 0x11);
  const auto long_unit = annexb_to_avcc(Bytes::adopt(std::move(big)));
  ASSERT_TRUE(long_unit.has_value());
  ASSERT_EQ(long_unit->size(), 4u + 69997u);
  EXPECT_EQ(hex(long_unit->span().first(5)), "00 01 11 6d 65");

  // Input that yields no unit, whether empty, lacking a start code or only zeros, is an error
  // rather than empty output.
  for (const char* input : {"", "65 88 84", "00 00 01 00 00"}) {
    const auto failed = annexb_to_avcc(hex_bytes(input));
    ASSERT_FALSE(failed.has_value()) << input;
    EXPECT_STREQ(failed.error().what(), "invalid H.264 bitstream: no Annex-B start code");
  }
}

TEST(CollectParameterSets, CopiesSpsAndPpsInOrder) {
  const Bytes unit = hex_bytes("00 00 00 01 67 64 00 1f 00 00 01 68 ee 3c 80 00 00 01 06 05 ff"
                               " 00 00 01 27 4d 00 00 00 01 65 88 00 00 01 28 ce");
  // Units are classified by the low five bits of their first byte, so 27 counts as an SPS and 28
  // as a PPS just like 67 and 68. Other types, such as 06 and 65, are skipped, and each list keeps
  // stream order.
  const ParameterSets sets = collect_parameter_sets(unit);
  ASSERT_EQ(sets.sps.size(), 2u);
  ASSERT_EQ(sets.pps.size(), 2u);
  EXPECT_EQ(hex(sets.sps[0]), "67 64 00 1f");
  EXPECT_EQ(hex(sets.sps[1]), "27 4d");  // nal_ref_idc bits do not matter
  EXPECT_EQ(hex(sets.pps[0]), "68 ee 3c 80");
  EXPECT_EQ(hex(sets.pps[1]), "28 ce");
  EXPECT_TRUE(collect_parameter_sets(hex_bytes("00 00 01 65 88")).sps.empty());
}

TEST(BuildAvcDecoderConfig, WritesTheRecord) {
  const auto record = build_avc_decoder_config(testing::unhex("67 64 00 1f ac"), testing::unhex("68 ee 3c 80"));
  ASSERT_TRUE(record.has_value());
  // Record bytes 1 to 3 repeat SPS bytes 1 to 3, and each parameter set is written after a 16-bit
  // length.
  EXPECT_EQ(hex(*record), "01 64 00 1f ff e1 00 05 67 64 00 1f ac 01 00 04 68 ee 3c 80");

  const std::vector<std::uint8_t> sps_max = [] {
    std::vector<std::uint8_t> v(65535, 0xAA);
    v[0] = 0x67;
    return v;
  }();
  const auto largest = build_avc_decoder_config(sps_max, testing::unhex("68 ce"));
  ASSERT_TRUE(largest.has_value());
  // The record has 11 bytes beyond the two sets, and bytes 6 and 7 hold the SPS length, so a
  // 65535-byte SPS still fits its 16-bit field.
  EXPECT_EQ(largest->size(), 11u + 65535u + 2u);
  EXPECT_EQ(hex(largest->span().subspan(6, 2)), "ff ff");
}

TEST(BuildAvcDecoderConfig, RefusesMalformedParameterSets) {
  std::vector<std::uint8_t> sps_too_long(65536, 0);
  sps_too_long[0] = 0x67;
  std::vector<std::uint8_t> pps_too_long(65536, 0);
  pps_too_long[0] = 0x68;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> sps, pps;
    const char* text;
  };
  // An SPS shorter than 4 bytes or not of NAL type 7 is refused, as is a PPS shorter than 2 bytes
  // or not of type 8. The SPS is checked first. A 65536-byte set no longer fits its 16-bit length
  // field.
  const Case cases[] = {
      {"3-byte SPS", testing::unhex("67 64 00"), testing::unhex("68 ce"),
       "invalid H.264 bitstream: missing or malformed SPS"},
      {"SPS of type 8", testing::unhex("68 64 00 1f"), testing::unhex("68 ce"),
       "invalid H.264 bitstream: missing or malformed SPS"},
      {"bad SPS before bad PPS", {}, {}, "invalid H.264 bitstream: missing or malformed SPS"},
      {"PPS of type 5", testing::unhex("67 64 00 1f"), testing::unhex("65 88"),
       "invalid H.264 bitstream: missing or malformed PPS"},
      {"1-byte PPS", testing::unhex("67 64 00 1f"), testing::unhex("68"),
       "invalid H.264 bitstream: missing or malformed PPS"},
      {"SPS too long", sps_too_long, pps_too_long, "SPS length 65536 is out of range"},
      {"PPS too long", testing::unhex("67 64 00 1f"), pps_too_long, "PPS length 65536 is out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto record = build_avc_decoder_config(c.sps, c.pps);
    ASSERT_FALSE(record.has_value());
    EXPECT_STREQ(record.error().what(), c.text);
  }
}

}  // namespace
}  // namespace jorvanteli::proto
