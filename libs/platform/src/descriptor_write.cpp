#include "descriptor_write.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "jorvanteli/platform/unread_output.hpp"
#include "jorvanteli/platform/user_file.hpp"
#include "owned_fd.hpp"

namespace jorvanteli::platform::detail {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Waits for room to write until the deadline.
std::error_code wait_for_room(int fd, Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return UserFileError::reader_stalled;
  pollfd ready{fd, POLLOUT, 0};
  if (::poll(&ready, 1, static_cast<int>(std::min<decltype(left)>(left, INT_MAX))) < 0 && errno != EINTR)
    return last_error();
  return {};
}

// Puts all of `bytes` with `put` (a write or a send), waiting for room
// until the deadline.
template <typename Put>
std::error_code put_all(int fd, std::string_view bytes, Clock::time_point deadline, Put put) {
  while (!bytes.empty()) {
    const ssize_t n = put(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return last_error();
    if (const std::error_code failed = wait_for_room(fd, deadline)) return failed;
  }
  return {};
}

// `send` on a socket never waits, whatever the descriptor's flags say.
std::error_code send_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  return put_all(fd, bytes, deadline, [](int to, const char* data, std::size_t size) {
    return ::send(to, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  });
}

// A blocking pipe that cannot be opened again: writes of at most PIPE_BUF
// bytes once poll says there is room, which such a write does not outgrow.
// Another writer of the same pipe may still fill it in between.
std::error_code write_in_steps(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    pollfd ready{fd, POLLOUT, 0};
    const int polled = ::poll(&ready, 1, 0);
    if (polled < 0 && errno != EINTR) return last_error();
    if (polled <= 0) {
      if (const std::error_code failed = wait_for_room(fd, deadline)) return failed;
      continue;
    }
    const ssize_t n = ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), PIPE_BUF));
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return last_error();
    }
  }
  return {};
}

}  // namespace

bool open_for_writing(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags != -1 && (flags & O_ACCMODE) != O_RDONLY;
}

std::error_code write_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  return put_all(fd, bytes, deadline, ::write);
}

namespace {

std::error_code write_handed_over(int fd, std::string_view bytes, Clock::time_point deadline) {
  // Handed over for reading: an open of its own must not make it writable.
  if (!open_for_writing(fd)) return std::make_error_code(std::errc::bad_file_descriptor);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return last_error();
  if (S_ISSOCK(st.st_mode)) return send_all(fd, bytes, deadline);
  if (!S_ISFIFO(st.st_mode)) return write_all(fd, bytes, deadline);
  // The same pipe, in an open file description of this write's own that
  // may be made non-blocking.
  const std::string own_name = "/proc/self/fd/" + std::to_string(fd);
  const Fd own(::open(own_name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (own.get() >= 0) return write_all(own.get(), bytes, deadline);
  if (errno == ENXIO) return std::make_error_code(std::errc::broken_pipe);  // its reader is gone
  return write_in_steps(fd, bytes, deadline);
}

}  // namespace

std::error_code write_descriptor(int fd, std::string_view bytes, Clock::time_point deadline) {
  const std::error_code failed = write_handed_over(fd, bytes, deadline);
  // Standard error may be the pipe that nobody read: what follows there must not wait on it.
  if (failed == UserFileError::reader_stalled) note_descriptor_unread();
  return failed;
}

}  // namespace jorvanteli::platform::detail
