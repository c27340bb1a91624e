#pragma once
// The API client's time source, Unix milliseconds. Tests hand in their own.
#include <cstdint>
#include <string>

namespace jorvanteli::api {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::string fmt() const = 0;  // diagnostic rendering
  virtual std::uint64_t now_ms() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::string fmt() const override { return "SystemClock"; }
  // Whole milliseconds since 1970, truncated; 0 for a system time before 1970.
  std::uint64_t now_ms() const override;
};

// The conversion SystemClock uses, from nanoseconds since 1970 (may be negative).
std::uint64_t unix_ms_from_ns(std::int64_t ns_since_epoch);

}  // namespace jorvanteli::api
