#pragma once
// The daily release check: its state file, the once-per-process outcome, the
// status that `version` and `whoami` report, and the notice line.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "jorvanteli/json/record.hpp"

namespace jorvanteli::cli::update {

inline constexpr std::uint64_t kDayMs = 86'400'000;

// The contents of update-check.json.
struct CheckState {
  std::uint64_t checked_at_ms = 0;            // when the last fetch attempt ended
  std::optional<std::string> latest_version;  // as the manifest wrote it
  bool operator==(const CheckState&) const = default;
};

const json::Record<CheckState>& json_record(const CheckState*);

struct CheckLocation {
  std::filesystem::path state_path;
  std::string manifest_url;
};

// The check's result: nothing when the check is off, else the state it
// settled on.
using CheckOutcome = std::optional<CheckState>;

// True when JORVANTELI_NO_UPDATE_CHECK is set to anything but "" or "0".
bool update_check_disabled();

// JORVANTELI_UPDATE_URL trimmed, else the built-in manifest address.
std::string manifest_url();

// Where the state lives; nothing when the check is off or there is no
// configuration folder.
std::optional<CheckLocation> check_state_location();

std::optional<CheckState> read_check_state(const CheckLocation& location);
std::optional<CheckState> decode_check_state(std::string_view text);
std::string encode_check_state(const CheckState& state);

// Records the state atomically; failures are logged at debug level only.
void write_check_state(const CheckLocation& location, const CheckState& state);

// Whether the stored state is stale: missing, a full day old, or more than a
// day in the future.
bool fetch_due(const std::optional<CheckState>& state, std::uint64_t now_ms);

// "jorvanteli <latest> is available (you have <current>): run jorvanteli
// update" when latest is newer than this program.
std::optional<std::string> update_notice(const std::optional<std::string>& latest);

// What `version` and `whoami` report.
struct UpdateStatus {
  std::optional<std::uint64_t> checked_at_ms;
  std::optional<std::string> latest_version;
  std::string current;  // this program's version
  std::string check;    // "enabled", or "disabled" by JORVANTELI_NO_UPDATE_CHECK
  bool update_available = false;
};

UpdateStatus update_status_from(const CheckOutcome& outcome);


}  // namespace jorvanteli::cli::update
