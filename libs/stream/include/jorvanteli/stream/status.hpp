#pragma once
// What a stream session tells its owner: a status code (with a text for some)
// and a snapshot of its counters.
#include <cstdint>
#include <optional>

namespace jorvanteli::stream {

enum class StreamStatus : std::uint8_t {
  Starting = 1,          // the run loop has started
  Connecting = 2,        // a ticket came; the transport is being opened
  Connected = 3,         // the transport is open
  Streaming = 4,         // a video configuration or a keyframe arrived
  AwaitingKeyframe = 5,  // video is dropped until the next keyframe ("decoder fell behind")
  Reconnecting = 6,      // a back-off wait begins; the text says why
  Failed = 7,            // the session ended on a fatal error; the text says which
  Closed = 8,            // the owner closed the session
};

constexpr std::uint8_t status_code(StreamStatus status) noexcept { return static_cast<std::uint8_t>(status); }

struct StreamStats {
  std::optional<std::uint64_t> rtt_ms;  // last ping round trip
  std::optional<double> frame_rate;     // units queued per second
  std::uint64_t frames_queued = 0;
  std::uint64_t frames_dropped = 0;
  std::uint64_t keyframe_requests = 0;
  std::uint64_t reconnects = 0;
  std::uint64_t audio_packets = 0;
  std::uint64_t bytes_received = 0;
  std::uint32_t in_flight = 0;
  std::uint8_t transport = 2;  // 0: WebSocket, 2: none
  friend bool operator==(const StreamStats&, const StreamStats&) = default;
};

}  // namespace jorvanteli::stream
