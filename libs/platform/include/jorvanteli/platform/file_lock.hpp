#pragma once
// An exclusive lock on a whole file, held through an open descriptor (flock).
// The lock belongs to the descriptor, not to the process: two FileLocks on the
// same file conflict even within one process, and the lock ends when the
// descriptor is closed or the process ends.
#include <filesystem>
#include <system_error>

namespace jorvanteli::platform {

class FileLock {
 public:
  // Creates the file's missing parent folders (mode 0700), opens the file
  // (created when missing, never truncated, content never touched) and blocks
  // until the exclusive lock is held. Do not call it on the async runtime's thread.
  // Throws std::system_error whose what() starts with the context:
  // "create <folder>", "open <file>" or "lock <file>".
  static FileLock acquire(const std::filesystem::path& file);
  // Creates what acquire needs (the parent folders, the file) without taking
  // the lock, so that a lock that can never be had is known before waiting
  // for it. Throws std::system_error as acquire does.
  static void prepare(const std::filesystem::path& file);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();  // releases and closes

  // Releases the lock (keeps the descriptor open until destruction); an error
  // is only reported, the lock still ends when the descriptor closes.
  std::error_code release() noexcept;
  bool held() const noexcept { return fd_ >= 0 && locked_; }

 private:
  explicit FileLock(int fd) : fd_(fd), locked_(true) {}
  int fd_ = -1;
  bool locked_ = false;
};

}  // namespace jorvanteli::platform
