// Process start-up: logger, leftover executable, command line, runtime, run.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli.hpp"
#include "grammar/outcome.hpp"
#include "output.hpp"
#include "jorvanteli/platform/log.hpp"
#include "jorvanteli/platform/session_bus.hpp"
#include "jorvanteli/platform/stop_signals.hpp"
#include "jorvanteli/platform/system.hpp"
#include "run.hpp"
#include "runtime.hpp"
#include "update_check.hpp"

int main(int argc, char** argv) {
  using namespace jorvanteli;
  // Before anything opens a descriptor: one opened into a closed standard
  // descriptor would be read as input or written with output.
  platform::hold_standard_descriptors();
  platform::keep_freed_memory();
  // Before any thread starts: it may set an environment variable.
  platform::adopt_session_bus();
  log::install_logger();
  // A closed pipe or the file-size limit is a failed write to report or
  // ignore, never a killed process.
  for (const int sig : platform::kFailedWriteSignals) std::signal(sig, SIG_IGN);
  // Before any thread starts: an ignored SIGCHLD is inherited across exec, and
  // the kernel would then reap our children itself, losing their status and
  // freeing their ids while we may still signal them.
  std::signal(SIGCHLD, SIG_DFL);
  // Before any thread starts: a stop signal that comes while the service is
  // rotating the session waits for the new pair to be stored.
  constexpr std::string_view kWaiting =
      "jorvanteli: stopping once the session's new tokens are saved; press Ctrl-C again (or send "
      "another stop signal) to stop now, after which you may have to run `jorvanteli login` again\n";
  constexpr std::string_view kCutShort =
      "jorvanteli: stopped during a token exchange; you may have to run `jorvanteli login` again\n";
  static_assert(kWaiting.size() <= platform::kStopLineMax && kCutShort.size() <= platform::kStopLineMax);
  platform::install_stop_handler(kWaiting, kCutShort);
  cli::remove_old_exe();

  cli::Cli parsed;
  try {
    parsed = cli::parse_command_line(std::vector<std::string>(argv, argv + argc));
  } catch (const cli::grammar::ParseExit& e) {
    if (!e.to_stdout()) {
      std::fputs(e.text().c_str(), stderr);
      std::fflush(stderr);
      return e.exit_status();
    }
    // Help or version that could not be written is a failure, unless the
    // reader has gone (`| head`).
    if (const std::error_code failure = cli::write_stdout(e.text()); failure && failure != std::errc::broken_pipe) {
      std::fputs(("jorvanteli: write stdout: " + failure.message() + "\n").c_str(), stderr);
      return 1;
    }
    return e.exit_status();
  }

  // The worker threads start when the run first needs them; a failure to
  // start them ends the process like a runtime that cannot start at all.
  try {
    // The MCP server's background work (its client, the sign-in, the release check)
    // needs few threads; it lives long, so it should hold few.
    cli::Runtime runtime(std::holds_alternative<cli::cmd::Mcp>(parsed.command) ? 2 : 0);
    const std::uint32_t status = runtime.block_on(cli::run_cli(std::move(parsed)));
    runtime.shutdown();
    return static_cast<int>(status);
  } catch (const std::system_error& e) {
    std::fputs(cli::runtime_start_failure(e).c_str(), stderr);
    return 1;
  }
}
