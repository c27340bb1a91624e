#pragma once
// Where the program keeps its files for the current user.
#include <filesystem>
#include <optional>

namespace jorvanteli::platform {

// JORVANTELI_CONFIG_DIR when set and not empty (unchanged, even when relative);
// else $XDG_CONFIG_HOME/jorvanteli when that is an absolute path; else
// ~/.config/jorvanteli ($HOME, or the password database's home). None when no
// home can be found. Nothing is created.
std::optional<std::filesystem::path> config_dir();

}  // namespace jorvanteli::platform
