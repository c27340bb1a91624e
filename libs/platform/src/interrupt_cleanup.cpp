#include "jorvanteli/platform/interrupt_cleanup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <iterator>

#include "jorvanteli/platform/stop_signals.hpp"

namespace jorvanteli::platform {
namespace {

// A slot's folder and path are written while it is filling and not changed
// while it is armed; the stop handler takes an armed one for good.
enum State : int { kFree, kFilling, kArmed, kRemoving };

struct Slot {
  std::atomic<int> state{kFree};
  int folder = AT_FDCWD;
  char path[4096];
};
static_assert(std::atomic<int>::is_always_lock_free);

Slot g_slots[8];

// Runs in the stop handler (unlinkat is async-signal-safe).
void remove_armed_files() noexcept {
  for (Slot& slot : g_slots) {
    int armed = kArmed;
    if (slot.state.compare_exchange_strong(armed, kRemoving)) ::unlinkat(slot.folder, slot.path, 0);
  }
}

}  // namespace

RemoveOnInterrupt::RemoveOnInterrupt(const std::filesystem::path& file) { arm(AT_FDCWD, file.native()); }

RemoveOnInterrupt::RemoveOnInterrupt(int folder, std::string_view name) { arm(folder, name); }

void RemoveOnInterrupt::arm(int folder, std::string_view path) noexcept {
  if (path.empty() || path.size() >= sizeof Slot::path) return;
  static const bool registered = (add_stop_cleanup(remove_armed_files), true);
  (void)registered;
  for (int i = 0; i < int(std::size(g_slots)); ++i) {
    Slot& slot = g_slots[i];
    int free = kFree;
    if (!slot.state.compare_exchange_strong(free, kFilling)) continue;
    slot.folder = folder;
    std::memcpy(slot.path, path.data(), path.size());
    slot.path[path.size()] = '\0';
    slot.state = kArmed;
    slot_ = i;
    return;
  }
}

void RemoveOnInterrupt::disarm() noexcept {
  if (slot_ < 0) return;
  int armed = kArmed;
  // Taken by the stop handler, which may still be using the folder's
  // descriptor: this process is ending, and the descriptor must stay.
  if (!g_slots[slot_].state.compare_exchange_strong(armed, kFree))
    for (;;) ::pause();
  slot_ = -1;
}

}  // namespace jorvanteli::platform
