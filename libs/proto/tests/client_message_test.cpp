/*
 * Tests client frame encoding. Each message kind is first checked byte for byte against a hex
 * table. The limits on sizes, text and keycodes are then checked with their exact error kinds and
 * texts. Control messages also go through encode_control_message, whose payload must equal the
 * frame minus its first byte and whose errors must match. The text helpers are tested for
 * splitting long UTF-8 text at character boundaries into ordered inject-text or IME-commit
 * messages.
 */
#include "jorvanteli/proto/client_message.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "hex.hpp"

namespace jorvanteli::proto {
namespace {

using testing::hex;
using Kind = ProtoError::Kind;

TEST(EncodeClientFrame, EveryFrameKindByteForByte) {
  struct Case {
    const char* name;
    ClientMessage message;
    const char* frame;
  };
  const Case cases[] = {
      {"key down", ControlMessage(control::Key{0, 66, 0, 0}), "10 00 00 00000042 00000000 00000000"},
      {"key up with repeat and meta", ControlMessage(control::Key{1, 0x01020304, 5, 0x41}),
       "10 00 01 01020304 00000005 00000041"},
      {"inject text", ControlMessage(control::InjectText{"h\xc3\xa9"}), "10 01 00000003 68 c3a9"},
      {"inject empty text", ControlMessage(control::InjectText{""}), "10 01 00000000"},
      {"touch", ControlMessage(control::Touch{2, 0x7FFFFF00, -1, 1279, 720, 1280, 65535, 1, 2}),
       "10 02 02 000000007fffff00 ffffffff 000004ff 02d0 0500 ffff 00000001 00000002"},
      {"scroll", ControlMessage(control::Scroll{10, -20, 1080, 2400, -1, 2, 3}),
       "10 03 0000000a ffffffec 0438 0960 ffff 0002 00000003"},
      {"command 0x0b", ControlMessage(control::Command0B{}), "10 0b"},
      {"request keyframe", ControlMessage(control::RequestKeyframe{}), "10 11"},
      {"uhid create", ControlMessage(control::UhidCreate{1, 0x18d1, 0x4ee7, "kb", {0x05, 0x01}}),
       "10 0c 0001 18d1 4ee7 02 6b62 0002 0501"},
      {"uhid input", ControlMessage(control::UhidInput{2, {0xaa, 0xbb, 0xcc}}), "10 0d 0002 0003 aabbcc"},
      {"uhid destroy", ControlMessage(control::UhidDestroy{0xbeef}), "10 0e beef"},
      {"ping", Ping{1234.5, std::nullopt}, "11 40934a0000000000"},
      {"ping with last pts", Ping{0.0, 0x0102030405060708}, "11 0000000000000000 0102030405060708"},
      {"ime commit", ImeInput(ime::Commit{"ok"}), "12 01 6f6b"},
      {"ime composition", ImeInput(ime::Composition{"o"}), "12 02 6f"},
      {"ime empty composition", ImeInput(ime::Composition{""}), "12 02"},
      {"ime key", ImeInput(ime::Key{67}), "12 03 00000043"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto frame = encode_client_frame(c.message);
    ASSERT_TRUE(frame.has_value()) << frame.error().what();
    EXPECT_EQ(hex(*frame), hex(testing::unhex(c.frame)));
    // Only control messages have a standalone encoder. Its payload must be the frame after the
    // leading type byte, which keeps the two encoding paths in agreement.
    if (const auto* control = std::get_if<ControlMessage>(&c.message)) {
      const auto payload = encode_control_message(*control);
      ASSERT_TRUE(payload.has_value());
      EXPECT_EQ(hex(*payload), hex(frame->span().subspan(1)));
    }
  }
}

// Some cases pin the order of checks: an over-long UHID name is reported before a missing
// descriptor, and a 65536-byte descriptor or report is OutOfRange before any frame-size check
// applies.
TEST(EncodeClientFrame, RefusesWhatBreaksTheLimits) {
  const auto bytes = [](std::size_t n) { return std::vector<std::uint8_t>(n, 0x5a); };
  struct Case {
    const char* name;
    ClientMessage message;
    Kind kind;
    const char* text;
  };
  // Frame sizes follow the layouts in the first test. Inject text is 6 header bytes plus the text,
  // so 301 bytes make 307 against the 306 limit. UHID create is 11 bytes plus name and descriptor,
  // so an empty name with 1015 bytes, or a 3-byte name with 1012, makes 1026. UHID input is 6
  // bytes plus the report, so 1020 makes 1026.
  const Case cases[] = {
      {"inject 301 bytes", ControlMessage(control::InjectText{std::string(301, 'a')}), Kind::FrameTooLarge,
       "307-byte 0x10 frame exceeds the 306-byte limit"},
      {"uhid name 128", ControlMessage(control::UhidCreate{1, 2, 3, std::string(128, 'n'), bytes(1)}),
       Kind::OutOfRange, "UHID name length 128 is out of range"},
      {"uhid long name before empty descriptor",
       ControlMessage(control::UhidCreate{1, 2, 3, std::string(200, 'n'), {}}), Kind::OutOfRange,
       "UHID name length 200 is out of range"},
      {"uhid no descriptor", ControlMessage(control::UhidCreate{1, 2, 3, "kb", {}}), Kind::InvalidImeInput,
       "invalid IME input: a UHID device needs a report descriptor"},
      {"uhid descriptor 65536", ControlMessage(control::UhidCreate{1, 2, 3, "", bytes(65536)}),
       Kind::OutOfRange, "UHID descriptor length 65536 is out of range"},
      {"uhid create payload 1025", ControlMessage(control::UhidCreate{1, 2, 3, "", bytes(1015)}),
       Kind::FrameTooLarge, "1026-byte 0x10 frame exceeds the 1025-byte limit"},
      {"uhid create payload with name", ControlMessage(control::UhidCreate{1, 2, 3, "abc", bytes(1012)}),
       Kind::FrameTooLarge, "1026-byte 0x10 frame exceeds the 1025-byte limit"},
      {"uhid input 1020", ControlMessage(control::UhidInput{1, bytes(1020)}), Kind::FrameTooLarge,
       "1026-byte 0x10 frame exceeds the 1025-byte limit"},
      {"uhid input 65536", ControlMessage(control::UhidInput{1, bytes(65536)}), Kind::OutOfRange,
       "UHID report length 65536 is out of range"},
      {"ping NaN", Ping{std::nan(""), std::nullopt}, Kind::OutOfRange, "ping sent_at 0 is out of range"},
      {"ping infinity", Ping{-std::numeric_limits<double>::infinity(), 5}, Kind::OutOfRange,
       "ping sent_at 0 is out of range"},
      {"ime empty commit", ImeInput(ime::Commit{""}), Kind::InvalidImeInput, "invalid IME input: empty text commit"},
      {"ime commit 4097", ImeInput(ime::Commit{std::string(4097, 'x')}), Kind::InvalidImeInput,
       "invalid IME input: text commit of 4097 bytes"},
      {"ime composition 4097", ImeInput(ime::Composition{std::string(4097, 'x')}), Kind::InvalidImeInput,
       "invalid IME input: composition of 4097 bytes"},
      {"ime key 4", ImeInput(ime::Key{4}), Kind::InvalidImeInput, "invalid IME input: keycode 4 is not allowlisted"},
  };
  // Only the failure is checked here, and for control messages the standalone encoder must fail
  // with the same text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto frame = encode_client_frame(c.message);
    ASSERT_FALSE(frame.has_value());
    EXPECT_EQ(frame.error().kind(), c.kind);
    EXPECT_STREQ(frame.error().what(), c.text);
    if (const auto* control = std::get_if<ControlMessage>(&c.message)) {
      EXPECT_STREQ(encode_control_message(*control).error().what(), c.text);
    }
  }
}

TEST(EncodeClientFrame, LargestAcceptedFramesHaveExactSizes) {
  struct Case {
    const char* name;
    ClientMessage message;
    std::size_t size;
  };
  // Each case is the largest input under its limit: 6 + 300 = 306 for text, 11 + 1014 = 1025 for
  // UHID create with an empty name, 6 + 1019 = 1025 for a UHID report, and 2 + 4096 = 4098 for IME
  // text.
  const Case cases[] = {
      {"inject 300", ControlMessage(control::InjectText{std::string(300, 'a')}), 306},
      {"uhid create payload 1024",
       ControlMessage(control::UhidCreate{1, 2, 3, "", std::vector<std::uint8_t>(1014, 1)}), 1025},
      {"uhid input 1019", ControlMessage(control::UhidInput{1, std::vector<std::uint8_t>(1019, 1)}), 1025},
      {"ime commit 4096", ImeInput(ime::Commit{std::string(4096, 'x')}), 4098},
      {"ime composition 4096", ImeInput(ime::Composition{std::string(4096, 'x')}), 4098},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto frame = encode_client_frame(c.message);
    ASSERT_TRUE(frame.has_value()) << frame.error().what();
    EXPECT_EQ(frame->size(), c.size);
  }
  // Every keycode in this set must pass check_ime_input, whereas keycode 4 is refused in the cases
  // above.
  for (const std::uint32_t key : {19u, 20u, 21u, 22u, 61u, 66u, 67u, 112u, 122u, 123u}) {
    EXPECT_TRUE(check_ime_input(ime::Key{key}).has_value()) << key;
  }
}

// value() on a failed result throws the stored ProtoError, so the exception carries the same text
// as error().
TEST(ProtoError, ValueThrowsTheError) {
  const auto frame = encode_client_frame(ImeInput(ime::Key{4}));
  try {
    (void)frame.value();
    FAIL() << "no throw";
  } catch (const ProtoError& e) {
    EXPECT_STREQ(e.what(), "invalid IME input: keycode 4 is not allowlisted");
  }
  EXPECT_STREQ(ProtoError::unsupported_control_type(7).what(), "unsupported control message type 7");
}

// Reduces the chunks to their byte sizes, so each case compares as a short list of numbers.
std::vector<std::size_t> chunk_sizes(const std::vector<std::string>& chunks) {
  std::vector<std::size_t> sizes;
  for (const auto& chunk : chunks) sizes.push_back(chunk.size());
  return sizes;
}

TEST(SplitUtf8Chunks, CutsAtCharacterBoundaries) {
  const std::string e_acute = "\xc3\xa9";
  const std::string emoji = "\xf0\x9f\x98\x80";
  struct Case {
    const char* name;
    std::string text;
    std::size_t max;
    std::vector<std::size_t> sizes;
  };
  // These cases fix the splitting rules. A character that would cross the maximum moves whole to
  // the next chunk. Bytes that do not begin a complete character, such as ff, a lone 80 or a cut
  // e2 82, count as one byte each. A single character longer than the maximum stays whole in an
  // oversized chunk.
  const Case cases[] = {
      {"empty", "", 300, {}},
      {"exactly full", std::string(300, 'a'), 300, {300}},
      {"one over", std::string(301, 'a'), 300, {300, 1}},
      {"two-byte char does not fit", std::string(299, 'a') + e_acute, 300, {299, 2}},
      {"two-byte char fits", std::string(298, 'a') + e_acute, 300, {300}},
      {"four-byte chars", std::string(297, 'a') + emoji + emoji, 300, {297, 8}},
      {"many chunks", std::string(650, 'b'), 300, {300, 300, 50}},
      {"stray bytes count as one", std::string(299, 'a') + "\xff\x80", 300, {300, 1}},
      {"truncated char is stray bytes", "a\xe2\x82", 2, {2, 1}},
      {"character above the maximum", emoji + "a", 2, {4, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chunks = split_utf8_chunks(c.text, c.max);
    // Besides the sizes, joining the chunks must give back the input, so no byte is lost or
    // duplicated.
    EXPECT_EQ(chunk_sizes(chunks), c.sizes);
    std::string joined;
    for (const auto& chunk : chunks) joined += chunk;
    EXPECT_EQ(joined, c.text);
  }
}

TEST(TextFrames, InjectTextAndImeCommitsInTextOrder) {
  // Empty text yields an empty list, not one empty message.
  EXPECT_TRUE(encode_text_frames("")->empty());
  EXPECT_TRUE(encode_ime_text("")->empty());

  // Inject text is cut at 300 bytes. The two-byte character after 299 letters does not fit, so the
  // chunks are 299 bytes, then the character plus 298 letters, then the remaining 400 - 298 = 102.
  const std::string text = std::string(299, 'a') + "\xc3\xa9" + std::string(400, 'z');
  const auto frames = encode_text_frames(text);
  ASSERT_TRUE(frames.has_value());
  std::vector<std::string> texts;
  for (const ClientMessage& m : *frames) {
    texts.push_back(std::get<control::InjectText>(std::get<ControlMessage>(m)).text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{std::string(299, 'a'), "\xc3\xa9" + std::string(298, 'z'),
                                             std::string(102, 'z')}));

  // IME commits are cut at 4096 bytes, so 5000 bytes become chunks of 4096 and 904.
  const auto commits = encode_ime_text(std::string(5000, 'q'));
  ASSERT_TRUE(commits.has_value());
  ASSERT_EQ(commits->size(), 2u);
  EXPECT_EQ(std::get<ime::Commit>(std::get<ImeInput>((*commits)[0])).text.size(), 4096u);
  EXPECT_EQ(std::get<ime::Commit>(std::get<ImeInput>((*commits)[1])).text.size(), 904u);
}

}  // namespace
}  // namespace jorvanteli::proto
