#pragma once
// The top-level run: the release check in the background, the commands the
// run serves itself (mcp, agent-guide, version, update), the dispatcher for
// every other command, failure printing and the exit status.
#include <cstdint>

#include "cli.hpp"
#include "error.hpp"
#include "runtime.hpp"

namespace jorvanteli::cli {

Awaitable<std::uint32_t> run_cli(Cli cli);

// "jorvanteli {latest} is available (you have {current}): run jorvanteli update".
std::string release_notice(std::string_view latest);

}  // namespace jorvanteli::cli
