#pragma once
// Fetching release files: the manifest and the archives.
#include <chrono>
#include <string>
#include <string_view>

namespace jorvanteli::cli::update {

// Release files come over https only; plain http is allowed for loopback hosts
// (local use and tests), so that nobody on the way can swap a release.
bool is_allowed_release_url(std::string_view url);

}  // namespace jorvanteli::cli::update
