#pragma once
// The top-level run: the release check in the background, the commands the
// run serves itself (mcp, agent-guide, version, update), the dispatcher for
// every other command, failure printing and the exit status.
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "cli.hpp"
#include "error.hpp"
#include "runtime.hpp"

namespace jorvanteli::cli {

Awaitable<std::uint32_t> run_cli(Cli cli);

// The line start-up prints when the runtime cannot start: the system's own
// message of the failure, once.
std::string runtime_start_failure(const std::system_error& error);

// "jorvanteli {latest} is available (you have {current}): run jorvanteli update".
std::string release_notice(std::string_view latest);

}  // namespace jorvanteli::cli
