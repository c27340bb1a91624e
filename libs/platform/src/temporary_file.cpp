#include "temporary_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "temporary_name.hpp"

namespace jorvanteli::platform::detail {

int TemporaryFile::make(int folder, std::string_view name) {
  folder_ = folder;
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    name_ = temporary_name(name, std::to_string(::getpid()) + "." + std::to_string(random() % 1000000));
    // Armed before the file exists: a stop right after the create would
    // otherwise leave it behind.
    on_stop_.emplace(folder, name_);
    fd_.reset(::openat(folder, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd_.get() >= 0) return 0;
    const int error = errno;
    // A name that is taken holds a stale leftover, not ours to remove.
    on_stop_.reset();
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

void TemporaryFile::remove() noexcept {
  fd_.reset();
  if (on_stop_) ::unlinkat(folder_, name_.c_str(), 0);
  on_stop_.reset();
}

}  // namespace jorvanteli::platform::detail
