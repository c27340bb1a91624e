#include "jorvanteli/platform/stop_signals.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "jorvanteli/platform/unread_output.hpp"

namespace jorvanteli::platform {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// One word, so that the handler and the end of a deferral never miss each
// other: the low byte is the signal recorded while deferring (0: none), the
// rest counts the deferrals alive.
constexpr std::uint32_t kSignalBits = 0xff;
constexpr std::uint32_t kOneDeferral = 0x100;
std::atomic<std::uint32_t> g_state{0};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

using Cleanup = void (*)() noexcept;
std::atomic<Cleanup> g_cleanups[8];
static_assert(std::atomic<Cleanup>::is_always_lock_free);

// Written once before the handler is installed; read only by it.
struct Line {
  char text[kStopLineMax]{};
  std::size_t size = 0;
  void set(std::string_view line) noexcept {
    size = std::min(line.size(), sizeof text);
    std::memcpy(text, line.data(), size);
  }
};
Line g_waiting_line;
Line g_cut_short_line;

void run_cleanups() noexcept {
  for (auto& slot : g_cleanups)
    if (const Cleanup cleanup = slot.load()) cleanup();
}

void default_action(int sig) noexcept {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(sig, &action, nullptr);
}

// Skipped where standard error has no room: a reader that does not drain it
// (an MCP client) must not hold the stop for ever.
void say(const Line& line) noexcept { write_if_room(STDERR_FILENO, {line.text, line.size}); }

// A hang-up is never the user insisting: when a terminal closes, its command
// gets one from the shell and another from the kernel as the shell exits.
// While a deferral lives a hang-up is recorded when nothing is, and is
// otherwise dropped; another stop signal takes a hang-up's place, and only the
// second of those ends the process at once.
extern "C" void on_stop_signal(int sig) {
  const int saved_errno = errno;
  bool said = false;
  std::uint32_t seen = g_state.load();
  for (;;) {
    if (seen < kOneDeferral) break;  // nothing to keep: end now
    const std::uint32_t recorded = seen & kSignalBits;
    if (sig == SIGHUP && recorded != 0) {
      errno = saved_errno;
      return;
    }
    if (recorded != 0 && recorded != SIGHUP) {  // the user insists
      say(g_cut_short_line);
      break;
    }
    // Said before it is recorded: the end of the deferral may act on the
    // record at once, and the line is true then too.
    if (sig != SIGHUP && !said) {
      say(g_waiting_line);
      said = true;
    }
    if (g_state.compare_exchange_weak(seen, (seen & ~kSignalBits) | std::uint32_t(sig))) {
      errno = saved_errno;
      return;
    }
  }
  run_cleanups();
  default_action(sig);
  // Blocked until this handler returns, then delivered with its default
  // action: the process ends as if it had never been caught.
  ::raise(sig);
  errno = saved_errno;
}

}  // namespace

void install_stop_handler(std::string_view waiting_line, std::string_view cut_short_line) {
  g_waiting_line.set(waiting_line);
  g_cut_short_line.set(cut_short_line);
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // One stop signal at a time: a second one waits until the first is recorded.
  for (const int sig : kStopSignals) sigaddset(&action.sa_mask, sig);
  // A recorded signal must not fail the system calls it interrupted.
  action.sa_flags = SA_RESTART;
  for (const int sig : kStopSignals) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
}

void add_stop_cleanup(Cleanup cleanup) {
  for (auto& slot : g_cleanups) {
    Cleanup expected = nullptr;
    if (slot.compare_exchange_strong(expected, cleanup) || expected == cleanup) return;
  }
}

StopDeferral::StopDeferral() noexcept { g_state.fetch_add(kOneDeferral); }

StopDeferral::~StopDeferral() {
  const std::uint32_t before = g_state.fetch_sub(kOneDeferral);
  const int recorded = int(before & kSignalBits);
  if (before >= 2 * kOneDeferral || recorded == 0) return;
  // The last deferral is over and a stop signal came meanwhile: end by it now.
  run_cleanups();
  default_action(recorded);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, recorded);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(recorded);
  // Past here only if the default action does not end the process.
  ::_exit(128 + recorded);
}

}  // namespace jorvanteli::platform
