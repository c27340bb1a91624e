#pragma once
// Where a path for output leads, found one component at a time with
// descriptors: each folder on the way is opened (O_PATH) and checked, and
// the target is then examined, opened, created and renamed relative to the
// last of them, so that what was checked is what is written.
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "owned_fd.hpp"

namespace jorvanteli::platform::detail {

struct OutputPath {
  // The descriptor the path names: /dev/stdout, /dev/fd/N, /proc/self/fd/N,
  // spelled so or reached through links. Nothing else is set then.
  std::optional<int> named;
  Fd folder;  // the folder holding the target (O_PATH)
  struct stat folder_stat {};
  // The target's name in `folder`; empty when the path ends at a folder.
  std::string name;
  // What that name holds now (never a link), if anything, and that object
  // itself (O_PATH).
  std::optional<struct stat> target;
  Fd object;
};

// Follows `path` as the kernel would ("..", links of any part, at most 40
// of them), and refuses (EACCES) what shared_folder_forbids on the way and
// at the end, whatever the system's own settings for it. Throws
// std::system_error with the failure's code alone.
OutputPath walk_output_path(const std::filesystem::path& path);

// The kernel's rules for sticky, world-writable folders such as /tmp, which
// an administrator may turn off: a link, FIFO or regular file there is
// followed or written only when it belongs to this user or to the folder's
// owner. Anyone may put one there, and it would capture the write or send
// it where they chose.
bool shared_folder_forbids(const struct stat& folder, const struct stat& object);

}  // namespace jorvanteli::platform::detail
