#pragma once
// File writes that never leave a half-written file behind.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace jorvanteli::platform {

// Creates `dir` and its missing parents, each new folder with `mode` (before
// the umask). Existing folders are left as they are.
// Throws std::system_error ("create <dir>").
void make_directories(const std::filesystem::path& dir, mode_t mode = 0700);

// Takes away from an existing folder every permission bit outside `mode`
// (0755 becomes 0700 for mode 0700). Throws std::system_error ("chmod <dir>").
void restrict_folder_mode(const std::filesystem::path& dir, mode_t mode = 0700);

// Replaces `target`'s content as a whole: writes a temporary file
// ".<name>.<pid>.tmp" in the same folder (a leftover one is removed first),
// flushes it to the disk, then renames it over the target. The new file has
// `mode` (before the umask), whatever the old one had; 0600 for secrets.
// The folder must exist. On failure the temporary file is removed and the
// target is untouched. Throws std::system_error ("write <target>").
void write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                       mode_t mode = 0644);

// Removes what write_file_atomic left of `target` in processes that ended
// between writing and renaming: plain files named exactly
// ".<name>.<pid>.tmp" whose process is gone. Those of live processes (and
// this one) stay, and so does anything that is not a plain file (a link is
// never followed). Failures are skipped. Returns how many were removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& target);

// Removes a file; a missing file is success. Returns whether one was removed.
// Throws std::system_error ("remove <path>").
bool remove_file_if_exists(const std::filesystem::path& path);

}  // namespace jorvanteli::platform
