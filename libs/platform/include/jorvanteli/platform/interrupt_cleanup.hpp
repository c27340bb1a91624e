#pragma once
// A file that must not outlive an interrupted process. While armed, a stop
// signal (Ctrl-C, a hang-up, SIGTERM or SIGQUIT) first removes the file, then
// ends the process as the signal would have: the stop handler
// (stop_signals.hpp) does it. A signal the process ignores stays ignored.
#include <filesystem>
#include <string_view>

namespace jorvanteli::platform {

class RemoveOnInterrupt {
 public:
  // Up to eight files at a time, from any threads. A file beyond those, or
  // with a path or name too long to keep, is not armed: it is left for a
  // later clean-up.
  explicit RemoveOnInterrupt(const std::filesystem::path& file);
  // The file `name` in the folder open as `folder` (O_PATH will do), which
  // must stay open while this is armed.
  RemoveOnInterrupt(int folder, std::string_view name);
  ~RemoveOnInterrupt() { disarm(); }
  RemoveOnInterrupt(const RemoveOnInterrupt&) = delete;
  RemoveOnInterrupt& operator=(const RemoveOnInterrupt&) = delete;

  // The file stays from now on. Should a stop be removing it at this moment,
  // this waits for the process to end.
  void disarm() noexcept;
  bool armed() const noexcept { return slot_ >= 0; }

 private:
  void arm(int folder, std::string_view path) noexcept;
  int slot_ = -1;
};

}  // namespace jorvanteli::platform
