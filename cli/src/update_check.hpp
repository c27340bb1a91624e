#pragma once
// What start-up and the top-level run use of the self-update: removing the
// executable an earlier update left behind, the daily release check, the
// `version` and `update` commands.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "output.hpp"
#include "runtime.hpp"
#include "update/check.hpp"

namespace jorvanteli::cli {

// The recorded outcome of a release check: when it was made and the newest
// version seen.
using CheckState = update::CheckState;

// Deletes "<running executable>.old" when there is one. Never fails, prints
// and logs nothing.
void remove_old_exe();

// The process-wide release check: runs once, every caller gets the first
// outcome; none when the check is switched off. Never fails.
Awaitable<std::optional<CheckState>> cached_update_check();

// The run's background release check. Nothing is started when no fetch is
// due (the check is off, or its state is less than a day old): the outcome
// is settled at once, and `version`, `whoami` and the notice all read it.
using ReleaseCheck = BackgroundTask<std::optional<CheckState>>;
ReleaseCheck start_release_check();

// True when `a` parses as a release version newer than `b`.
bool version_newer(std::string_view a, std::string_view b);

// What `version` and `whoami` report of the release check: this program's
// version, the newest release known, whether it is newer, when the check
// ran, and whether it is on. Awaits the process's one check; never fails.
using UpdateStatus = update::UpdateStatus;
Awaitable<UpdateStatus> update_status();

// The release check of the MCP server: runs (or reuses) the process's check
// and hands `send` the notice line when a newer release is out. Never fails.
Awaitable<void> mcp_update_check(std::function<void(std::string)> send);

// The `version` command's output; never fails.
Awaitable<CommandOutput> version();

// The `update` command; `check` only reports.
Awaitable<CommandOutput> run_update_command(bool check);

}  // namespace jorvanteli::cli
