/*
 * Tests decoding of server frames. The first byte selects the message type, and each type has
 * exact length rules, payload bounds and value ranges; a violation must produce a given error kind
 * and text. Media payloads come back as slices sharing the received buffer. The tests also check
 * that such a slice keeps its bytes after the decoded message is gone.
 */
#include "jorvanteli/proto/server_message.hpp"

#include <gtest/gtest.h>

#include "hex.hpp"

namespace jorvanteli::proto {
namespace {

using testing::hex;
using testing::hex_bytes;
using Kind = ProtoError::Kind;

// Builds a message from a hex head padded with EE bytes up to total, for cases where only the
// length matters.
Bytes with_length(std::string_view head, std::size_t total) {
  std::vector<std::uint8_t> bytes = testing::unhex(head);
  bytes.resize(total, 0xEE);
  return Bytes::adopt(std::move(bytes));
}

TEST(DecodeServerMessage, RefusesMalformedMessagesWithTheirExactError) {
  struct Case {
    const char* name;
    Bytes message;
    Kind kind;
    const char* text;
  };
  // A config frame must be exactly 13 or 15 bytes, an IME frame exactly 10 and a wake frame
  // exactly 2. Video needs 13 bytes and audio 17 bytes after the type byte before their payload.
  // Truncation texts count bytes after the type byte, so a 13-byte video frame reports 12 of 13.
  const Case cases[] = {
      {"empty", Bytes(), Kind::EmptyFrame, "empty frame"},
      {"type 0x00", hex_bytes("00"), Kind::UnknownFrameType, "unknown frame type 0x00"},
      {"type 0x06", hex_bytes("06 01"), Kind::UnknownFrameType, "unknown frame type 0x06"},
      {"type 0xab", hex_bytes("ab"), Kind::UnknownFrameType, "unknown frame type 0xab"},
      {"config of 14", with_length("01", 14), Kind::InvalidFrameLength, "invalid 0x01 frame length 14"},
      {"config of 12", with_length("01", 12), Kind::InvalidFrameLength, "invalid 0x01 frame length 12"},
      {"config of 16", with_length("01", 16), Kind::InvalidFrameLength, "invalid 0x01 frame length 16"},
      {"video of 1", hex_bytes("02"), Kind::Truncated, "truncated 0x02 frame: 0 of 13 bytes"},
      {"video of 13", with_length("02", 13), Kind::Truncated, "truncated 0x02 frame: 12 of 13 bytes"},
      {"video L=0", hex_bytes("02 03 0000000000000001 00000000 aa"), Kind::EmptyPayload,
       "empty payload in 0x02 frame"},
      {"video overrun", with_length("02 00 0000000000000000 00000007", 20), Kind::PayloadOverrun,
       "declared payload of 7 bytes overruns the 6 available"},
      {"video huge L", hex_bytes("02 00 0000000000000000 ffffffff 01"), Kind::PayloadOverrun,
       "declared payload of 4294967295 bytes overruns the 1 available"},
      {"pong of 8", with_length("03", 8), Kind::Truncated, "truncated 0x03 frame: 7 of 8 bytes"},
      {"audio of 17", with_length("04", 17), Kind::Truncated, "truncated 0x04 frame: 16 of 17 bytes"},
      {"audio L=0", with_length("04 00616163 00 0000000000000000 00000000", 19), Kind::EmptyPayload,
       "empty payload in 0x04 frame"},
      {"audio overrun", with_length("04 00616163 00 0000000000000000 00000003", 20),
       Kind::PayloadOverrun, "declared payload of 3 bytes overruns the 2 available"},
      {"ime of 9", with_length("05 00", 9), Kind::InvalidFrameLength, "invalid 0x05 frame length 9"},
      {"ime of 11", with_length("05 00", 11), Kind::InvalidFrameLength, "invalid 0x05 frame length 11"},
      {"ime active 2", hex_bytes("05 02 00000000 00000000"), Kind::OutOfRange,
       "IME active flag 2 is out of range"},
      {"summaries of 1", hex_bytes("07"), Kind::Truncated, "truncated 0x07 frame: 0 of 1 bytes"},
      {"summaries bad utf8", hex_bytes("07 61 ff 62"), Kind::InvalidUtf8,
       "invalid UTF-8 in automation summaries"},
      {"summaries overlong", hex_bytes("07 c0 80"), Kind::InvalidUtf8, "invalid UTF-8 in automation summaries"},
      {"summaries surrogate", hex_bytes("07 ed a0 80"), Kind::InvalidUtf8,
       "invalid UTF-8 in automation summaries"},
      {"summaries cut char", hex_bytes("07 e2 82"), Kind::InvalidUtf8, "invalid UTF-8 in automation summaries"},
      {"wake of 1", hex_bytes("08"), Kind::InvalidFrameLength, "invalid 0x08 frame length 1"},
      {"wake of 3", hex_bytes("08 01 00"), Kind::InvalidFrameLength, "invalid 0x08 frame length 3"},
      {"wake 5", hex_bytes("08 05"), Kind::OutOfRange, "wake state 5 is out of range"},
  };
  // The available payload is the message size minus the header: 20 - 14 = 6 bytes for a 20-byte
  // video message and 20 - 18 = 2 for audio. A declared length of 0 is EmptyPayload.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decode_server_message(c.message);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().kind(), c.kind);
    EXPECT_STREQ(decoded.error().what(), c.text);
  }
}

TEST(DecodeServerMessage, VideoConfigWithAndWithoutRotation) {
  // A 13-byte config has no rotation; 15 bytes add a 16-bit rotation, here 005a giving 90.
  auto plain = decode_server_message(hex_bytes("01 68323634 000002d0 00000500"));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(std::get<VideoConfig>(*plain), (VideoConfig{kCodecH264, 720, 1280, std::nullopt}));

  auto rotated = decode_server_message(hex_bytes("01 68323634 00000438 00000960 005a"));
  ASSERT_TRUE(rotated.has_value());
  EXPECT_EQ(std::get<VideoConfig>(*rotated), (VideoConfig{kCodecH264, 1080, 2400, 90}));
}

TEST(DecodeServerMessage, MediaPayloadsAreSlicesOfTheMessage) {
  // Bytes after the declared payload are ignored.
  const Bytes video = hex_bytes("02 03 0102030405060708 00000004 00000165 ffff");
  // The payload starts after the 14-byte header and takes exactly the declared 4 bytes.
  auto decoded = decode_server_message(video);
  ASSERT_TRUE(decoded.has_value());
  const auto& unit = std::get<VideoAccessUnit>(*decoded);
  EXPECT_EQ(unit.flags, 3);
  EXPECT_TRUE(unit.is_config());
  EXPECT_TRUE(unit.is_keyframe());
  EXPECT_EQ(unit.pts, 0x0102030405060708u);
  EXPECT_EQ(hex(unit.data), "00 00 01 65");
  EXPECT_EQ(unit.data.data(), video.data() + 14);  // shared, not copied

  // The audio header is 18 bytes, so the payload starts at offset 18; an all-ones pts is kept
  // unchanged.
  const Bytes audio = hex_bytes("04 00616163 01 ffffffffffffffff 00000002 abcd 99");
  decoded = decode_server_message(audio);
  ASSERT_TRUE(decoded.has_value());
  const auto& packet = std::get<AudioPacket>(*decoded);
  EXPECT_EQ(packet.codec, kCodecAac);
  EXPECT_EQ(packet.flags, 1);
  EXPECT_EQ(packet.pts, 0xffffffffffffffffu);
  EXPECT_EQ(hex(packet.data), "ab cd");
  EXPECT_EQ(packet.data.data(), audio.data() + 18);
}

// The payload is a Bytes handle that shares the message storage, so a copy of it keeps the bytes
// alive after both the decoded message and the input handle leave scope.
TEST(DecodeServerMessage, PayloadOutlivesTheCallersHandle) {
  Bytes unit_data;
  {
    auto decoded = decode_server_message(hex_bytes("02 00 0000000000000009 00000002 4142"));
    ASSERT_TRUE(decoded.has_value());
    unit_data = std::get<VideoAccessUnit>(*decoded).data;
  }
  EXPECT_EQ(hex(unit_data), "41 42");
}

// A pong reads 8 bytes after the type byte. The optional extra needs 8 more, which means 17 bytes
// in total, and any bytes beyond what is read are ignored.
TEST(DecodeServerMessage, PongExtraOnlyFromSeventeenBytes) {
  const double sent_at = 1234.5;
  const std::string bits = "40934a0000000000";  // 1234.5
  // 9 bytes: no extra; 16 bytes: trailing bytes ignored, still no extra.
  for (const std::size_t total : {9u, 16u}) {
    auto decoded = decode_server_message(with_length("03" + bits, total));
    ASSERT_TRUE(decoded.has_value());
    const auto& pong = std::get<Pong>(*decoded);
    EXPECT_EQ(pong.sent_at_ms(), sent_at);
    EXPECT_FALSE(pong.extra.has_value()) << total;
  }
  for (const std::size_t total : {17u, 30u}) {
    auto decoded = decode_server_message(with_length("03" + bits + "0000000000000010", total));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(std::get<Pong>(*decoded).extra, std::optional<std::uint64_t>(16)) << total;
  }
}

TEST(DecodeServerMessage, StateMessages) {
  // IME state is a flag byte of 0 or 1 followed by two 32-bit values copied unchanged, here 1 and
  // fffffffe.
  auto ime = decode_server_message(hex_bytes("05 01 00000001 fffffffe"));
  ASSERT_TRUE(ime.has_value());
  EXPECT_EQ(std::get<ImeState>(*ime), (ImeState{true, 1, 0xfffffffe}));

  // Summaries are the rest of the message taken as text and accepted only as valid UTF-8;
  // Bytes::copy builds the message from a string literal.
  auto summaries = decode_server_message(Bytes::copy(std::string_view("\x07[{\"id\":\"\xc3\xa9\"}]")));
  ASSERT_TRUE(summaries.has_value());
  EXPECT_EQ(std::get<AutomationSummaries>(*summaries).text, "[{\"id\":\"\xc3\xa9\"}]");

  // A wake byte of 0 means asleep and 1 means awake; other values are refused in the error cases
  // above.
  for (const auto& [hex_text, awake] : {std::pair{"08 00", false}, std::pair{"08 01", true}}) {
    auto wake = decode_server_message(hex_bytes(hex_text));
    ASSERT_TRUE(wake.has_value());
    EXPECT_EQ(std::get<WakeState>(*wake).awake, awake);
  }
}

}  // namespace
}  // namespace jorvanteli::proto
