/*
 * Reads the system clock as whole Unix milliseconds, rounding down and clamping times before the
 * epoch to 0; for example, 1'500'999 ns gives 1 ms.
 */
#include "jorvanteli/api/clock.hpp"

#include <chrono>

namespace jorvanteli::api {

std::uint64_t unix_ms_from_ns(std::int64_t ns) {
  if (ns < 0) return 0;
  return static_cast<std::uint64_t>(ns / 1'000'000);
}

std::uint64_t SystemClock::now_ms() const {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return unix_ms_from_ns(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

}  // namespace jorvanteli::api
