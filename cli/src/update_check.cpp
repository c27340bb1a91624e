/*
 * Forwards the cli namespace's self-update entry points to the update module. The static_asserts
 * stop the build when the update module's version or manifest address differs from the
 * program-wide constants.
 */
#include "update_check.hpp"

#include "cli.hpp"
#include "update/check_task.hpp"
#include "update/command.hpp"
#include "update/install.hpp"
#include "update/manifest.hpp"
#include "update/version.hpp"

namespace jorvanteli::cli {

static_assert(update::kCurrentVersion == kProgramVersion);
static_assert(update::kDefaultManifestUrl == kBuiltinManifestUrl);

void remove_old_exe() { update::remove_old_exe(); }

Awaitable<std::optional<CheckState>> cached_update_check() { return update::cached_update_check(); }

ReleaseCheck start_release_check() {
  // Decided here, on the calling thread: on most days the state file answers,
  // and a check with nothing to fetch starts no worker thread.
  if (auto settled = update::settle_check_unless_due()) return ReleaseCheck::finished(std::move(*settled));
  // Only when a fetch is due: the shared, run-once check is started as a background task that the
  // caller later awaits.
  return spawn_background(cached_update_check());
}

bool version_newer(std::string_view a, std::string_view b) { return update::version_newer(a, b); }

Awaitable<UpdateStatus> update_status() { return update::update_status(); }

Awaitable<void> mcp_update_check(std::function<void(std::string)> send) {
  const auto outcome = co_await update::cached_update_check();
  // No outcome means the check is off; nothing is sent then, nor when update_notice gives no
  // notice for the latest version.
  if (!outcome) co_return;
  if (auto notice = update::update_notice(outcome->latest_version)) send(std::move(*notice));
}

Awaitable<CommandOutput> version() { return update::version(); }

Awaitable<CommandOutput> run_update_command(bool check) {
  return update::run_update_command(check);
}

}  // namespace jorvanteli::cli
