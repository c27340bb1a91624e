#pragma once
// The `version` and `update` commands.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "output.hpp"
#include "update/install.hpp"

namespace jorvanteli::cli::update {

inline constexpr std::chrono::milliseconds kManifestTimeout{20'000};
inline constexpr std::chrono::milliseconds kDownloadTimeout{300'000};

// The JSON answer of `update`.
struct UpdateResult {
  std::string version;
  std::string latest_version;
  bool update_available = false;
  bool updated = false;
  std::optional<std::string> path;
  std::optional<std::string> file;
};

CommandOutput update_result_value(const UpdateResult& result, std::string text);

// What the update works on; tests point it elsewhere.
struct UpdatePlan {
  std::optional<std::filesystem::path> exe;  // none: the running executable
  std::chrono::milliseconds trial_limit = kTrialLimit;
};

// `update`: with `check` it only reports whether a newer release exists.
boost::asio::awaitable<CommandOutput> run_update_command(bool check, UpdatePlan plan = {});

// `version`: this program's version and the release check's status.
boost::asio::awaitable<CommandOutput> version();

}  // namespace jorvanteli::cli::update
