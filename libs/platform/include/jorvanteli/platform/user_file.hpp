#pragma once
// Writing a file that the user named (a screenshot): the file keeps what the
// user set up around it (its owner, group, links, ACL), and its content is
// replaced as a whole wherever that loses none of it. A name of one of the
// process's descriptors (/dev/stdout, /dev/fd/3) means that descriptor,
// never the file behind it.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace jorvanteli::platform {

// A descriptor that a path for output stands for.
struct OutputDescriptor {
  int fd = -1;
  // Named as /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N or
  // /proc/self/fd/N, by the path or by a link on its way; false when the
  // path leads to the file that descriptor 1 or 2 writes (same_output_file).
  bool by_name = false;
};

// The descriptor `target` stands for, if any. Links are followed as
// write_user_file follows them; a path it cannot follow stands for none.
std::optional<OutputDescriptor> output_descriptor(const std::filesystem::path& target);

// Whether two descriptors write to the same regular file, FIFO, pipe or
// socket (same device and inode). Character devices never count: /dev/null
// or a terminal behind both says nothing of where either's output goes.
bool same_output_file(int fd, int other);

// Whether `target` leads to what `fd` writes, by the rule of
// same_output_file; a path that names a descriptor stands for that one.
bool leads_to_descriptor(const std::filesystem::path& target, int fd);

// Failures of write_user_file that the system has no words for.
enum class UserFileError {
  no_reader = 1,   // a FIFO that no process has open for reading
  reader_stalled,  // the reader took too little in the time given
  replaced,        // not what the walk checked by the time it was opened
};

}  // namespace jorvanteli::platform

template <>
struct std::is_error_code_enum<jorvanteli::platform::UserFileError> : std::true_type {};

namespace jorvanteli::platform {

const std::error_category& user_file_category() noexcept;
inline std::error_code make_error_code(UserFileError e) noexcept {
  return {static_cast<int>(e), user_file_category()};
}

// Writes `bytes` to `target`:
// - a descriptor it stands for (output_descriptor) is written where it
//   points, with no seeking or truncation and without changing its flags:
//   standard error, standard output, or a descriptor above 2 that the
//   process was started with; standard input and other descriptors are
//   refused (EBADF);
// - the path is followed a part at a time, as the kernel would, links of
//   every part included: a link stays a link and the file it finally points
//   to is written. A link, FIFO or regular file in a sticky, world-writable
//   folder (/tmp) is followed or written only when it belongs to this user
//   or to the folder's owner, whatever the system's settings (EACCES
//   otherwise);
// - a character device or FIFO (/dev/null, a named pipe) is written
//   directly, without waiting for a reader to open it (no_reader);
// - a new file (and a block device's node) is written to a temporary file in the target's folder,
//   flushed, and renamed into place, with the mode a plain create gives
//   (0666 less the umask); a stop signal meanwhile removes the temporary
//   file. In an append-only folder (chattr +a), where nothing can be
//   renamed or removed, a new file is made under its name and written
//   there, and a block device's node is refused (EPERM);
// - an existing regular file that this user may not write is refused, as
//   the shell's `>` would refuse it. It is replaced the same way, keeping
//   its permission bits without set-user-id, set-group-id and sticky, only
//   when it is this user's with one link, the new file can take its group
//   and has the same extended attributes (ACL, security label, user
//   attributes), and the folder lets the temporary file be made and renamed
//   over it (an append-only folder does not). Any other file is emptied and
//   written where it is, as `>` writes it: a reader meanwhile sees part of
//   it, and a failure after the emptying says that it may have been partly
//   written;
// - a device, FIFO or file that is not what the walk found by the time it
//   is opened is not written (replaced).
// Writes that find no room (in a pipe, FIFO or socket, or a device named
// by its path) wait for it at most `wait` from the call (reader_stalled);
// what was written by then stays written.
// Throws std::system_error ("write <target>"); on failure a file replaced
// by rename, and one that was not yet emptied, is as it was.
void write_user_file(const std::filesystem::path& target, std::string_view bytes, std::chrono::milliseconds wait);

// Writes `bytes` as a new file in the folder of `target` (the working folder
// for a bare name), replacing nothing: under its name or, where that is
// taken by anything (a file, a link, a FIFO), the first free one of
// "stem-2.ext", "stem-3.ext", ... The folder's path is followed as
// write_user_file follows it; the name itself never is. The file gets the
// mode a plain create gives and is whole once it has its name (a temporary
// file, flushed, that a stop signal removes); in an append-only folder it is
// made under the name directly. Answers `target` with the name taken.
// Throws std::system_error ("write <target>"); EEXIST when no name was free.
std::filesystem::path write_new_user_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace jorvanteli::platform
