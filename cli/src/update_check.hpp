#pragma once
// What start-up and the top-level run use of the self-update: removing the
// executable an earlier update left behind, the daily release check, the
// `version` and `update` commands.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "output.hpp"
#include "runtime.hpp"

namespace jorvanteli::cli {

// The recorded outcome of a release check.
struct CheckState {
  std::uint64_t checked_at_ms = 0;
  std::optional<std::string> latest_version;
};

// Deletes "<running executable>.old" when there is one. Never fails, prints
// and logs nothing.
void remove_old_exe();

// The process-wide release check: runs once, every caller gets the first
// outcome; none when the check is switched off. Never fails.
Awaitable<std::optional<CheckState>> cached_update_check();

// The run's background release check. Nothing is started when the
// environment switches the check off: its outcome would be none anyway.
using ReleaseCheck = BackgroundTask<std::optional<CheckState>>;
ReleaseCheck start_release_check();

// True when `a` parses as a release version newer than `b`.
bool version_newer(std::string_view a, std::string_view b);

// The `version` command's output; never fails.
Awaitable<CommandOutput> version();

// The `update` command; `check` only reports.
Awaitable<CommandOutput> run_update_command(bool check);

}  // namespace jorvanteli::cli
