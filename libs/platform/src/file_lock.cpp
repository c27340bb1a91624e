/*
 * Takes an exclusive flock on a lock file, first creating the file (0600) and any missing folders
 * (0700), and holds it in a FileLock that unlocks and closes on destruction. acquire blocks until
 * the lock is granted, retries on EINTR, and closes the descriptor before throwing on any other
 * error. A move hands over the descriptor and the locked flag and leaves the source at -1, so the
 * source's destructor does nothing.
 */
#include "jorvanteli/platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "jorvanteli/platform/files.hpp"

namespace jorvanteli::platform {

namespace {

int open_lock_file(const std::filesystem::path& file) {
  if (file.has_parent_path()) make_directories(file.parent_path(), 0700);
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + file.string());
  return fd;
}

}  // namespace

// Only creates the file and its folders; no lock is taken.
void FileLock::prepare(const std::filesystem::path& file) { ::close(open_lock_file(file)); }

FileLock FileLock::acquire(const std::filesystem::path& file) {
  int fd = open_lock_file(file);
  // flock, not fcntl locks: those belong to the process, so two handles of one
  // process would not exclude each other.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    ::close(fd);
    throw std::system_error(err, std::generic_category(), "lock " + file.string());
  }
  return FileLock(fd);
}

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), locked_(std::exchange(other.locked_, false)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    // Unlocks and closes whatever this object held before it takes the other's descriptor.
    this->~FileLock();
    fd_ = std::exchange(other.fd_, -1);
    locked_ = std::exchange(other.locked_, false);
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) {
    release();
    ::close(fd_);
    fd_ = -1;
  }
}

std::error_code FileLock::release() noexcept {
  // The flag is cleared before the unlock, so a second release returns success even if the first
  // unlock failed.
  if (fd_ < 0 || !locked_) return {};
  locked_ = false;
  if (::flock(fd_, LOCK_UN) != 0) return {errno, std::generic_category()};
  return {};
}

}  // namespace jorvanteli::platform
