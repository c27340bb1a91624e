#pragma once
// Files written under a name that nothing holds yet: nothing there is ever
// replaced.
#include <filesystem>
#include <string>
#include <string_view>

namespace jorvanteli::platform::detail {

// Makes the file `name` in `folder` (O_CREAT|O_EXCL, the mode a plain create
// gives), writes `bytes` to it and flushes it. Answers false, having made
// nothing, when the name is taken (by anything, a link included). A failure
// after the create removes the file, or says that it may have been partly
// written where it stays (an append-only folder). Throws std::system_error
// ("write <target>").
bool write_created(const std::filesystem::path& target, int folder, const std::string& name, std::string_view bytes);

// Writes `bytes` as a new file in `folder` under `name` or, where that is
// taken, the first free one of "stem-2.ext", "stem-3.ext", ..., and answers
// the name it took. Whole or not at all: a temporary file, flushed, then
// given the name without replacing anything (renameat2 RENAME_NOREPLACE, or
// a hard link where the file system refuses that); in an append-only folder,
// which keeps temporary files for good, made under the name directly
// (write_created). Throws std::system_error ("write <target>"), EEXIST when
// no name was free.
std::string write_new_file(const std::filesystem::path& target, int folder, const std::string& name,
                           std::string_view bytes);

}  // namespace jorvanteli::platform::detail
