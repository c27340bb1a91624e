#pragma once
// The command-line front end of every command that does real work: fills the
// operation's argument record, awaits the operation, confirms destructive
// commands and prints the output. Failures go back to the run unprinted.
#include <functional>
#include <string>
#include <string_view>

#include "cli.hpp"
#include "output.hpp"
#include "runtime.hpp"
#include "session.hpp"

namespace jorvanteli::cli {

Awaitable<void> dispatch_command(const SessionContext& ctx, Commands command, const Global& global);

// Commands that read nothing of the profile and send nothing (the node
// catalogue, checks and edits of a graph the caller gives): the run calls
// them without building the session context, so no session is read and no
// credential store loaded, and a broken store or profile does not stop them.
bool runs_offline(const Commands& command);
void dispatch_offline(Commands command, const Global& global);

// Runs a destructive operation: at once confirmed with --yes; otherwise
// unconfirmed first, and when that answers confirmation_required, asks at a
// terminal (standard input and standard error; never with --json) and runs
// it once more, confirmed, on a typed "yes".
//
// `run` is taken by reference and callers pass a named object: GCC 12 may
// destroy a temporary handed by value to a coroutine twice.
using ConfirmedRun = std::function<Awaitable<CommandOutput>(bool confirm)>;
Awaitable<CommandOutput> run_with_confirmation(const Global& global, const ConfirmedRun& run);

// Whether a typed answer confirms: "yes" in any ASCII case, blanks around it
// ignored.
bool answer_confirms(std::string_view line);

}  // namespace jorvanteli::cli
