#include "jorvanteli/platform/user_file.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "descriptor_write.hpp"
#include "jorvanteli/platform/system.hpp"
#include "new_file.hpp"
#include "output_path.hpp"
#include "walked_write.hpp"

namespace jorvanteli::platform {
namespace {

namespace fs = std::filesystem;
using detail::check;
using detail::Clock;
using detail::fail;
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
      case UserFileError::replaced:
        return "it was replaced while it was being opened; nothing was written";
    }
    return "unknown error";
  }
};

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
  detail::write_walked(target, way, bytes, deadline);
}

fs::path write_new_user_file(const fs::path& target, std::string_view bytes) {
  const fs::path name = target.filename();
  if (name.empty() || name == "." || name == "..") fail(target, EISDIR);
  const fs::path parent = target.parent_path();
  const OutputPath way = walk(parent.empty() ? fs::path(".") : parent);
  if (way.named || !way.target) fail(target, way.named ? ENOTDIR : ENOENT);
  if (!S_ISDIR(way.target->st_mode)) fail(target, ENOTDIR);
  // The walk ends in the folder itself, or names it in the folder before.
  const int folder = way.name.empty() ? way.folder.get() : way.object.get();
  return fs::path(target).replace_filename(detail::write_new_file(target, folder, name.native(), bytes));
}

}  // namespace jorvanteli::platform
