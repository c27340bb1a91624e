/*
 * Reads the protocol's input as lines and writes its output whole over raw descriptors, waiting
 * with poll when a descriptor is non-blocking. LineReader keeps one growing buffer: fill() appends
 * one read, and take() cuts the next line from it and remembers how far it has searched. The
 * caller alternates take() and fill() until take() returns a line, the end or a failure.
 */
#include "mcp/stdio.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "jorvanteli/json/utf8.hpp"
#include "jorvanteli/platform/user_file.hpp"

namespace jorvanteli::cli::mcp {
namespace {

// A descriptor the client left non-blocking: wait until it is ready.
void wait_ready(int fd, short events) {
  pollfd p{fd, events, 0};
  // Only EINTR is retried; any other poll failure returns, and the caller's next read or write
  // reports it.
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace

int claim_protocol_output() {
  // F_DUPFD_CLOEXEC picks the lowest free descriptor at or above 3, so the copy never lands on 0
  // to 2 and is closed across exec.
  const int protocol = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  // If standard error cannot be duplicated, descriptor 1 goes to /dev/null; if that open also
  // fails, 1 is left as it was.
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::close(null);
    }
  }
  return protocol;
}

bool leads_to_protocol_output(const std::filesystem::path& path, int protocol_fd) {
  const auto descriptor = platform::output_descriptor(path);
  // A path that names descriptor 1 counts even though 1 now points at standard error.
  if (descriptor && descriptor->by_name && descriptor->fd == STDOUT_FILENO) return true;
  return protocol_fd >= 0 && platform::leads_to_descriptor(path, protocol_fd);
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
    // A write that makes no progress would loop forever, so it ends as a failure.
    if (n == 0) return std::string("failed to write whole buffer");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

std::optional<LineReader::Outcome> LineReader::take() {
  Outcome out;
  // The search resumes after scanned_, so a long line arriving over many fills is scanned once in
  // total.
  const std::size_t from = pos_ + scanned_;
  const void* found = from < buf_.size() ? std::memchr(buf_.data() + from, '\n', buf_.size() - from) : nullptr;
  if (found) {
    const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - buf_.data());
    std::size_t len = end - pos_;
    // "a\r\n" gives "a"; a "\r" that does not come just before the "\n" is kept.
    if (len > 0 && buf_[end - 1] == '\r') --len;
    out.line.assign(buf_, pos_, len);
    pos_ = end + 1;
    scanned_ = 0;
    // Drop what was taken once it is most of the buffer.
    if (pos_ > 65536 && pos_ * 2 > buf_.size()) {
      buf_.erase(0, pos_);
      pos_ = 0;
    }
  } else if (error_) {
    out.kind = Outcome::Kind::Failed;
    out.error = error_;
    return out;
  } else if (ended_ && pos_ < buf_.size()) {
    out.line.assign(buf_, pos_);  // a last line without "\n"
    pos_ = buf_.size();
    scanned_ = 0;
  } else if (ended_) {
    return out;  // End
  } else {
    // Records that the rest holds no "\n", so the next take() starts searching after it.
    scanned_ = buf_.size() - pos_;
    return std::nullopt;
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

void LineReader::fill() {
  constexpr std::size_t kChunk = 8192;
  const std::size_t size = buf_.size();
  // The buffer grows by one chunk for the read, then shrinks to the bytes actually read, or back
  // to its old size on an error.
  buf_.resize(size + kChunk);
  for (;;) {
    const ssize_t n = ::read(fd_, buf_.data() + size, kChunk);
    if (n >= 0) {
      buf_.resize(size + static_cast<std::size_t>(n));
      // A zero-byte read is end of file; take() then returns any leftover bytes as a last line,
      // then End.
      if (n == 0) ended_ = true;
      return;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      wait_ready(fd_, POLLIN);
      continue;
    }
    error_ = std::error_code(errno, std::generic_category());
    buf_.resize(size);
    return;
  }
}

}  // namespace jorvanteli::cli::mcp
