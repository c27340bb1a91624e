#include "jorvanteli/platform/user_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

namespace jorvanteli::platform {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const fs::path& target, int error) {
  throw std::system_error(error, std::generic_category(), "write " + target.string());
}

void write_all(int fd, std::string_view bytes, const fs::path& target) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(target, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The file a chain of symbolic links ends at (which may not exist yet).
fs::path final_target(fs::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::error_code ec;
    fs::path next = fs::read_symlink(path, ec);
    if (ec) return path;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return path;  // a loop: opening it reports ELOOP
}

}  // namespace

void write_user_file(const fs::path& target, std::string_view bytes) {
  const fs::path file = final_target(target);
  struct stat st {};
  const bool exists = ::stat(file.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) fail(target, errno);
  if (exists && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) fail(target, errno);
    try {
      write_all(fd, bytes, target);
    } catch (...) {
      ::close(fd);
      throw;
    }
    if (::close(fd) != 0 && errno != EINTR) fail(target, errno);
    return;
  }
  if (exists && S_ISDIR(st.st_mode)) fail(target, EISDIR);

  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::random_device random;
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = folder / ("." + file.filename().string() + "." + std::to_string(::getpid()) + "." +
                     std::to_string(random() % 1000000) + ".tmp");
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) fail(target, errno);
  }
  if (fd < 0) fail(target, EEXIST);
  try {
    // The permissions stay; set-user-id and the like would be handed to a
    // file of this user's making.
    if (exists && ::fchmod(fd, st.st_mode & 0777) != 0) fail(target, errno);
    write_all(fd, bytes, target);
    if (::fsync(fd) != 0) fail(target, errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) fail(target, errno);
    if (::rename(temp.c_str(), file.c_str()) != 0) fail(target, errno);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
}

}  // namespace jorvanteli::platform
