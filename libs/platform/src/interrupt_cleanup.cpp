#include "jorvanteli/platform/interrupt_cleanup.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace jorvanteli::platform {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kCount = sizeof kSignals / sizeof kSignals[0];

// Read by the signal handler: set before it is installed, never changed while
// it may run.
char g_path[4096];
std::atomic<bool> g_armed{false};
struct sigaction g_previous[kCount];
bool g_installed[kCount];

extern "C" void remove_then_end(int signal) {
  if (g_armed.exchange(false)) ::unlink(g_path);
  // SA_RESETHAND has put the default action back: the signal, raised again,
  // ends the process as it would have without this handler.
  ::raise(signal);
}

}  // namespace

RemoveOnInterrupt::RemoveOnInterrupt(const std::filesystem::path& file) {
  const std::string& path = file.native();
  if (path.size() >= sizeof g_path || g_armed.load()) return;
  std::memcpy(g_path, path.c_str(), path.size() + 1);
  g_armed = true;
  struct sigaction action {};
  action.sa_handler = remove_then_end;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int i = 0; i < kCount; ++i) {
    g_installed[i] = false;
    struct sigaction current {};
    if (::sigaction(kSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    g_installed[i] = ::sigaction(kSignals[i], &action, &g_previous[i]) == 0;
  }
  armed_ = true;
}

void RemoveOnInterrupt::disarm() noexcept {
  if (!armed_) return;
  armed_ = false;
  g_armed = false;
  for (int i = 0; i < kCount; ++i) {
    if (g_installed[i]) ::sigaction(kSignals[i], &g_previous[i], nullptr);
    g_installed[i] = false;
  }
}

}  // namespace jorvanteli::platform
