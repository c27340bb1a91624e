#include "jorvanteli/platform/user_file.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <random>
#include <string>

#include "jorvanteli/platform/system.hpp"

namespace jorvanteli::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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

// Writes all of `bytes`; a descriptor without room is waited for until the
// deadline.
void write_all(int fd, std::string_view bytes, const fs::path& target, Clock::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) fail(target, errno);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) fail(target, UserFileError::reader_stalled);
    pollfd ready{fd, POLLOUT, 0};
    if (::poll(&ready, 1, static_cast<int>(std::min<decltype(left)>(left, INT_MAX))) < 0 && errno != EINTR)
      fail(target, errno);
  }
}

// The descriptor a path spells with the system's own names for them. A
// relative path counts from the working folder; one that goes back ("..")
// spells none, as a link on its way may lead elsewhere.
std::optional<int> descriptor_by_name(const fs::path& path) {
  std::error_code ec;
  const fs::path full = path.is_absolute() ? path : fs::absolute(path, ec);
  if (ec || !full.has_root_directory()) return std::nullopt;
  std::string parts[4];
  std::size_t count = 0;
  for (const fs::path& part : full.relative_path()) {
    if (part == ".") continue;
    if (part.empty() || part == ".." || count == 4) return std::nullopt;
    parts[count++] = part.string();
  }
  const auto number = [](const std::string& text) -> std::optional<int> {
    int fd = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fd);
    if (error != std::errc() || end != text.data() + text.size() || fd < 0) return std::nullopt;
    if (text.size() > 1 && text[0] == '0') return std::nullopt;  // not a name the system knows
    return fd;
  };
  if (count == 2 && parts[0] == "dev") {
    if (parts[1] == "stdin") return 0;
    if (parts[1] == "stdout") return 1;
    if (parts[1] == "stderr") return 2;
  }
  if (count == 3 && parts[0] == "dev" && parts[1] == "fd") return number(parts[2]);
  if (count == 4 && parts[0] == "proc" && parts[1] == "self" && parts[2] == "fd") return number(parts[3]);
  return std::nullopt;
}

// The kernel's rule for links in shared folders such as /tmp, which it
// cannot apply to links followed here: one that lies in a sticky,
// world-writable folder is followed only when it belongs to this user or to
// the folder's owner: anyone may put a link there, and following it would
// write wherever they chose.
void check_may_follow(const fs::path& link, const struct stat& st, const fs::path& target) {
  if (st.st_uid == ::geteuid()) return;
  const fs::path folder = link.has_parent_path() ? link.parent_path() : fs::path(".");
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) != 0) fail(target, errno);
  const bool shared = (dir.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
  if (shared && dir.st_uid != st.st_uid) fail(target, EACCES);
}

// Where a path for output leads: the file at the end of its links (which
// may not exist yet), or a descriptor that it or a link on the way names.
struct Way {
  fs::path file;
  std::optional<int> named;
};

// Follows the links of `target` one at a time. Throws for a link that may
// not be followed.
Way follow(const fs::path& target) {
  fs::path path = target;
  for (int hops = 0; hops < 40; ++hops) {
    if (const auto fd = descriptor_by_name(path)) return {path, fd};
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {path, std::nullopt};
    check_may_follow(path, st, target);
    std::error_code ec;
    fs::path next = fs::read_symlink(path, ec);
    if (ec) return {path, std::nullopt};
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return {path, std::nullopt};  // a loop: opening it reports ELOOP
}

// Two opens of one file, pipe or socket. Devices do not count: /dev/null or
// a terminal behind both says nothing of where either's output goes.
bool same_output(const struct stat& a, const struct stat& b) {
  const auto kind = a.st_mode & S_IFMT;
  return (kind == S_IFREG || kind == S_IFIFO || kind == S_IFSOCK) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool open_for_writing(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags != -1 && (flags & O_ACCMODE) != O_RDONLY;
}

std::optional<OutputDescriptor> descriptor_of(const Way& way) {
  if (way.named) return OutputDescriptor{*way.named, true};
  // Standard output or error redirected to this very file: a new file put
  // in its place would not be what they write to.
  struct stat file {};
  if (::stat(way.file.c_str(), &file) != 0) return std::nullopt;
  for (const int fd : {1, 2}) {
    struct stat open {};
    if (open_for_writing(fd) && ::fstat(fd, &open) == 0 && same_output(file, open))
      return OutputDescriptor{fd, false};
  }
  return std::nullopt;
}

void replace_file(const fs::path& target, const fs::path& file, const struct stat* old, std::string_view bytes) {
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
    if (old && ::fchmod(fd, old->st_mode & 0777) != 0) fail(target, errno);
    write_all(fd, bytes, target, Clock::time_point::max());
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
  struct stat file {}, open {};
  return ::stat(target.c_str(), &file) == 0 && ::fstat(fd, &open) == 0 && same_output(file, open);
}

std::optional<OutputDescriptor> output_descriptor(const fs::path& target) {
  try {
    return descriptor_of(follow(target));
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

void write_user_file(const fs::path& target, std::string_view bytes, std::chrono::milliseconds wait) {
  // A day is as good as for ever here, and keeps the sum in range.
  const Clock::time_point deadline = Clock::now() + std::min<std::chrono::milliseconds>(wait, std::chrono::hours(24));
  const Way way = follow(target);
  if (const auto descriptor = descriptor_of(way)) {
    const int fd = descriptor->fd;
    if (fd == 0 || (fd > 2 && !inherited_descriptor(fd))) fail(target, EBADF);
    write_all(fd, bytes, target, deadline);
    return;
  }
  const fs::path& file = way.file;
  struct stat st {};
  const bool exists = ::stat(file.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) fail(target, errno);
  if (exists && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    // Without a reader a FIFO would hold the open (and the command) for ever.
    const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0 && errno == ENXIO && S_ISFIFO(st.st_mode)) fail(target, UserFileError::no_reader);
    if (fd < 0) fail(target, errno);
    try {
      write_all(fd, bytes, target, deadline);
    } catch (...) {
      ::close(fd);
      throw;
    }
    if (::close(fd) != 0 && errno != EINTR) fail(target, errno);
    return;
  }
  if (exists && S_ISDIR(st.st_mode)) fail(target, EISDIR);
  replace_file(target, file, exists ? &st : nullptr, bytes);
}

}  // namespace jorvanteli::platform
