#include "update/check.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "update/manifest.hpp"
#include "update/text.hpp"
#include "update/version.hpp"

namespace jorvanteli::cli::update {

bool update_check_disabled() {
  const char* v = std::getenv("JORVANTELI_NO_UPDATE_CHECK");
  return v && *v && std::string_view(v) != "0";
}

std::string manifest_url() {
  if (const char* v = std::getenv("JORVANTELI_UPDATE_URL"); v && is_valid_utf8(v)) {
    std::string_view url = trim_space(v);
    if (!url.empty()) return std::string(url);
  }
  return std::string(kDefaultManifestUrl);
}

bool fetch_due(const std::optional<CheckState>& state, std::uint64_t now_ms) {
  if (!state) return true;
  std::uint64_t at = state->checked_at_ms;
  if (at > now_ms && at - now_ms > kDayMs) return true;  // more than a day ahead
  std::uint64_t age = at >= now_ms ? 0 : now_ms - at;
  return age >= kDayMs;
}

std::optional<std::string> update_notice(const std::optional<std::string>& latest) {
  if (!latest || !version_newer(*latest, kCurrentVersion)) return std::nullopt;
  return fmt::format("jorvanteli {} is available (you have {}): run jorvanteli update", *latest,
                     kCurrentVersion);
}

UpdateStatus update_status_from(const CheckOutcome& outcome) {
  UpdateStatus s;
  s.current = std::string(kCurrentVersion);
  s.check_enabled = !update_check_disabled();
  if (outcome) {
    s.checked_at_ms = outcome->checked_at_ms;
    s.latest_version = outcome->latest_version;
    s.update_available = s.latest_version && version_newer(*s.latest_version, kCurrentVersion);
  }
  return s;
}

}  // namespace jorvanteli::cli::update
