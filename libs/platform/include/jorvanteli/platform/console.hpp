#pragma once
// The terminal: detection, hidden input and prompts.
#include <optional>
#include <string>
#include <string_view>

namespace jorvanteli::platform {

bool is_terminal(int fd);
bool stdin_is_terminal();
bool stderr_is_terminal();

// Writes `text` to standard error as is (unbuffered, whole).
void write_stderr(std::string_view text);

// Writes `prompt` to standard error and reads one line from standard input, a
// terminal, without echoing it; the line break that the user typed is echoed
// afterwards. The terminal's settings are restored on every way out, also
// when a stop signal (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT) ends the process: the
// stop handler (stop_signals.hpp) restores them before the process ends.
// Returns the line without its line break; none at end of input (Ctrl-D on an
// empty line). Throws std::system_error when standard input is not a terminal
// or cannot be read.
std::optional<std::string> read_hidden_line(std::string_view prompt);

}  // namespace jorvanteli::platform
