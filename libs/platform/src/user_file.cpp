#include "jorvanteli/platform/user_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>

#include "descriptor_write.hpp"
#include "jorvanteli/platform/system.hpp"
#include "output_path.hpp"
#include "temporary_name.hpp"

namespace jorvanteli::platform {
namespace {

namespace fs = std::filesystem;
using detail::Clock;
using detail::Fd;
using detail::OutputPath;

class UserFileCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "user file"; }
  std::string message(int code) const override {
    switch (static_cast<UserFileError>(code)) {
      case UserFileError::no_reader:
        return "nothing reads the FIFO";
      case UserFileError::reader_stalled:
        return "nothing read it within the time limit; it may have been partly written";
    }
    return "unknown error";
  }
};

[[noreturn]] void fail(const fs::path& target, std::error_code error) {
  throw std::system_error(error, "write " + target.string());
}

[[noreturn]] void fail(const fs::path& target, int error) {
  fail(target, std::error_code(error, std::generic_category()));
}

void check(const fs::path& target, std::error_code error) {
  if (error) fail(target, error);
}

OutputPath walk(const fs::path& target) {
  try {
    return detail::walk_output_path(target);
  } catch (const std::system_error& e) {
    fail(target, e.code());
  }
}

// Two opens of one file, pipe or socket. Devices do not count: /dev/null or
// a terminal behind both says nothing of where either's output goes.
bool same_output(const struct stat& a, const struct stat& b) {
  const auto kind = a.st_mode & S_IFMT;
  return (kind == S_IFREG || kind == S_IFIFO || kind == S_IFSOCK) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::optional<OutputDescriptor> descriptor_of(const OutputPath& way) {
  if (way.named) return OutputDescriptor{*way.named, true};
  if (!way.target) return std::nullopt;
  // Standard output or error redirected to this very file: a new file put
  // in its place would not be what they write to.
  for (const int fd : {1, 2}) {
    struct stat open {};
    if (detail::open_for_writing(fd) && ::fstat(fd, &open) == 0 && same_output(*way.target, open))
      return OutputDescriptor{fd, false};
  }
  return std::nullopt;
}

// A device or FIFO that is there, written in place. Without a reader a
// FIFO would hold the open (and the command) for ever.
void write_in_place(const fs::path& target, const OutputPath& way, std::string_view bytes,
                    Clock::time_point deadline) {
  Fd fd(::openat(way.folder.get(), way.name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
  if (fd.get() < 0 && errno == ENXIO && S_ISFIFO(way.target->st_mode)) fail(target, UserFileError::no_reader);
  if (fd.get() < 0) fail(target, errno);
  // Only what was checked on the way is written.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) fail(target, errno);
  if (st.st_dev != way.target->st_dev || st.st_ino != way.target->st_ino) fail(target, EAGAIN);
  check(target, detail::write_all(fd.get(), bytes, deadline));
  if (::close(fd.release()) != 0 && errno != EINTR) fail(target, errno);
}

void replace_file(const fs::path& target, const OutputPath& way, std::string_view bytes) {
  const int folder = way.folder.get();
  const struct stat* old = way.target ? &*way.target : nullptr;
  // Renaming needs only the folder's permission; the file's own is what a
  // shell's `>` would need, and taking it over would sidestep it.
  if (old && S_ISREG(old->st_mode) &&
      ::faccessat(folder, way.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
    fail(target, errno);
  std::random_device random;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = detail::temporary_name(way.name, std::to_string(::getpid()) + "." + std::to_string(random() % 1000000));
    fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) fail(target, errno);
  }
  if (fd < 0) fail(target, EEXIST);
  try {
    // The permissions stay; set-user-id and the like would be handed to a
    // file of this user's making.
    if (old && ::fchmod(fd, old->st_mode & 0777) != 0) fail(target, errno);
    check(target, detail::write_all(fd, bytes, Clock::time_point::max()));
    if (::fsync(fd) != 0) fail(target, errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) fail(target, errno);
    if (::renameat(folder, temp.c_str(), folder, way.name.c_str()) != 0) fail(target, errno);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlinkat(folder, temp.c_str(), 0);
    throw;
  }
}

}  // namespace

const std::error_category& user_file_category() noexcept {
  static const UserFileCategory category;
  return category;
}

bool same_output_file(int fd, int other) {
  struct stat a {}, b {};
  return ::fstat(fd, &a) == 0 && ::fstat(other, &b) == 0 && same_output(a, b);
}

bool leads_to_descriptor(const fs::path& target, int fd) {
  try {
    const OutputPath way = detail::walk_output_path(target);
    struct stat file {}, open {};
    if (way.named) {
      if (::fstat(*way.named, &file) != 0) return false;
    } else if (way.target) {
      file = *way.target;
    } else {
      return false;
    }
    return ::fstat(fd, &open) == 0 && same_output(file, open);
  } catch (const std::system_error&) {
    return false;
  }
}

std::optional<OutputDescriptor> output_descriptor(const fs::path& target) {
  try {
    return descriptor_of(detail::walk_output_path(target));
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

void write_user_file(const fs::path& target, std::string_view bytes, std::chrono::milliseconds wait) {
  // A day is as good as for ever here, and keeps the sum in range.
  const Clock::time_point deadline = Clock::now() + std::min<std::chrono::milliseconds>(wait, std::chrono::hours(24));
  const OutputPath way = walk(target);
  if (const auto descriptor = descriptor_of(way)) {
    const int fd = descriptor->fd;
    if (fd == 0 || (fd > 2 && !inherited_descriptor(fd))) fail(target, EBADF);
    check(target, detail::write_descriptor(fd, bytes, deadline));
    return;
  }
  if (way.name.empty() || (way.target && S_ISDIR(way.target->st_mode))) fail(target, EISDIR);
  const mode_t kind = way.target ? way.target->st_mode & S_IFMT : 0;
  if (kind == S_IFCHR || kind == S_IFIFO || kind == S_IFSOCK) {
    write_in_place(target, way, bytes, deadline);
    return;
  }
  replace_file(target, way, bytes);
}

}  // namespace jorvanteli::platform
