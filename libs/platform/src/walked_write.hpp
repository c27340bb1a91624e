#pragma once
// How write_user_file writes what the walk of its path found: a device or
// FIFO where it is, a new file by rename, an existing file by rename when
// nothing of it would be lost and the folder allows it, and where it is
// otherwise; in an append-only folder, a new file made under its name.
#include <filesystem>
#include <string_view>
#include <system_error>

#include "descriptor_write.hpp"
#include "output_path.hpp"
#include "owned_fd.hpp"

namespace jorvanteli::platform::detail {

// A failed write to `target`: std::system_error ("write <target>").
[[noreturn]] void fail(const std::filesystem::path& target, std::error_code error);
[[noreturn]] void fail(const std::filesystem::path& target, int error);
// Fails when `error` is set.
void check(const std::filesystem::path& target, std::error_code error);
// `error`, saying that the file it left may hold part of the new content
// (compares equal to the system's code).
std::error_code partly_written(std::error_code error);
// Writes `bytes` to a file made for them, flushes it and closes it.
std::error_code fill_and_close(Fd& fd, std::string_view bytes);

// Writes `bytes` to what `way` found (never a descriptor's name): see
// write_user_file. Throws std::system_error ("write <target>").
void write_walked(const std::filesystem::path& target, const OutputPath& way, std::string_view bytes,
                  Clock::time_point deadline);

}  // namespace jorvanteli::platform::detail
