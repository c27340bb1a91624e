#pragma once
// Folders with the append-only attribute (chattr +a): files can be made in
// them, but nothing there can be renamed or removed.
namespace jorvanteli::platform::detail {

// Whether the folder open as `folder` (O_PATH will do) is append-only; false
// where it cannot be asked (a file system without the attribute, a folder
// the user may not read).
bool append_only_folder(int folder);

}  // namespace jorvanteli::platform::detail
