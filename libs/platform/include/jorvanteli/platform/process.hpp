#pragma once
// Running another program once and collecting what it printed.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace jorvanteli::platform {

struct ProgramRun {
  std::vector<std::string> args;  // after the program itself
  // Set in (or added to) the program's environment, which is otherwise this process's.
  std::vector<std::pair<std::string, std::string>> env;
  // Killed (SIGKILL) when still running, or its outputs still open, after
  // this long; none: no limit.
  std::optional<std::chrono::milliseconds> time_limit;
};

struct ProgramResult {
  std::optional<int> exit_code;  // none when a signal ended it
  int signal = 0;                // the signal that ended it, or 0
  bool timed_out = false;        // killed at the time limit
  std::string out;               // standard output (at most 16 MiB kept)
  std::string err;               // standard error (at most 16 MiB kept)
};

// Runs `program` (this exact path, posix_spawn, no shell) in a process group
// of its own, with standard input on /dev/null and both outputs captured, and
// waits until it has ended and its outputs are closed, or the time limit has
// passed. Then whatever is left of its group is killed before the program is
// reaped; a stop signal that ends this process meanwhile kills the group too
// (stop_signals.hpp). Out of reach, and left running: a process that leaves
// the group (setsid) or that the program moves to a process group of its own
// (a shell's job control, `set -m`), and everything when this process is
// killed by SIGKILL.
// Throws std::system_error when it cannot be started (what() "start <program>").
ProgramResult run_program(const std::filesystem::path& program, const ProgramRun& run);

}  // namespace jorvanteli::platform
