/*
 * Decodes the release manifest and picks this platform's build from it. decode_manifest finds each
 * record's members through the json_record overloads, chosen by their pointer-typed tag argument.
 * select_artifact scans the decoded artifacts in order and either returns a reference into the
 * manifest or throws through fail. artifact_url then joins the chosen file name to the manifest's
 * folder.
 */
#include "update/manifest.hpp"

#include <fmt/format.h>

#include "jorvanteli/platform/unicode.hpp"
#include "update/failure.hpp"

namespace jorvanteli::cli::update {

// Every member is required; unknown keys are skipped and the array form of
// each record is accepted too.
const json::Record<Artifact>& json_record(const Artifact*) {
  // The static record is built on the first call only and shared by every later decode.
  static const json::Record<Artifact> r("Artifact", {
      json::required<&Artifact::os>("os"),
      json::required<&Artifact::arch>("arch"),
      json::required<&Artifact::file>("file"),
      json::required<&Artifact::sha256>("sha256"),
      json::required<&Artifact::size>("size"),
  });
  return r;
}

const json::Record<Manifest>& json_record(const Manifest*) {
  static const json::Record<Manifest> r("Manifest", {
      json::required<&Manifest::version>("version"),
      json::required<&Manifest::artifacts>("artifacts"),
  });
  return r;
}

Manifest decode_manifest(std::string_view text) { return json::decode<Manifest>(text); }

// Only the listed characters pass, so no "/" or "\" can reach the path, and the leading-dot test
// refuses "..", "." and hidden names: "jv-1.2.tar.gz" passes, "../x" fails on its first character.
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
    // Exact, case-sensitive comparison: "Linux" does not match "linux".
    if (a.os != os || a.arch != arch) continue;
    // Only the first build for the platform counts, even when it is refused.
    if (!is_safe_file_name(a.file))
      fail(kUpdateUnavailable, fmt::format("the manifest names an unsafe file {}", platform::quoted(a.file)));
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
