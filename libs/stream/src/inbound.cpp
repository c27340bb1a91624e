// What the session does with each message of the stream server.
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "jorvanteli/platform/log.hpp"
#include "jorvanteli/proto/h264.hpp"
#include "jorvanteli/proto/server_message.hpp"
#include "jorvanteli/proto/sps.hpp"
#include "session_state.hpp"

namespace jorvanteli::stream {
namespace {

// pts is clamped here because record_queued casts it to int64 for the in-flight key. With the cap,
// that key is never negative.
constexpr std::uint64_t kPtsCap = (std::uint64_t{1} << 63) - 1;
// At most this many distinct codec or tag values are logged, which bounds both the log and the
// seen-sets.
constexpr std::size_t kLoggedValues = 16;

InboundExit keep_going() { return {}; }
InboundExit reconnect(std::string reason) { return {InboundExit::Kind::Reconnect, std::nullopt, std::move(reason)}; }
InboundExit fail(StreamError error) { return {InboundExit::Kind::Failed, std::move(error), {}}; }

// C: the unit the decode queue gets for an access unit, or none.
std::optional<VideoUnit> to_unit(SessionState& s, const proto::Bytes& data, std::uint64_t pts, bool config,
                                 bool keyframe) {
  VideoUnit unit;
  // Without deliver_avcc, bytes pass through as received. A config unit becomes a decoder
  // configuration record built from its first SPS and first PPS. Any other unit is converted from
  // Annex-B to length-prefixed.
  if (!s.config.deliver_avcc) {
    unit.data.assign(data.begin(), data.end());
  } else if (config) {
    const proto::ParameterSets sets = proto::collect_parameter_sets(data);
    if (sets.sps.empty() || sets.pps.empty()) {
      log::write(log::Level::Warn, kSessionLog, "config access unit without SPS/PPS");
      // A none result means nothing is queued; callers then leave config_delivered false, so a
      // later keyframe retries the config.
      return std::nullopt;
    }
    auto record = proto::build_avc_decoder_config(sets.sps.front(), sets.pps.front());
    if (!record) {
      log::write(log::Level::Warn, kSessionLog, "cannot build the decoder configuration",
                 {{"error", record.error().message()}});
      return std::nullopt;
    }
    unit.data.assign(record->begin(), record->end());
  } else {
    auto converted = proto::annexb_to_avcc(data);
    if (!converted) {
      log::write(log::Level::Warn, kSessionLog, "cannot convert access unit to AVCC",
                 {{"error", converted.error().message()}});
      return std::nullopt;
    }
    unit.data.assign(converted->begin(), converted->end());
  }
  unit.pts = std::min(pts, kPtsCap);
  // The picture size is whatever the session knows now, so it is 0 before any VideoConfig or
  // parsable SPS.
  unit.width = s.video_state.width;
  unit.height = s.video_state.height;
  unit.rotation = s.video_state.rotation;
  unit.config = config;
  unit.keyframe = keyframe;
  return unit;
}

// R
void record_queued(SessionState& s, std::uint64_t pts, std::uint64_t arrival) {
  s.counters.frames_queued += 1;
  s.video_state.window_count += 1;
  std::lock_guard lock(s.core->in_flight_mutex);
  // try_emplace keeps the first arrival time for a repeated pts.
  s.core->in_flight.try_emplace(static_cast<std::int64_t>(pts), arrival);
}

InboundExit on_video_config(SessionState& s, const proto::VideoConfig& c) {
  // A zero dimension reconnects, while a codec other than H.264 fails the session.
  if (c.width == 0 || c.height == 0) return reconnect("invalid stream dimensions");
  if (c.codec != proto::kCodecH264) return fail(StreamError::unsupported_video_codec(c.codec));
  VideoState& v = s.video_state;
  const bool changed = c.width != v.width || c.height != v.height;
  v.width = c.width;
  v.height = c.height;
  const std::uint16_t r = c.rotation.value_or(0);
  // Any other angle, or none, becomes 0; 45, for example, is stored as 0.
  v.rotation = (r == 90 || r == 180 || r == 270) ? r : 0;
  // A size change drops the stored config unit and the in-flight entries, and skips frames until
  // the next keyframe, so delivery restarts at a keyframe with the new parameters.
  if (changed) {
    v.config_unit.reset();
    v.config_delivered = false;
    s.core->clear_inflight();
    v.last_wait_report.reset();
    v.waiting_for_keyframe = true;
  }
  report_status(s, status_code(StreamStatus::Streaming));
  return keep_going();
}

// F: a keyframe goes in with its configuration unit, making room if need be.
void push_keyframe(SessionState& s, VideoUnit keyframe, std::uint64_t now) {
  VideoState& v = s.video_state;
  std::optional<VideoUnit> config;
  // The config unit goes in front of a keyframe only until one has been delivered. A conversion
  // failure leaves config_delivered false so that the next keyframe tries again.
  if (!v.config_delivered) {
    if (v.config_unit) {
      // The config unit takes the keyframe's pts.
      config = to_unit(s, *v.config_unit, keyframe.pts, true, false);
      v.config_delivered = config.has_value();
    } else {
      v.config_delivered = false;
    }
  }
  const std::uint64_t pts = keyframe.pts;
  const auto removed = s.core->decode->push_keyframe(std::move(config), std::move(keyframe));
  // Evicted units count as dropped. The in-flight entries are cleared because some of them may
  // refer to discarded units.
  if (removed && *removed > 0) {
    s.counters.frames_dropped += *removed;
    s.core->clear_inflight();
  }
  // Re-arms the one-time fell_behind notice for the next overflow.
  v.fell_behind_reported = false;
  record_queued(s, pts, now);
}

InboundExit on_access_unit(SessionState& s, const proto::VideoAccessUnit& au) {
  VideoState& v = s.video_state;
  const std::uint64_t now = s.clock_ms();
  // A config unit is kept for later keyframes. The picture size from its first SPS, when parsable,
  // overrides the size that VideoConfig gave. config_delivered is true only when the queue
  // accepted the unit.
  if (au.is_config()) {
    v.config_unit = au.data;
    const proto::ParameterSets sets = proto::collect_parameter_sets(au.data);
    if (!sets.sps.empty()) {
      if (auto info = proto::parse_sps_picture_size(sets.sps.front())) {
        v.width = info->width;
        v.height = info->height;
      }
    }
    if (auto unit = to_unit(s, au.data, au.pts, true, au.is_keyframe())) {
      v.config_delivered = !s.core->decode->try_push(std::move(*unit)).has_value();
    } else {
      v.config_delivered = false;
    }
    return keep_going();
  }
  v.last_pts = au.pts;
  {
    std::lock_guard lock(s.core->in_flight_mutex);
    auto& in_flight = s.core->in_flight;
    // The first entry must be more than 1000 ms old: with 17 entries and an arrival at 5000, now
    // 6001 gives 1001 and clears them. The now > arrival test keeps the unsigned subtraction from
    // wrapping.
    if (in_flight.size() > 16 && now > in_flight.begin()->second && now - in_flight.begin()->second > 1000) {
      log::write(log::Level::Debug, kSessionLog, "decoder backlog; waiting for a keyframe", {{"session", s.core->name}});
      in_flight.clear();
    }
  }
  if (au.is_keyframe()) {
    v.waiting_for_keyframe = false;
    v.last_wait_report.reset();
    report_status(s, status_code(StreamStatus::Streaming));
  } else if (v.waiting_for_keyframe) {
    s.counters.frames_dropped += 1;
    // Requests and status are spaced by 2000 ms or more: with the last report at 1000, now 2999
    // gives 1999 and only publishes stats, while 3000 requests again.
    if (!v.last_wait_report || now - *v.last_wait_report > 1999) {
      v.last_wait_report = now;
      request_keyframe(s);
      report_status(s, status_code(StreamStatus::AwaitingKeyframe));
    } else {
      publish_stats(s);
    }
    return keep_going();
  }
  // A unit that cannot be converted is dropped without counting it, since to_unit has already
  // logged it.
  auto unit = to_unit(s, au.data, au.pts, false, au.is_keyframe());
  if (!unit) return keep_going();
  if (au.is_keyframe()) {
    push_keyframe(s, std::move(*unit), now);
    publish_stats(s);
    return keep_going();
  }
  const std::uint64_t pts = unit->pts;
  // try_push returns nullopt on acceptance, so this branch runs when the unit was queued.
  if (!s.core->decode->try_push(std::move(*unit))) {
    record_queued(s, pts, now);
    return keep_going();
  }
  // The decode queue is full: start again at the next keyframe.
  s.counters.frames_dropped += 1;
  v.waiting_for_keyframe = true;
  bool due = false;
  // This uses the same 2000 ms spacing as the waiting branch (>= 2000 here, > 1999 there).
  if (!v.last_wait_report || now - *v.last_wait_report >= 2000) {
    v.last_wait_report = now;
    due = true;
  }
  report_status(s, status_code(StreamStatus::AwaitingKeyframe), "decoder fell behind");
  if (!v.fell_behind_reported) {
    v.fell_behind_reported = true;
    // The video sink hears of an overflow once, with the running dropped total, until a keyframe
    // is queued again.
    s.video->fell_behind(s.counters.frames_dropped);
  }
  if (due) request_keyframe(s);
  publish_stats(s);
  return keep_going();
}

void on_pong(SessionState& s, const proto::Pong& pong) {
  const double sent_at = pong.sent_at_ms();
  const double now = s.clock_ms_precise();
  const double d = now - sent_at;
  // rtt is cleared first, so a pong with an unusable time leaves no rtt.
  s.counters.rtt_ms.reset();
  if (std::isfinite(sent_at) && std::isfinite(now) && std::isfinite(d)) {
    // Rounds half up: 12.5 becomes 13, and -0.4 becomes 0, which is kept. -0.6 becomes -1, which
    // leaves rtt unset. The bounds keep the cast to int64 in range.
    const double rounded = std::floor(d + 0.5);
    std::int64_t r = 0;
    if (std::isnan(rounded)) {
      r = 0;
    } else if (rounded >= 9.2e18) {
      r = std::numeric_limits<std::int64_t>::max();
    } else if (rounded <= -9.2e18) {
      r = std::numeric_limits<std::int64_t>::min();
    } else {
      r = static_cast<std::int64_t>(rounded);
    }
    if (r >= 0) s.counters.rtt_ms = static_cast<std::uint64_t>(r);
  }
  publish_stats(s);
}

void on_audio(SessionState& s, const proto::AudioPacket& packet) {
  // Every audio packet is counted, even while audio is off.
  s.counters.audio_packets += 1;
  if (s.audio_off) return;
  if (packet.codec == proto::kCodecAac) {
    s.audio->push(AudioPacket{std::vector<std::uint8_t>(packet.data.begin(), packet.data.end()),
                              (packet.flags & 1) != 0, std::min(packet.pts, kPtsCap), packet.codec});
    return;
  }
  // Each unsupported codec is logged once, for up to 16 distinct codecs; after that, new codecs
  // are dropped silently.
  if (s.video_state.codecs_seen.size() < kLoggedValues && s.video_state.codecs_seen.insert(packet.codec).second)
    log::write(log::Level::Warn, kSessionLog, "unsupported audio codec; dropping audio",
               {{"codec", fmt::format("{:08x}", packet.codec)}});
}

}  // namespace

InboundExit handle_server_message(SessionState& s, const proto::Bytes& message) {
  if (message.empty()) return reconnect("empty stream message");
  // Bytes are counted before decoding, so malformed messages count too.
  s.counters.bytes_received += message.size();
  auto decoded = proto::decode_server_message(message);
  if (!decoded) {
    const std::uint8_t type = message[0];
    // A decode failure whose first byte is 1, 2 or 4 reconnects. Others are dropped, each tag
    // logged once, for up to 16 tags.
    if (type == 1 || type == 2 || type == 4) return reconnect("invalid stream frame: " + decoded.error().message());
    auto& seen = s.video_state.malformed_seen;
    if (seen.size() < kLoggedValues && seen.insert(type).second)
      log::write(log::Level::Warn, kSessionLog, "dropping malformed stream frame",
                 {{"tag", std::to_string(type)}, {"error", decoded.error().message()}});
    return keep_going();
  }
  proto::ServerMessage& m = *decoded;
  // Only video config and access units can end the connected phase; every other kind keeps going,
  // and unmatched kinds are ignored.
  if (auto* c = std::get_if<proto::VideoConfig>(&m)) return on_video_config(s, *c);
  if (auto* au = std::get_if<proto::VideoAccessUnit>(&m)) return on_access_unit(s, *au);
  if (auto* pong = std::get_if<proto::Pong>(&m)) {
    on_pong(s, *pong);
  } else if (auto* audio = std::get_if<proto::AudioPacket>(&m)) {
    on_audio(s, *audio);
  } else if (auto* ime = std::get_if<proto::ImeState>(&m)) {
    s.observer->ime_state(*ime);
  } else if (auto* summaries = std::get_if<proto::AutomationSummaries>(&m)) {
    s.observer->automation_summaries(std::move(summaries->text));
  } else if (auto* wake = std::get_if<proto::WakeState>(&m)) {
    s.observer->wake_state(wake->awake);
  }
  return keep_going();
}

// Returns the video state to its start before a new connection: no size, no config, waiting for a
// keyframe. counters.transport stays 2 until the run loop sets it to 0 on a successful connect.
void reset_stream_state(SessionState& s) {
  VideoState& v = s.video_state;
  v.config_unit.reset();
  v.config_delivered = false;
  v.fell_behind_reported = false;
  v.rotation = 0;
  v.last_wait_report.reset();
  v.width = 0;
  v.height = 0;
  v.waiting_for_keyframe = true;
  v.last_keyframe_request.reset();
  v.last_pts.reset();
  s.idle_deadline.reset();
  s.counters.transport = 2;
  s.core->clear_inflight();
  publish_stats(s);
}

}  // namespace jorvanteli::stream
