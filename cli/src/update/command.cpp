#include "update/command.hpp"

#include <fmt/format.h>

#include <limits>

#include "jorvanteli/platform/control_escape.hpp"
#include "jorvanteli/platform/system.hpp"
#include "update/archive.hpp"
#include "update/check.hpp"
#include "update/check_task.hpp"
#include "update/failure.hpp"
#include "update/fetch.hpp"
#include "update/manifest.hpp"
#include "update/version.hpp"

namespace jorvanteli::cli::update {
namespace asio = boost::asio;

CommandOutput update_result_value(const UpdateResult& r, std::string text) {
  json::Value value = json::Value::object({
      {"version", r.version},
      {"latest_version", r.latest_version},
      {"update_available", r.update_available},
      {"updated", r.updated},
      {"path", json::Value(r.path)},
      {"file", json::Value(r.file)},
  });
  return CommandOutput{std::move(text), std::nullopt, std::move(value)};
}

namespace {

// Staged files of updates that were killed are cleared here, not at every
// start: listing the executable's folder costs start-up time.
void clear_stale_staged(const UpdatePlan& plan) {
  std::optional<std::filesystem::path> exe = plan.exe;
  if (!exe) {
    try {
      exe = current_exe_path();
    } catch (const AppError&) {
      return;  // the update itself reports it when it needs the path
    }
  }
  remove_stale_staged(*exe);
}

}  // namespace

asio::awaitable<CommandOutput> run_update_command(bool check, UpdatePlan plan) {
  clear_stale_staged(plan);
  const std::string url = manifest_url();
  Manifest manifest = co_await fetch_manifest(url, kManifestTimeout);
  if (auto at = check_state_location())
    write_check_state(*at, {platform::now_unix_ms(), manifest.version});

  UpdateResult result;
  result.version = std::string(kCurrentVersion);
  result.latest_version = manifest.version;
  result.update_available = version_newer(manifest.version, kCurrentVersion);
  // Older releases are never installed: there are no downgrades.
  if (!result.update_available)
    co_return update_result_value(result, fmt::format("jorvanteli {} is up to date.", kCurrentVersion));
  if (check) co_return update_result_value(result, platform::escape_controls(*update_notice(manifest.version)));

  const Artifact artifact = select_artifact(manifest, kPlatformOs, kPlatformArch);
  const std::filesystem::path exe = plan.exe ? *plan.exe : current_exe_path();
  StagedBinary staged = stage_download(exe);  // from here on a failure removes it

  // Reading stops one byte past the announced size, so a wrong answer never
  // fills memory and an archive one byte too long still shows its length.
  const std::size_t limit =
      artifact.size < std::numeric_limits<std::size_t>::max() ? artifact.size + 1 : artifact.size;
  std::optional<std::string> bytes =
      co_await fetch_bounded(artifact_url(url, artifact.file), kDownloadTimeout, limit);
  if (!bytes)
    fail(kChecksumMismatch, fmt::format("{} is more than {} bytes, the manifest says {}; nothing "
                                        "was replaced",
                                        artifact.file, artifact.size, artifact.size));
  verify_artifact(*bytes, artifact);
  std::string program = extract_binary(artifact.file, *bytes, kMemberName);
  bytes.reset();
  install_binary(exe, staged, program, manifest.version, plan.trial_limit);

  result.updated = true;
  result.path = exe.string();
  result.file = artifact.file;
  std::string text = render_fields({
      {"updated", fmt::format("jorvanteli {} -> {}", kCurrentVersion, manifest.version)},
      {"binary", exe.string()},
      {"from", artifact.file},
  });
  co_return update_result_value(result, std::move(text));
}

asio::awaitable<CommandOutput> version() {
  UpdateStatus s = co_await update_status();
  json::Value value = json::Value::object({
      {"checked_at_ms", json::Value(s.checked_at_ms)},
      {"latest_version", json::Value(s.latest_version)},
      {"update_available", s.update_available},
      {"update_check", s.check},
      {"version", s.current},
  });
  co_return CommandOutput{fmt::format("jorvanteli {}", kCurrentVersion), std::nullopt,
                          std::move(value)};
}

}  // namespace jorvanteli::cli::update
