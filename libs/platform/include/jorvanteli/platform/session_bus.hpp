#pragma once
// Finding the D-Bus session bus, through which the Secret Service is
// reached. Programs started with a minimal environment (MCP clients start
// their servers with HOME, LOGNAME, PATH, SHELL, TERM and USER only) lack
// DBUS_SESSION_BUS_ADDRESS, and GLib would then not find the user's bus.
#include <optional>
#include <string>
#include <string_view>

namespace jorvanteli::platform {

// When DBUS_SESSION_BUS_ADDRESS is unset or empty: sets it to the first of
// $XDG_RUNTIME_DIR/bus and /run/user/<uid>/bus that is a socket owned by
// this user. Changes the environment: call before any thread starts.
void adopt_session_bus();

// Whether a session bus can be reached without starting one: the address
// is set, or $XDG_RUNTIME_DIR/bus is a socket.
bool session_bus_reachable();

// A path as the value of a D-Bus "unix:path=" address (bytes other than
// letters, digits and -_/.\* as %XX).
std::string dbus_address_of_path(std::string_view path);

}  // namespace jorvanteli::platform
