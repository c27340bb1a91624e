#pragma once
// `jorvanteli mcp`: the server loop over standard input and output.
#include "cli.hpp"
#include "runtime.hpp"
#include "session.hpp"

namespace jorvanteli::cli::mcp {

// Serves requests read from `input_fd` line by line, answering each on
// `output_fd` before the next is read, and writes release notices between
// them. Ends at the end of input; throws AppError io ("read stdin", "write
// stdout") when reading or writing fails or a line is not UTF-8.
// `work`: where the tools' commands and the sign-in run, the executor of the
// context's client.
Awaitable<void> serve_mcp(SessionContext ctx, int input_fd, int output_fd, boost::asio::any_io_executor work);

// The command: takes standard output for the protocol, builds the session
// context, warns when a keyring session could not be read for want of a
// session bus, and serves standard input.
Awaitable<void> run_mcp_command(const Global& global);

}  // namespace jorvanteli::cli::mcp
