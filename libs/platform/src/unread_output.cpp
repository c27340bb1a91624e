/*
 * Keeps one process-wide atomic flag that notes some descriptor's output went unread, and writes
 * text only while the descriptor has room at once.
 */
#include "jorvanteli/platform/unread_output.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>

namespace jorvanteli::platform {
namespace {

std::atomic<bool> g_descriptor_unread{false};

}  // namespace

bool descriptor_went_unread() noexcept { return g_descriptor_unread.load(); }

void note_descriptor_unread() noexcept { g_descriptor_unread.store(true); }

// Polls with a zero timeout before each write of at most PIPE_BUF bytes and retries on EINTR. It
// answers false on no room, an error or a zero-byte write, possibly after part of the text was
// written.
bool write_if_room(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    pollfd room{fd, POLLOUT, 0};
    const int ready = ::poll(&room, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (room.revents & POLLOUT) == 0) return false;
    const ssize_t n = ::write(fd, text.data(), std::min<std::size_t>(text.size(), PIPE_BUF));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(std::size_t(n));
  }
  return true;
}

}  // namespace jorvanteli::platform
