#include "jorvanteli/platform/console.hpp"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>

namespace jorvanteli::platform {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What the signal handler needs while echo is off. Written before the handlers
// are installed and read only by them.
termios g_saved{};
std::atomic<bool> g_echo_off{false};
struct sigaction g_previous[std::size(kSignals)];
std::mutex g_hidden_read;  // one hidden read at a time

extern "C" void restore_and_reraise(int sig) {
  int saved_errno = errno;
  if (g_echo_off.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  for (std::size_t i = 0; i < std::size(kSignals); ++i)
    if (kSignals[i] == sig) ::sigaction(sig, &g_previous[i], nullptr);
  // Blocked until this handler returns, then handled as if we had never been here.
  ::raise(sig);
  errno = saved_errno;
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

// Echo off for the life of the object, restored on every way out.
class EchoOff {
 public:
  EchoOff() {
    if (::tcgetattr(STDIN_FILENO, &g_saved) != 0)
      throw std::system_error(errno, std::generic_category(), "read from the terminal");
    struct sigaction action {};
    action.sa_handler = restore_and_reraise;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
      ::sigaction(kSignals[i], &action, &g_previous[i]);
    termios quiet = g_saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL | ICANON;  // the Enter key still shows as a line break
    g_echo_off = true;
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
      int err = errno;
      restore();
      throw std::system_error(err, std::generic_category(), "read from the terminal");
    }
  }
  ~EchoOff() { restore(); }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  static void restore() {
    if (g_echo_off.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
      ::sigaction(kSignals[i], &g_previous[i], nullptr);
  }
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
