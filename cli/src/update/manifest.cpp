#include "update/manifest.hpp"

#include <fmt/format.h>

#include "update/failure.hpp"
#include "update/text.hpp"

namespace jorvanteli::cli::update {

bool is_safe_file_name(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

const Artifact& select_artifact(const Manifest& manifest, std::string_view os,
                                std::string_view arch) {
  for (const Artifact& a : manifest.artifacts) {
    if (a.os != os || a.arch != arch) continue;
    // Only the first build for the platform counts, even when it is refused.
    if (!is_safe_file_name(a.file))
      fail(kUpdateUnavailable, fmt::format("the manifest names an unsafe file {}", debug_quoted(a.file)));
    return a;
  }
  fail(kNoBuildForPlatform, fmt::format("jorvanteli {} has no build for {}/{}; see {}",
                                        manifest.version, os, arch, kInstallPage));
}

std::string artifact_url(std::string_view manifest_url, std::string_view file) {
  auto slash = manifest_url.rfind('/');
  std::string url(slash == std::string_view::npos ? manifest_url : manifest_url.substr(0, slash));
  url += '/';
  url += file;
  return url;
}

}  // namespace jorvanteli::cli::update
