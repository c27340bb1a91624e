#pragma once
// The settings of one stream session; the session keeps its own copy.
#include <cstdint>
#include <string>

namespace jorvanteli::stream {

struct StreamConfig {
  std::string phone_id;  // must not be empty
  std::string client;    // sent as the WebSocket's user agent
  std::uint64_t ping_interval_ms = 1000;
  std::uint64_t reconnect_initial_ms = 1000;  // also the back-off after every success
  std::uint64_t reconnect_max_ms = 15000;
  std::uint64_t spare_ms = 5000;               // kept, not consulted
  std::uint32_t decode_queue_capacity = 4;     // 0 is taken as 1
  bool start_idle = false;                     // the first strategy: "idle" or "active"
  bool spare_flag = true;                      // kept, not consulted
  bool deliver_avcc = false;                   // length-prefixed units instead of Annex-B
  bool audio_off = true;                       // audio packets are ignored
};

}  // namespace jorvanteli::stream
