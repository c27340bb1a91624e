#pragma once
// The reconnect back-off: each wait doubles the next one, up to a bound.
#include <cstdint>
#include <limits>

namespace jorvanteli::stream {

struct Backoff {
  std::uint64_t wait_ms;  // this wait
  std::uint64_t next_ms;  // the back-off after it
};

constexpr Backoff next_backoff(std::uint64_t current_ms, std::uint64_t max_ms) noexcept {
  const std::uint64_t doubled =
      current_ms > std::numeric_limits<std::uint64_t>::max() / 2 ? std::numeric_limits<std::uint64_t>::max()
                                                                 : current_ms * 2;
  return {current_ms, doubled < max_ms ? doubled : max_ms};
}

}  // namespace jorvanteli::stream
