#include "jorvanteli/platform/console.hpp"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>

#include "jorvanteli/platform/stop_signals.hpp"

namespace jorvanteli::platform {

namespace {

// What the stop handler needs while echo is off. Written before echo goes
// off and read by the handler's clean-up only while the flag is set.
termios g_saved{};
std::atomic<bool> g_echo_off{false};
std::mutex g_hidden_read;  // one hidden read at a time

// Runs in the stop handler (tcsetattr is async-signal-safe).
void restore_echo() noexcept {
  if (g_echo_off.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    auto n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(std::size_t(n));
  }
}

// Echo off for the life of the object, restored on every way out; a stop
// signal restores it too, before the process ends.
class EchoOff {
 public:
  EchoOff() {
    if (::tcgetattr(STDIN_FILENO, &g_saved) != 0)
      throw std::system_error(errno, std::generic_category(), "read from the terminal");
    add_stop_cleanup(restore_echo);
    termios quiet = g_saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL | ICANON;  // the Enter key still shows as a line break
    g_echo_off = true;
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
      int err = errno;
      restore_echo();
      throw std::system_error(err, std::generic_category(), "read from the terminal");
    }
  }
  ~EchoOff() { restore_echo(); }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
};

}  // namespace

bool is_terminal(int fd) { return ::isatty(fd) == 1; }
bool stdin_is_terminal() { return is_terminal(STDIN_FILENO); }
bool stderr_is_terminal() { return is_terminal(STDERR_FILENO); }

void write_stderr(std::string_view text) { write_all(STDERR_FILENO, text); }

std::optional<std::string> read_hidden_line(std::string_view prompt) {
  std::lock_guard lock(g_hidden_read);
  EchoOff quiet;
  write_stderr(prompt);
  std::string line;
  char buf[512];
  for (;;) {
    auto n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "read from the terminal");
    }
    if (n == 0) {
      if (line.empty()) return std::nullopt;
      return line;
    }
    line.append(buf, std::size_t(n));
    if (auto eol = line.find('\n'); eol != std::string::npos) {
      line.resize(eol);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
  }
}

}  // namespace jorvanteli::platform
