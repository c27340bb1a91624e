#pragma once
// Small facts about the machine and the process.
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace jorvanteli::platform {

// The signals of a failed write: to a closed pipe, and past the file-size
// limit (`ulimit -f`). This process ignores them (main), so that such a write
// fails with EPIPE or EFBIG and takes its usual clean-up; the programs it
// starts get them back at their defaults, as from a shell.
inline constexpr int kFailedWriteSignals[] = {SIGPIPE, SIGXFSZ};

// The machine's host name; none when it cannot be read.
std::optional<std::string> host_name();

// The running executable's path (/proc/self/exe, links resolved).
// Throws std::system_error.
std::filesystem::path current_exe();

// This process's identifier.
std::uint32_t process_id();

// Whether a process with this identifier exists (one that this process may
// not signal counts as existing).
bool process_exists(std::uint32_t pid);

// Wall-clock time in milliseconds since 1970-01-01 00:00 UTC; 0 before 1970.
std::uint64_t now_unix_ms();

// Fills each closed standard descriptor (0, 1, 2) with /dev/null opened the
// other way round (standard input for writing, output and error for
// reading), so that no descriptor the process opens later (an eventfd, a
// socket, a file being saved) takes its number: reads and writes there
// still fail as on a closed descriptor, but never reach something else.
// Call first in main, before anything opens a descriptor. It then notes the
// descriptors above 2 that the process was started with
// (note_inherited_descriptors).
void hold_standard_descriptors() noexcept;

// Notes which descriptors above 2 are open now, for inherited_descriptor.
// Run at start-up, it tells the descriptors the caller handed over (a shell's
// `3>file`) from those the process opens itself. Without /proc none is noted.
void note_inherited_descriptors() noexcept;

// Whether `fd` (above 2) was open when note_inherited_descriptors last ran.
bool inherited_descriptor(int fd) noexcept;

// Keeps the memory the process frees for its own later use: blocks up to
// 32 MiB come from the heap instead of mappings of their own, and the heap
// is not trimmed. Work done in phases (read a graph, check it, answer) then
// reuses its pages instead of handing them back and faulting them in again.
// Call once at start-up, before large allocations.
void keep_freed_memory() noexcept;

// After keep_freed_memory: asks that the next `bytes` of the heap be backed
// by transparent huge pages where the system allows them ("madvise" mode),
// so that filling them costs one page fault per 2 MiB instead of one per
// 4 KiB. Nothing is touched here; memory is committed only when used. A
// hint: does nothing where huge pages are off.
void advise_huge_heap(std::size_t bytes) noexcept;

}  // namespace jorvanteli::platform
