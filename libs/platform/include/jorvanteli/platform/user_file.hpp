#pragma once
// Writing a file that the user named (a screenshot): its content is replaced
// as a whole, never left half-written, and the file keeps what the user set
// up around it.
#include <filesystem>
#include <string_view>

namespace jorvanteli::platform {

// Writes `bytes` to `target`:
// - a symbolic link stays a link: the file it finally points to is written;
// - a character device or FIFO (/dev/null, /dev/stdout, a pipe) is written
//   directly;
// - anything else is written to a temporary file in the target's folder,
//   flushed, and renamed over the target. A new file gets the mode a plain
//   create gives (0666 less the umask); a replaced one keeps its permission
//   bits, without set-user-id, set-group-id and sticky.
// Throws std::system_error ("write <target>"); on failure the target is as it was.
void write_user_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace jorvanteli::platform
