/*
 * Picks the configuration folder in this order: a non-empty JORVANTELI_CONFIG_DIR as it stands, an
 * absolute XDG_CONFIG_HOME plus "jorvanteli", then the home folder's .config/jorvanteli; none when
 * no home is known.
 */
#include "jorvanteli/platform/config_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace jorvanteli::platform {

namespace {

std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  // sysconf answers -1 when the system sets no bound, and the buffer is then 16384 bytes.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? std::size_t(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // A user with no password entry, or an empty home there, counts as having no home.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir)
    return std::filesystem::path(found->pw_dir);
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> config_dir() {
  if (const char* dir = std::getenv("JORVANTELI_CONFIG_DIR"); dir && *dir)
    return std::filesystem::path(dir);
  // A relative XDG_CONFIG_HOME is invalid and ignored.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
    return std::filesystem::path(xdg) / "jorvanteli";
  if (auto home = home_dir()) return *home / ".config" / "jorvanteli";
  return std::nullopt;
}

}  // namespace jorvanteli::platform
