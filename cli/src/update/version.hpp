#pragma once
// Release versions: parsing and semantic-version precedence.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jorvanteli::cli::update {

// The running program's version; every comparison of the release check uses it.
inline constexpr std::string_view kCurrentVersion = JV_VERSION;

struct ReleaseVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // identifiers, each non-empty
};

// Accepts blanks around the text, one leading lower-case "v" and build metadata
// after "+" (dropped); the core is exactly three decimal numbers of 64 bits.
std::optional<ReleaseVersion> parse_version(std::string_view text);

// Negative, zero or positive as a has lower, equal or higher precedence than b.
int compare_precedence(const ReleaseVersion& a, const ReleaseVersion& b);

// True when both parse and a has higher precedence than b.
bool version_newer(std::string_view a, std::string_view b);

}  // namespace jorvanteli::cli::update
