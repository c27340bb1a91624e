#include "jorvanteli/platform/interrupt_cleanup.hpp"

#include <unistd.h>

#include <atomic>
#include <cstring>

#include "jorvanteli/platform/stop_signals.hpp"

namespace jorvanteli::platform {
namespace {

// Read by the stop handler: the path is written before the flag is set and
// not changed while it is.
char g_path[4096];
std::atomic<bool> g_armed{false};

// Runs in the stop handler (unlink is async-signal-safe).
void remove_armed_file() noexcept {
  if (g_armed.exchange(false)) ::unlink(g_path);
}

}  // namespace

RemoveOnInterrupt::RemoveOnInterrupt(const std::filesystem::path& file) {
  const std::string& path = file.native();
  if (path.size() >= sizeof g_path || g_armed.load()) return;
  std::memcpy(g_path, path.c_str(), path.size() + 1);
  add_stop_cleanup(remove_armed_file);
  g_armed = true;
  armed_ = true;
}

void RemoveOnInterrupt::disarm() noexcept {
  if (!armed_) return;
  armed_ = false;
  g_armed = false;
}

}  // namespace jorvanteli::platform
