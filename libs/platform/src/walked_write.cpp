#include "walked_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "append_only_folder.hpp"
#include "extended_attributes.hpp"
#include "jorvanteli/platform/user_file.hpp"
#include "new_file.hpp"
#include "temporary_file.hpp"

namespace jorvanteli::platform::detail {
namespace {

namespace fs = std::filesystem;

// The system's text of a failure that came after the file was emptied, with
// the remark that it may hold part of the new content. It compares equal to
// the system's own code (std::errc).
class PartlyWrittenCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "partly written"; }
  std::string message(int code) const override {
    return std::generic_category().message(code) + "; it may have been partly written";
  }
  std::error_condition default_error_condition(int code) const noexcept override {
    return std::generic_category().default_error_condition(code);
  }
};

const std::error_category& partly_written_category() noexcept {
  static const PartlyWrittenCategory category;
  return category;
}

// What the walk found at the target's name, opened for writing as `>` opens
// it (the kernel applies the file's own permission and ACL), without
// truncating it and without waiting for a FIFO's reader, which would hold
// the open (and the command) for ever. Only what was checked on the way is
// written.
Fd open_walked(const fs::path& target, const OutputPath& way) {
  const struct stat& walked = *way.target;
  Fd fd(::openat(way.folder.get(), way.name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
  if (fd.get() < 0) {
    const int error = errno;
    if (error == ENXIO && S_ISFIFO(walked.st_mode)) fail(target, UserFileError::no_reader);
    // A link or a folder there now, or a FIFO or socket where a file was.
    if (error == ELOOP || error == EISDIR || (error == ENXIO && S_ISREG(walked.st_mode)))
      fail(target, UserFileError::replaced);
    fail(target, error);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) fail(target, errno);
  if (st.st_dev != walked.st_dev || st.st_ino != walked.st_ino) fail(target, UserFileError::replaced);
  return fd;
}

// A character device, FIFO or socket that is there (a socket refuses the open).
void write_device(const fs::path& target, const OutputPath& way, std::string_view bytes, Clock::time_point deadline) {
  Fd fd = open_walked(target, way);
  check(target, write_all(fd.get(), bytes, deadline));
  if (::close(fd.release()) != 0 && errno != EINTR) fail(target, errno);
}

// An existing file written where it is, as the shell's `>` writes it: it
// keeps its owner, group, links and attributes. A reader meanwhile sees it
// partly written, and so does everyone after a failure on the way.
void overwrite(const fs::path& target, const OutputPath& way, std::string_view bytes, Clock::time_point deadline) {
  Fd fd = open_walked(target, way);
  if (::ftruncate(fd.get(), 0) != 0) fail(target, errno);
  std::error_code failed = write_all(fd.get(), bytes, deadline);
  if (!failed && ::fsync(fd.get()) != 0) failed = {errno, std::generic_category()};
  if (!failed && ::close(fd.release()) != 0 && errno != EINTR) failed = {errno, std::generic_category()};
  if (failed) fail(target, partly_written(failed));
}

// A rename would take the file from its owner or split its links.
bool renaming_keeps_owner_and_links(const struct stat& old) {
  return S_ISREG(old.st_mode) && old.st_uid == ::geteuid() && old.st_nlink == 1;
}

// Whether the new file `temp` has all that the old one had beyond its
// content and owner: its group (given here) and its extended attributes,
// among them the ACL that the folder's default ACL or the mode may have
// changed.
bool takes_the_place_of(int temp, const OutputPath& way) {
  const struct stat& old = *way.target;
  struct stat made {};
  if (::fstat(temp, &made) != 0) return false;
  if (made.st_gid != old.st_gid && ::fchown(temp, static_cast<uid_t>(-1), old.st_gid) != 0) return false;
  return same_extended_attributes(way.object.get(), temp);
}

// Where the folder refuses the temporary file (a folder the user may not
// write: their own file in root's folder) or the rename (a name that is a
// mount point), the shell's `>` would still write the file where it is.
bool only_the_folder_refuses_creating(int error) { return error == EACCES || error == EPERM; }
bool only_the_folder_refuses_renaming(int error) { return error == EBUSY || error == EXDEV; }

// A temporary file in the target's folder, flushed, then renamed over the
// target: a reader sees the old content or the new, whole. A stop signal
// meanwhile removes the temporary file. With `or_in_place` (an existing file
// of this user's), answers false, having changed nothing, where the file is
// to be written in place instead: when the old file would lose something by
// the rename, or when only the folder refuses it.
bool write_by_rename(const fs::path& target, const OutputPath& way, std::string_view bytes, bool or_in_place) {
  const int folder = way.folder.get();
  TemporaryFile temp;
  if (const int error = temp.make(folder, way.name)) {
    if (or_in_place && only_the_folder_refuses_creating(error)) return false;
    fail(target, error);
  }
  try {
    if (way.target) {
      // The permissions stay; set-user-id and the like would be handed to a
      // file of this user's making.
      if (::fchmod(temp.fd(), way.target->st_mode & 0777) != 0) fail(target, errno);
      if (or_in_place && !takes_the_place_of(temp.fd(), way)) {
        temp.remove();
        return false;
      }
    }
    check(target, fill_and_close(temp.descriptor(), bytes));
    if (::renameat(folder, temp.name().c_str(), folder, way.name.c_str()) != 0) {
      const int error = errno;
      if (or_in_place && only_the_folder_refuses_renaming(error)) {
        temp.remove();
        return false;
      }
      fail(target, error);
    }
  } catch (...) {
    temp.remove();
    throw;
  }
  return true;
}

}  // namespace

void fail(const fs::path& target, std::error_code error) {
  throw std::system_error(error, "write " + target.string());
}

void fail(const fs::path& target, int error) { fail(target, std::error_code(error, std::generic_category())); }

void check(const fs::path& target, std::error_code error) {
  if (error) fail(target, error);
}

// The failure as it stands after the truncation; reader_stalled says so already.
std::error_code partly_written(std::error_code error) {
  if (error.category() != std::generic_category()) return error;
  return {error.value(), partly_written_category()};
}

std::error_code fill_and_close(Fd& fd, std::string_view bytes) {
  if (const std::error_code failed = write_all(fd.get(), bytes, Clock::time_point::max())) return failed;
  if (::fsync(fd.get()) != 0) return {errno, std::generic_category()};
  if (::close(fd.release()) != 0) return {errno, std::generic_category()};
  return {};
}

void write_walked(const fs::path& target, const OutputPath& way, std::string_view bytes, Clock::time_point deadline) {
  if (way.name.empty() || (way.target && S_ISDIR(way.target->st_mode))) fail(target, EISDIR);
  const mode_t kind = way.target ? way.target->st_mode & S_IFMT : 0;
  if (kind == S_IFCHR || kind == S_IFIFO || kind == S_IFSOCK) {
    write_device(target, way, bytes, deadline);
    return;
  }
  // Asked before anything is made there: nothing made in an append-only
  // folder can be renamed or removed again.
  const bool append_only = append_only_folder(way.folder.get());
  // A new file; a block device's node is replaced, its disk never written.
  if (kind != S_IFREG) {
    if (!append_only) {
      write_by_rename(target, way, bytes, false);
    } else if (kind != 0) {
      fail(target, EPERM);  // a node there cannot be replaced
    } else if (!write_created(target, way.folder.get(), way.name, bytes)) {
      fail(target, UserFileError::replaced);
    }
    return;
  }
  // Renaming needs only the folder's permission; the file's own is what a
  // shell's `>` would need, and taking it over would sidestep it.
  if (::faccessat(way.folder.get(), way.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
    fail(target, errno);
  if (!append_only && renaming_keeps_owner_and_links(*way.target) && write_by_rename(target, way, bytes, true))
    return;
  overwrite(target, way, bytes, deadline);
}

}  // namespace jorvanteli::platform::detail
