#pragma once
// A file that must not outlive an interrupted process. While armed, a stop
// signal (Ctrl-C, a hang-up, SIGTERM or SIGQUIT) first removes the file, then
// ends the process as the signal would have: the stop handler
// (stop_signals.hpp) does it. A signal the process ignores stays ignored.
#include <filesystem>

namespace jorvanteli::platform {

class RemoveOnInterrupt {
 public:
  // One file per process at a time. A path too long to keep is not armed:
  // its file is left for a later clean-up.
  explicit RemoveOnInterrupt(const std::filesystem::path& file);
  ~RemoveOnInterrupt() { disarm(); }
  RemoveOnInterrupt(const RemoveOnInterrupt&) = delete;
  RemoveOnInterrupt& operator=(const RemoveOnInterrupt&) = delete;

  // The file stays from now on.
  void disarm() noexcept;
  bool armed() const noexcept { return armed_; }

 private:
  bool armed_ = false;
};

}  // namespace jorvanteli::platform
