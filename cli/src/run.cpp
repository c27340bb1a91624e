#include "run.hpp"

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>

#include "agent_guide.hpp"
#include "jorvanteli/platform/control_escape.hpp"
#include "jorvanteli/platform/log.hpp"
#include "jorvanteli/platform/unread_output.hpp"
#include "dispatch.hpp"
#include "mcp/loop.hpp"
#include "output.hpp"
#include "session.hpp"
#include "update_check.hpp"

namespace jorvanteli::cli {
namespace {

// After a descriptor that nobody read has timed out, standard error may be
// that same full pipe: the line goes out only as far as it finds room at once.
void write_stderr_line(std::string_view line) {
  if (platform::descriptor_went_unread()) {
    platform::write_if_room(STDERR_FILENO, line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void print_failure_line(const AppError& error) {
  // Messages quote the service's texts; on a terminal they are escaped.
  write_stderr_line(fmt::format("jorvanteli: {}\n", platform::escape_controls(error.message())));
}

void print_failure(const AppError& error, bool json) {
  if (!json) return print_failure_line(error);
  try {
    print_json(error_json(error));
  } catch (const AppError&) {
    // Standard output takes nothing (a full disk): the failure goes to
    // standard error rather than nowhere.
    print_failure_line(error);
  }
}

void print_output(const CommandOutput& out, bool json) {
  if (json) {
    print_json(out.json);
  } else {
    print_line(out.text);
  }
}

// Runs the command; its failure comes back as the error, any other exception
// of an operation is turned into one.
Awaitable<std::optional<AppError>> carry_out(Cli& cli) {
  std::optional<AppError> failure;
  try {
    const Global& g = cli.global;
    if (std::holds_alternative<cmd::AgentGuide>(cli.command)) {
      print_raw(agent_guide_text());  // it ends with its own line feed
    } else if (std::holds_alternative<cmd::Version>(cli.command)) {
      print_output(co_await version(), g.json);
    } else if (const auto* update = std::get_if<cmd::Update>(&cli.command)) {
      print_output(co_await run_update_command(update->check), g.json);
    } else if (std::holds_alternative<cmd::Mcp>(cli.command)) {
      auto serving = mcp::run_mcp_command(g);
      co_await std::move(serving);
    } else if (runs_offline(cli.command)) {
      dispatch_offline(std::move(cli.command), g);
    } else {
      const auto executor = co_await boost::asio::this_coro::executor;
      const SessionContext ctx = session_context(executor, g.profile, g.api);
      co_await dispatch_command(ctx, std::move(cli.command), g);
    }
  } catch (const RuntimeStartError&) {
    throw;
  } catch (const AppError& e) {
    failure.emplace(e);
  } catch (const api::ApiError& e) {
    failure.emplace(AppError(e));
  } catch (const std::exception& e) {
    failure.emplace(AppError::coded("internal_error", e.what()));
  }
  co_return failure;
}

}  // namespace

std::string runtime_start_failure(const std::system_error& error) {
  return fmt::format("jorvanteli: cannot start the async runtime: {}\n", error.code().message());
}

std::string release_notice(std::string_view latest) {
  return fmt::format("jorvanteli {} is available (you have {}): run jorvanteli update",
                     platform::escape_controls(latest), kProgramVersion);
}

Awaitable<std::uint32_t> run_cli(Cli cli) {
  // The server's own failure goes to standard error even with --json: a
  // JSON body on standard output would break the client's message stream.
  const bool json = cli.global.json && !std::holds_alternative<cmd::Mcp>(cli.command);
  // Started first so that a due fetch overlaps the command's own work.
  ReleaseCheck check;
  if (!std::holds_alternative<cmd::Mcp>(cli.command) &&
      !std::holds_alternative<cmd::Update>(cli.command))
    check = start_release_check();

  std::uint32_t status = 0;
  if (const auto failure = co_await carry_out(cli)) {
    print_failure(*failure, json);
    status = exit_status(*failure);
  }

  const auto outcome = co_await check.wait();
  if (!json && outcome && *outcome && (*outcome)->latest_version &&
      version_newer(*(*outcome)->latest_version, kProgramVersion)) {
    write_stderr_line(release_notice(*(*outcome)->latest_version) + "\n");
  }
  log::debug("jorvanteli_cli::run", "exit status {}", status);
  co_return status;
}

}  // namespace jorvanteli::cli
