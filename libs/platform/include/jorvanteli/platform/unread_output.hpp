#pragma once
// Output that nobody may be reading. Once a write to a descriptor the process
// was handed (standard error, /dev/fd/N) has given up because nothing read it,
// standard error may be that very pipe, still full: a line for it is then
// written only as far as there is room at once, never waited for.
#include <string_view>

namespace jorvanteli::platform {

// Whether a write to a descriptor the process was handed has given up at its
// time limit because nothing read it (reader_stalled of write_user_file).
bool descriptor_went_unread() noexcept;

// Records that; done where such a write gives up.
void note_descriptor_unread() noexcept;

// Writes `text` to `fd` in steps of at most PIPE_BUF bytes, each only once
// poll(2) finds room at once (a pipe with room takes such a step whole); the
// rest is dropped. Async-signal-safe. Returns whether all of it was written.
bool write_if_room(int fd, std::string_view text) noexcept;

}  // namespace jorvanteli::platform
