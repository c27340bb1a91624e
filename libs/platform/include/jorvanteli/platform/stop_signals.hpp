#pragma once
// The process's one handler of the stop signals: SIGINT, SIGTERM, SIGHUP and
// SIGQUIT. A stop signal runs the registered clean-ups (terminal echo, a
// staged file, a running program's process group) and then ends the process
// as the signal would have, so the parent sees a death by that signal.
//
// Some exchanges must not be cut off half-way: once the service has rotated
// a session's tokens, losing its answer signs the user out. While a
// StopDeferral lives, a first stop signal is only recorded, and the process
// ends by it when the last deferral ends. A hang-up is recorded only when
// nothing is, and never ends the process sooner: nobody is left at the
// terminal to insist. The first SIGINT, SIGTERM or SIGQUIT in that time writes
// one line on standard error; a second one ends the process at once, after
// another line. A line is skipped when standard error has no room for it.
#include <cstddef>
#include <string_view>

namespace jorvanteli::platform {

// The longest line the handler keeps.
inline constexpr std::size_t kStopLineMax = 256;

// Installs the handler for each stop signal that the process does not ignore
// (an ignored one stays ignored). Call once at start-up, before any thread
// starts. Each line (its line break included) is what the handler writes to
// standard error while a deferral lives: `waiting_line` for the first SIGINT,
// SIGTERM or SIGQUIT, `cut_short_line` for the second.
void install_stop_handler(std::string_view waiting_line, std::string_view cut_short_line);

// A clean-up that a stop signal runs before the process ends. It runs inside
// the signal handler: async-signal-safe only, and doing nothing when it has
// nothing to do. Registering one again is a no-op; at most eight are kept,
// for the life of the process.
void add_stop_cleanup(void (*cleanup)() noexcept);

// Defers the stop signals for its lifetime; nests, and may be used from any
// thread. Raise it just before a request whose answer must be kept is sent.
// The destructor ends the process when it is the last one and a signal came
// meanwhile: nothing after it runs.
class StopDeferral {
 public:
  StopDeferral() noexcept;
  ~StopDeferral();
  StopDeferral(const StopDeferral&) = delete;
  StopDeferral& operator=(const StopDeferral&) = delete;
};

}  // namespace jorvanteli::platform
