#pragma once
// The release manifest: its records, the choice of this platform's build and
// the download address of an archive.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jorvanteli/json/record.hpp"

namespace jorvanteli::cli::update {

// The web app host publishes the manifest; the install page is where a user
// who cannot update in place gets the program instead.
inline constexpr std::string_view kDefaultManifestUrl = "https://app.jorvanteli.com/cli/latest.json";
inline constexpr std::string_view kInstallPage = "https://app.jorvanteli.com/cli";

// This build's platform as the manifest names it, and the executable's name
// inside a release archive.
inline constexpr std::string_view kPlatformOs = "linux";
inline constexpr std::string_view kPlatformArch = "x86_64";
inline constexpr std::string_view kMemberName = "jorvanteli";

struct Artifact {
  std::string os;
  std::string arch;
  std::string file;
  std::string sha256;
  std::uint64_t size = 0;
};

struct Manifest {
  std::string version;
  std::vector<Artifact> artifacts;
};

const json::Record<Artifact>& json_record(const Artifact*);
const json::Record<Manifest>& json_record(const Manifest*);

// Reads a manifest document; throws json::DecodeError naming the fault.
Manifest decode_manifest(std::string_view text);

// A name without separators or a leading dot: letters, digits, "+-._".
bool is_safe_file_name(std::string_view name);

// The first artifact for os/arch; no_build_for_platform when there is none,
// update_unavailable when it names an unsafe file.
const Artifact& select_artifact(const Manifest& manifest, std::string_view os,
                                std::string_view arch);

// The manifest URL up to its last "/", then "/" and the file.
std::string artifact_url(std::string_view manifest_url, std::string_view file);

}  // namespace jorvanteli::cli::update
