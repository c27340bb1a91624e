/*
 * Makes the user's session message bus known to child code. When DBUS_SESSION_BUS_ADDRESS is
 * unset, it is set from the first socket that this user owns, under XDG_RUNTIME_DIR or
 * /run/user/<uid>, written in the escaped unix:path= address form.
 */
#include "jorvanteli/platform/session_bus.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <fmt/format.h>

namespace jorvanteli::platform {
namespace {

// An empty value counts as unset, so both callers treat "" like an absent variable.
const char* set_env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

bool is_socket(const std::string& path, bool owned) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  return !owned || st.st_uid == ::getuid();
}

}  // namespace

std::string dbus_address_of_path(std::string_view path) {
  std::string out = "unix:path=";
  for (const char c : path) {
    // Any byte outside this set becomes %xx in lower-case hex; a space, for example, gives "%20".
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
    if (plain) {
      out += c;
    } else {
      out += fmt::format("%{:02x}", static_cast<unsigned char>(c));
    }
  }
  return out;
}

void adopt_session_bus() {
  if (set_env("DBUS_SESSION_BUS_ADDRESS")) return;
  std::string candidates[2];
  // The runtime folder is tried first; when it is unset, the first candidate stays empty and is
  // skipped.
  if (const char* runtime = set_env("XDG_RUNTIME_DIR")) candidates[0] = std::string(runtime) + "/bus";
  candidates[1] = fmt::format("/run/user/{}/bus", ::getuid());
  for (const std::string& path : candidates) {
    if (!path.empty() && is_socket(path, true)) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", dbus_address_of_path(path).c_str(), 1);
      return;
    }
  }
}

bool session_bus_reachable() {
  if (set_env("DBUS_SESSION_BUS_ADDRESS")) return true;
  const char* runtime = set_env("XDG_RUNTIME_DIR");
  return runtime && is_socket(std::string(runtime) + "/bus", false);
}

}  // namespace jorvanteli::platform
