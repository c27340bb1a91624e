/*
 * Checks that config_dir() follows the environment. A nonempty JORVANTELI_CONFIG_DIR is used as
 * given, even a relative one; otherwise an absolute XDG_CONFIG_HOME gets jorvanteli appended;
 * otherwise the result is HOME's .config/jorvanteli.
 */
#include "jorvanteli/platform/config_dir.hpp"

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"

namespace jorvanteli::platform {
namespace {

using test::ScopedEnv;

TEST(ConfigDir, EnvironmentDecides) {
  struct Case {
    const char* config_dir;
    const char* xdg;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/etc/x", "/xdg", "/home/u", "/etc/x"},
      {"rel/dir", nullptr, "/home/u", "rel/dir"},  // used unchanged
      {"", "/xdg", "/home/u", "/xdg/jorvanteli"},  // empty counts as unset
      {nullptr, "/xdg", "/home/u", "/xdg/jorvanteli"},
      {nullptr, "relative", "/home/u", "/home/u/.config/jorvanteli"},
      {nullptr, "", "/home/u", "/home/u/.config/jorvanteli"},
  };
  for (const auto& c : cases) {
    ScopedEnv a("JORVANTELI_CONFIG_DIR", c.config_dir), b("XDG_CONFIG_HOME", c.xdg), h("HOME", c.home);
    // The expected path is streamed so that a failure names its case.
    EXPECT_EQ(config_dir(), std::filesystem::path(c.expected)) << c.expected;
  }
}

}  // namespace
}  // namespace jorvanteli::platform
