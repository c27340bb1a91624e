/*
 * Holds file helpers that throw std::system_error with a "verb path" context on failure.
 * write_file_atomic writes a per-process temporary ".name.PID.tmp" beside the target, flushes it
 * and renames it over the target, so readers see either the old file or the new one.
 * remove_stale_temporaries later deletes such temporaries whose process no longer exists. The
 * directory, mode and removal helpers stand alone.
 */
#include "jorvanteli/platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>
#include <string>
#include <system_error>

#include "jorvanteli/platform/system.hpp"

namespace jorvanteli::platform {

namespace {

[[noreturn]] void fail(int err, const std::string& context) {
  throw std::system_error(err, std::generic_category(), context);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    auto n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(std::size_t(n));
  }
  return true;
}

// For example, "/a/state.json" written by process 4242 uses ".state.json.4242.tmp".
std::string temporary_prefix(const std::filesystem::path& target) {
  std::string name = target.filename().string();
  // A target ending in a separator has an empty filename, and "session" stands in for it.
  if (name.empty()) name = "session";
  return "." + name + ".";
}

}  // namespace

void make_directories(const std::filesystem::path& dir, mode_t mode) {
  if (dir.empty()) return;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return;
    fail(ENOTDIR, "create " + dir.string());
  }
  // The recursion stops at the root, whose parent is itself. A parent's failure is rethrown with
  // this folder's name but the parent's error code.
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    try {
      make_directories(dir.parent_path(), mode);
    } catch (const std::system_error& e) {
      fail(e.code().value(), "create " + dir.string());
    }
  }
  // EEXIST is tolerated because another process may create the folder between the stat and the
  // mkdir.
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) fail(errno, "create " + dir.string());
}

void write_file_atomic(const std::filesystem::path& target, std::string_view bytes, mode_t mode) {
  const std::string context = "write " + target.string();
  auto temp = target.parent_path() / (temporary_prefix(target) + std::to_string(process_id()) + ".tmp");

  // A temporary left by an earlier run with the same PID would make the O_EXCL open fail, so it is
  // removed first.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) fail(errno, context);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) fail(errno, context);
  int err = 0;
  // fsync comes before the rename so that the target never names data that has not been flushed.
  if (!write_all(fd, bytes) || ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  // The rename runs only if writing, flushing and closing all succeeded; otherwise the temporary
  // is unlinked and the first error is thrown.
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    fail(err, context);
  }
  // Make the rename itself durable; a failure here loses nothing already written.
  auto folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
}

void restrict_folder_mode(const std::filesystem::path& dir, mode_t mode) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) fail(errno, "chmod " + dir.string());
  const mode_t bits = st.st_mode & 07777;
  // Bits are only ever removed: 0755 under mode 0700 leaves 055, so it becomes 0700, while 0700
  // under 0750 leaves nothing to remove and is kept.
  if ((bits & ~mode) == 0) return;
  if (::chmod(dir.c_str(), bits & mode) != 0) fail(errno, "chmod " + dir.string());
}

std::size_t remove_stale_temporaries(const std::filesystem::path& target) {
  const std::string prefix = temporary_prefix(target);
  constexpr std::string_view suffix = ".tmp";
  const auto folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  const std::uint32_t self = process_id();
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    // The name needs at least one character between the prefix and ".tmp".
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
      continue;
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    std::uint32_t pid = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (ec != std::errc() || end != digits.data() + digits.size()) continue;
    // Only the exact name a writer of this system gives ("01" is not 1); a
    // number past pid_t is no process's.
    if (pid == 0 || pid == self || pid > std::uint32_t(std::numeric_limits<pid_t>::max()) ||
        digits != std::to_string(pid))
      continue;
    // A live process may still be writing its temporary.
    if (process_exists(pid)) continue;
    // A writer creates a plain file; anything else was put there by someone else.
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    // unlinkat never follows a link, should one take the name meanwhile.
    if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

// Answers false when there was nothing to remove and throws on any other failure.
bool remove_file_if_exists(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  fail(errno, "remove " + path.string());
}

}  // namespace jorvanteli::platform
