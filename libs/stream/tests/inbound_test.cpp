// The session's handling of server messages and of its owner's commands,
// without a network: a detached transport collects what the session sends.
#include <gtest/gtest.h>

#include <fstream>
#include <cstring>
#include <iterator>

#include "jorvanteli/proto/h264.hpp"
#include "session_state.hpp"
#include "stream_fake.hpp"

namespace jorvanteli::stream {
namespace {

using testing::Recorder;
namespace asio = boost::asio;

// Writes the low `bytes` bytes of v, most significant first: be(0x0102, 2) is "\x01\x02".
std::string be(std::uint64_t v, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

proto::Bytes msg(const std::string& s) { return proto::Bytes::copy(std::string_view(s)); }

// Type 0x01: four-byte codec, width and height, then an optional two-byte rotation.
proto::Bytes video_config(std::uint32_t w, std::uint32_t h, std::uint32_t codec = 0x68323634,
                          std::optional<std::uint16_t> rotation = std::nullopt) {
  std::string m = "\x01" + be(codec, 4) + be(w, 4) + be(h, 4);
  if (rotation) m += be(*rotation, 2);
  return msg(m);
}

// Type 0x02: one flags byte, eight-byte pts, four-byte length, then the data. These tests send
// flag 2 with kIdr, 1 with config_unit() and 0 with kSlice.
proto::Bytes access_unit(std::uint8_t flags, std::uint64_t pts, const std::string& data) {
  return msg("\x02" + std::string(1, static_cast<char>(flags)) + be(pts, 8) + be(data.size(), 4) + data);
}

// The parameter sets of a fixture stream, as one Annex-B configuration unit.
std::string config_unit() {
  // The fixture directory comes from JV_STREAM_FIXTURES; an unreadable file gives an empty unit.
  std::ifstream in(std::string(JV_STREAM_FIXTURES) + "/quadrants_64x48.h264", std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string out;
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  for (auto nal : proto::split_annexb(bytes)) {
    // Types 7 and 8 are the H.264 sequence and picture parameter sets, each re-emitted with a
    // four-byte start code.
    if (proto::nal_unit_type(nal) == 7 || proto::nal_unit_type(nal) == 8)
      out += std::string("\0\0\0\1", 4) + std::string(reinterpret_cast<const char*>(nal.data()), nal.size());
  }
  return out;
}

const std::string kSlice = std::string("\0\0\0\1\x41\x9a\x02", 7);
const std::string kIdr = std::string("\0\0\0\1\x65\x88\x84", 7);

// Builds the session without an event loop: one Recorder serves as all three sinks, and a detached
// transport keeps the outbound frames for inspection.
struct Session {
  asio::io_context io;
  std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
  std::shared_ptr<SessionCore> core;
  std::unique_ptr<SessionState> s;

  explicit Session(StreamConfig config = {}) {
    config.phone_id = "ph-1";
    core = std::make_shared<SessionCore>(io.get_executor(), "stream-t", "ph-1", config.decode_queue_capacity);
    s = std::make_unique<SessionState>(core, config, nullptr, rec, rec, rec);
    s->transport = StreamTransport::detached(core->loop_wake, 1);
  }
  // Calls the handler directly, so each feed completes synchronously.
  InboundExit feed(const proto::Bytes& m) { return handle_server_message(*s, m); }
  std::size_t keyframe_requests() {
    std::size_t n = 0;
    // take_outbound drains the frames, so each call counts only the requests made since the
    // previous call.
    for (auto& f : s->transport->take_outbound())
      if (f.bytes.size() == 2 && f.bytes[0] == 0x10 && f.bytes[1] == 0x11) ++n;
    return n;
  }
  // Copies the queue without popping it.
  std::vector<VideoUnit> queued() { return core->decode->snapshot(); }
};

TEST(Inbound, UnitsBeforeAKeyframeAreDroppedWithOneKeyframeRequest) {
  Session t;
  // The first unit before any keyframe sends a request; the second is dropped under the throttle,
  // so only one request is counted.
  EXPECT_EQ(t.feed(access_unit(0, 1, kSlice)).kind, InboundExit::Kind::Continue);
  EXPECT_EQ(t.feed(access_unit(0, 2, kSlice)).kind, InboundExit::Kind::Continue);
  EXPECT_EQ(t.s->counters.frames_dropped, 2u);
  EXPECT_EQ(t.s->counters.keyframe_requests, 1u);
  EXPECT_EQ(t.keyframe_requests(), 1u);
  EXPECT_TRUE(t.rec->saw(5));
  EXPECT_TRUE(t.queued().empty());

  t.feed(access_unit(2, 3, kIdr));
  t.feed(access_unit(0, 4, kSlice));
  ASSERT_EQ(t.queued().size(), 2u);
  EXPECT_TRUE(t.queued()[0].keyframe);
  EXPECT_EQ(t.s->counters.frames_queued, 2u);
  EXPECT_EQ(t.rec->statuses.back().first, 4);
}

TEST(Inbound, AKeyframeMakesRoomInAFullQueue) {
  Session t;  // capacity 4
  t.feed(access_unit(2, 1, kIdr));
  for (std::uint64_t pts = 2; pts <= 4; ++pts) t.feed(access_unit(0, pts, kSlice));
  ASSERT_EQ(t.queued().size(), 4u);
  // The queue already holds four units, so the configuration is kept but not queued.
  t.feed(access_unit(1, 5, config_unit()));  // stored, but no room: not delivered
  EXPECT_FALSE(t.s->video_state.config_delivered);
  // The keyframe clears the four queued units, counted as dropped, then queues the stored
  // configuration and itself.
  t.feed(access_unit(2, 6, kIdr));
  const auto units = t.queued();
  ASSERT_EQ(units.size(), 2u);
  EXPECT_TRUE(units[0].config);
  EXPECT_EQ(units[0].pts, 6u);  // the stored configuration goes with the keyframe's pts
  EXPECT_TRUE(units[1].keyframe);
  EXPECT_EQ(units[1].width, 64u);  // the size came from the SPS
  EXPECT_EQ(t.s->counters.frames_dropped, 4u);
  EXPECT_EQ(t.core->in_flight_size(), 1u);  // emptied, then the keyframe
}

TEST(Inbound, OverflowWaitsForAKeyframeAndTellsTheSinkOnce) {
  Session t;
  t.feed(access_unit(2, 1, kIdr));
  for (std::uint64_t pts = 2; pts <= 4; ++pts) t.feed(access_unit(0, pts, kSlice));
  // The fifth unit overflows the capacity of 4; the sink is told once and the session waits for a
  // keyframe.
  t.feed(access_unit(0, 5, kSlice));  // the fifth: no room
  EXPECT_EQ(t.rec->statuses.back(), std::make_pair(std::uint8_t{5}, std::optional<std::string>("decoder fell behind")));
  EXPECT_EQ(t.rec->behind, std::vector<std::uint64_t>{1});
  EXPECT_EQ(t.keyframe_requests(), 1u);
  EXPECT_TRUE(t.s->video_state.waiting_for_keyframe);
  (void)t.core->decode->pop();  // room again, but the session waits for a keyframe
  t.feed(access_unit(0, 6, kSlice));
  // The sixth unit is dropped despite the free slot, making two drops with the fifth.
  EXPECT_EQ(t.s->counters.frames_dropped, 2u);
  EXPECT_EQ(t.rec->behind.size(), 1u);
  EXPECT_EQ(t.keyframe_requests(), 0u);  // throttled
}

TEST(Inbound, VideoConfigurationSizeRotationAndCodec) {
  Session t;
  t.feed(access_unit(1, 0, config_unit()));
  EXPECT_TRUE(t.s->video_state.config_unit.has_value());
  // A rotation of 45 is not taken, so it stays 0, while 90 below is.
  t.feed(video_config(64, 48, 0x68323634, 45));
  EXPECT_EQ(t.s->video_state.rotation, 0);
  EXPECT_TRUE(t.s->video_state.config_unit.has_value());  // same size as the SPS said
  const std::size_t reports = t.rec->statuses.size();
  t.feed(video_config(64, 48, 0x68323634, 90));
  EXPECT_EQ(t.rec->statuses.size(), reports);  // status 4 again is suppressed
  EXPECT_EQ(t.s->video_state.rotation, 90);
  t.s->video_state.waiting_for_keyframe = false;
  // 96x64 differs from the 64x48 the SPS gave, so the stored configuration is discarded and a
  // keyframe awaited.
  t.feed(video_config(96, 64));
  EXPECT_FALSE(t.s->video_state.config_unit.has_value());
  EXPECT_TRUE(t.s->video_state.waiting_for_keyframe);

  auto failed = t.feed(video_config(64, 48, 0x76703830));
  ASSERT_EQ(failed.kind, InboundExit::Kind::Failed);
  EXPECT_EQ(failed.error->text(), "unsupported video codec 0x76703830");
  EXPECT_EQ(t.feed(video_config(0, 48)).reason, "invalid stream dimensions");
}

TEST(Inbound, MalformedMessages) {
  Session t;
  EXPECT_EQ(t.feed(proto::Bytes()).reason, "empty stream message");
  // 13 is the header after the type byte: 1 flags + 8 pts + 4 length.
  EXPECT_EQ(t.feed(msg(std::string("\x02\x00", 2))).reason, "invalid stream frame: truncated 0x02 frame: 1 of 13 bytes");
  // A truncated 0x01 asks for a reconnect instead of failing.
  EXPECT_EQ(t.feed(msg(std::string("\x01\x00\x00", 3))).kind, InboundExit::Kind::Reconnect);
  EXPECT_EQ(t.feed(msg(std::string("\x05\x02", 2))).kind, InboundExit::Kind::Continue);  // dropped
  EXPECT_EQ(t.feed(msg(std::string("\x09", 1))).kind, InboundExit::Kind::Continue);
  // Every message counts toward the bytes received, even the ones that were refused: 2 + 3 + 2 + 1
  // = 8.
  EXPECT_EQ(t.s->counters.bytes_received, 2u + 3u + 2u + 1u);
}

TEST(Inbound, DeliveredDataAsReceivedOrLengthPrefixed) {
  Session plain;
  plain.feed(access_unit(2, 1, kIdr));
  const auto delivered = plain.queued();
  EXPECT_EQ(std::string(delivered[0].data.begin(), delivered[0].data.end()), kIdr);

  StreamConfig avcc;
  avcc.deliver_avcc = true;
  Session t(avcc);
  t.feed(access_unit(1, 0, config_unit()));
  t.feed(access_unit(2, 1, kIdr));
  const auto units = t.queued();
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].data[0], 1);  // the decoder configuration record
  // The four-byte start code is replaced by the payload length, which is 3 here.
  EXPECT_EQ(std::string(units[1].data.begin(), units[1].data.end()), std::string("\0\0\0\3\x65\x88\x84", 7));
}

TEST(Inbound, PongsAudioImeAndWake) {
  Session t;
  // A pong carries the bit pattern of a double in milliseconds, big-endian; one stamped in the
  // future sets no rtt.
  const double future = t.s->clock_ms_precise() + 60'000;
  std::uint64_t bits;
  std::memcpy(&bits, &future, 8);
  t.feed(msg("\x03" + be(bits, 8)));
  EXPECT_EQ(t.s->counters.rtt_ms, std::nullopt);
  const double past = t.s->clock_ms_precise() - 40;
  std::memcpy(&bits, &past, 8);
  t.feed(msg("\x03" + be(bits, 8)));
  ASSERT_TRUE(t.s->counters.rtt_ms.has_value());
  EXPECT_GE(*t.s->counters.rtt_ms, 40u);

  t.feed(msg("\x04" + be(0x00616163, 4) + "\x01" + be(7, 8) + be(2, 4) + "ab"));
  EXPECT_EQ(t.s->counters.audio_packets, 1u);  // counted although audio is off
  t.feed(msg(std::string("\x05\x01", 2) + be(7, 4) + be(9, 4)));
  ASSERT_TRUE(t.rec->ime.has_value());
  EXPECT_TRUE(t.rec->ime->active);
  t.feed(msg(std::string("\x08\x01", 2)));
  EXPECT_EQ(t.rec->awake, true);
}

TEST(Inbound, StatusReportsRepeatOnlyWhenTheyChange) {
  Session t;
  // Of five reports four are kept: an exact repeat is dropped, while a new text or a missing text
  // counts as a change.
  report_status(*t.s, 6, "closed by server");
  report_status(*t.s, 6, "closed by server");
  report_status(*t.s, 6, "websocket read: eof");
  report_status(*t.s, 5, "decoder fell behind");
  report_status(*t.s, 5);
  ASSERT_EQ(t.rec->statuses.size(), 4u);
  EXPECT_EQ(t.rec->statuses[3], std::make_pair(std::uint8_t{5}, std::optional<std::string>()));
}

TEST(Inbound, Commands) {
  Session t;
  EXPECT_EQ(handle_session_command(*t.s, command::Keyframe{}), CommandExit::Continue);
  EXPECT_EQ(handle_session_command(*t.s, command::Keyframe{}), CommandExit::Continue);
  EXPECT_EQ(t.keyframe_requests(), 1u);  // 2 s apart at least
  // Asking for the strategy already in force changes nothing.
  EXPECT_EQ(handle_session_command(*t.s, command::SetStrategy{false}), CommandExit::Continue);
  EXPECT_EQ(handle_session_command(*t.s, command::SetStrategy{true}), CommandExit::StrategyChange);
  EXPECT_TRUE(t.s->idle);
  EXPECT_EQ(handle_session_command(*t.s, command::SetVisible{true}), CommandExit::StrategyChange);
  EXPECT_FALSE(t.s->idle);
  // Hiding does not switch at once; it sets an idle deadline, which showing again clears.
  EXPECT_EQ(handle_session_command(*t.s, command::SetVisible{false}), CommandExit::Continue);
  EXPECT_TRUE(t.s->idle_deadline.has_value());
  EXPECT_EQ(handle_session_command(*t.s, command::SetVisible{true}), CommandExit::Continue);
  EXPECT_FALSE(t.s->idle_deadline.has_value());
}

TEST(Inbound, HandleQueuesInputAsOneCommandEach) {
  asio::io_context io;
  auto core = std::make_shared<SessionCore>(io.get_executor(), "stream-t", "ph-1", 4);
  {
    StreamHandle handle(core);
    // One key press is queued as a single command of two Key messages, action 0 then 1.
    handle.send_key_press(66);
    handle.send_text("");
    handle.send_text(std::string(301, 'a'));
  }
  auto keys = core->pop_command();
  ASSERT_TRUE(keys.has_value());
  const auto& frames = std::get<command::Frames>(*keys).messages;
  ASSERT_EQ(frames.size(), 2u);
  using proto::control::Key;
  EXPECT_EQ(std::get<Key>(std::get<proto::ControlMessage>(frames[0])), (Key{0, 66, 0, 0}));
  EXPECT_EQ(std::get<Key>(std::get<proto::ControlMessage>(frames[1])), (Key{1, 66, 0, 0}));
  auto text = core->pop_command();  // the empty text queued nothing
  ASSERT_TRUE(text.has_value());
  // The 301-character text becomes one command of two messages.
  EXPECT_EQ(std::get<command::Frames>(*text).messages.size(), 2u);
  EXPECT_FALSE(core->pop_command().has_value());
  EXPECT_TRUE(core->closing());  // the last handle went
}

}  // namespace
}  // namespace jorvanteli::stream
