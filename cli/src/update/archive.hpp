#pragma once
// Taking the executable out of a release archive (.tar.gz or .zip).
#include <cstddef>
#include <string>
#include <string_view>

namespace jorvanteli::cli::update {

// The most bytes a member may hold; a larger one is refused, never cut.
inline constexpr std::size_t kMemberLimit = 268'435'456;

// Whether a tar entry's path names `member`: compared component by component,
// so repeated and trailing separators do not count, but a directory before the
// name, a leading "/" or a leading "./" does.
bool tar_path_names(std::string_view path, std::string_view member);

// The bytes of `member` in the archive `file` (its suffix picks the format).
// Fails with update_failed: unknown format, no such member, unreadable archive,
// or a member larger than `limit`.
std::string extract_binary(std::string_view file, std::string_view bytes, std::string_view member,
                           std::size_t limit = kMemberLimit);

}  // namespace jorvanteli::cli::update
