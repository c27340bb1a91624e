#include "mcp/stdio.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "jorvanteli/json/utf8.hpp"

namespace jorvanteli::cli::mcp {
namespace {

// A descriptor the client left non-blocking: wait until it is ready.
void wait_ready(int fd, short events) {
  pollfd p{fd, events, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace

int claim_protocol_output() {
  const int protocol = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::close(null);
    }
  }
  return protocol;
}

std::optional<std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        wait_ready(fd, POLLOUT);
        continue;
      }
      return std::error_code(errno, std::generic_category()).message();
    }
    if (n == 0) return std::string("failed to write whole buffer");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

LineReader::Outcome LineReader::next() {
  Outcome out;
  bool any = false;
  for (;;) {
    if (pos_ == end_) {
      const ssize_t n = ::read(fd_, buf_, sizeof buf_);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          wait_ready(fd_, POLLIN);
          continue;
        }
        out.kind = Outcome::Kind::Failed;
        out.error = std::error_code(errno, std::generic_category());
        return out;
      }
      if (n == 0) {
        if (!any) return out;  // End
        break;                 // a last line without "\n"
      }
      pos_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    any = true;
    const char* start = buf_ + pos_;
    const void* found = std::memchr(start, '\n', end_ - pos_);
    if (found) {
      const std::size_t len = static_cast<std::size_t>(static_cast<const char*>(found) - start);
      out.line.append(start, len);
      pos_ += len + 1;
      if (!out.line.empty() && out.line.back() == '\r') out.line.pop_back();
      break;
    }
    out.line.append(start, end_ - pos_);
    pos_ = end_;
  }
  if (!json::is_valid_utf8(out.line)) {
    out.kind = Outcome::Kind::Failed;
    out.error = std::make_error_code(std::errc::illegal_byte_sequence);
    out.line.clear();
    return out;
  }
  out.kind = Outcome::Kind::Line;
  return out;
}

}  // namespace jorvanteli::cli::mcp
