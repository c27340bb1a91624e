// Until self-update lands: the leftover removal works, the release check
// finds nothing and `update` reports that it cannot update.
#include "update_check.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "cli.hpp"
#include "error.hpp"

namespace jorvanteli::cli {

void remove_old_exe() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return;
  auto old = exe;
  old += ".old";
  std::filesystem::remove(old, ec);
}

namespace {

bool check_switched_off() {
  const char* v = std::getenv("JORVANTELI_NO_UPDATE_CHECK");
  return v && *v && std::string_view(v) != "0";
}

}  // namespace

Awaitable<std::optional<CheckState>> cached_update_check() { co_return std::nullopt; }

ReleaseCheck start_release_check() {
  if (check_switched_off()) return {};
  return spawn_background(cached_update_check());
}

bool version_newer(std::string_view, std::string_view) { return false; }

Awaitable<CommandOutput> version() {
  json::Value answer = json::Value::object({
      {"version", std::string(kProgramVersion)},
      {"latest_version", nullptr},
      {"update_available", false},
      {"checked_at_ms", nullptr},
      {"update_check", check_switched_off() ? "disabled" : "enabled"},
  });
  co_return make_output(std::string("jorvanteli ") + std::string(kProgramVersion), answer);
}

Awaitable<CommandOutput> run_update_command(bool) {
  throw AppError::coded("update_unavailable", "self-update is not available in this build");
  co_return CommandOutput{};
}

}  // namespace jorvanteli::cli
