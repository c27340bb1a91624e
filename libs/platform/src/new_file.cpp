/*
 * Writes bytes as a new file under a free name and never replaces an existing one. In an
 * append-only folder each candidate name is created directly with O_EXCL. Elsewhere a flushed
 * temporary is moved onto the first free candidate, by renameat2 or by hard link.
 */
#include "new_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "append_only_folder.hpp"
#include "owned_fd.hpp"
#include "temporary_file.hpp"
#include "walked_write.hpp"

namespace jorvanteli::platform::detail {
namespace {

namespace fs = std::filesystem;

// Enough for screenshots taken faster than one a millisecond.
constexpr int kMostNames = 1000;

// The name itself, then "stem-2.ext", "stem-3.ext", ...
std::string numbered(const std::string& name, int n) {
  // For example, "shot.png" with n 3 gives "shot-3.png", and "notes" with n 3 gives "notes-3".
  if (n == 1) return name;
  const fs::path path(name);
  return path.stem().native() + "-" + std::to_string(n) + path.extension().native();
}

}  // namespace

bool write_created(const fs::path& target, int folder, const std::string& name, std::string_view bytes) {
  Fd fd(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    if (errno == EEXIST) return false;
    fail(target, errno);
  }
  if (const std::error_code failed = fill_and_close(fd, bytes)) {
    fd.reset();
    // If the unlink fails, the file stays behind, so the error reports that it may be partly
    // written.
    if (::unlinkat(folder, name.c_str(), 0) != 0) fail(target, partly_written(failed));
    fail(target, failed);
  }
  return true;
}

std::string write_new_file(const fs::path& target, int folder, const std::string& name, std::string_view bytes) {
  // Such a folder cannot drop a temporary file afterwards, so each name is created directly.
  if (append_only_folder(folder)) {
    for (int n = 1; n <= kMostNames; ++n) {
      std::string candidate = numbered(name, n);
      if (write_created(target, folder, candidate, bytes)) return candidate;
    }
    fail(target, EEXIST);
  }
  TemporaryFile temp;
  if (const int error = temp.make(folder, name)) fail(target, error);
  try {
    check(target, fill_and_close(temp.descriptor(), bytes));
    bool by_link = false;  // the file system refuses RENAME_NOREPLACE
    for (int n = 1; n <= kMostNames; ++n) {
      std::string candidate = numbered(name, n);
      if (!by_link) {
        if (::renameat2(folder, temp.name().c_str(), folder, candidate.c_str(), RENAME_NOREPLACE) == 0)
          return candidate;
        if (errno == EEXIST) continue;
        // EINVAL or ENOSYS means the flag is unsupported. This name and every later one are then
        // tried by link.
        if (errno != EINVAL && errno != ENOSYS) fail(target, errno);
        by_link = true;
      }
      // linkat fails with EEXIST on a taken name; on success the temporary's own name is removed.
      if (::linkat(folder, temp.name().c_str(), folder, candidate.c_str(), 0) == 0) {
        temp.remove();
        return candidate;
      }
      if (errno != EEXIST) fail(target, errno);
    }
    fail(target, EEXIST);
  } catch (...) {
    temp.remove();
    throw;
  }
}

}  // namespace jorvanteli::platform::detail
