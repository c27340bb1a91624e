#pragma once
// Writes that give up at a deadline when nothing takes the bytes.
#include <chrono>
#include <string_view>
#include <system_error>

namespace jorvanteli::platform::detail {

using Clock = std::chrono::steady_clock;

// Whether `fd` is open for writing.
bool open_for_writing(int fd);

// Writes all of `bytes` to `fd`; while it has no room (a non-blocking
// descriptor) waits until the deadline, then fails with reader_stalled.
std::error_code write_all(int fd, std::string_view bytes, Clock::time_point deadline);

// Writes all of `bytes` to a descriptor the process was handed (standard
// error, /dev/fd/N), within the deadline, without changing its flags, which
// it shares with the process that handed it over and with other writers.
// A pipe or FIFO is written through an open of its own, a socket with
// non-blocking sends; files, devices and terminals are written as they are.
// Giving up at the deadline is recorded (descriptor_went_unread).
std::error_code write_descriptor(int fd, std::string_view bytes, Clock::time_point deadline);

}  // namespace jorvanteli::platform::detail
