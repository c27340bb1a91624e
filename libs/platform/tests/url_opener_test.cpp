/*
 * Checks that is_openable_url accepts only well-formed http and https links, and that open_url
 * hands an accepted link to the xdg-open found on PATH, here a script that logs each argument and
 * exits with a chosen status.
 */
#include "jorvanteli/platform/url_opener.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace jorvanteli::platform {
namespace {

using test::ScopedEnv;
using test::TempDir;

TEST(UrlOpener, OnlyHttpAndHttpsLinks) {
  struct Case {
    const char* url;
    bool ok;
  };
  // Refused: other schemes, a bare scheme, a leading dash, and any space or line break inside the
  // link.
  const Case cases[] = {
      {"https://example.com/device?code=AB-CD", true},
      {"HTTP://example.com", true},
      {"http://", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"-https://x", false},
      {"https://x/a b", false},
      {"https://x/\n--new-window", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_openable_url(c.url), c.ok) << c.url;
}

// A stand-in xdg-open on PATH that records its arguments.
class FakeOpener {
 public:
  // tmp_ is declared before path_, so its folder exists when PATH is pointed at it, and PATH is
  // restored before the folder is removed.
  explicit FakeOpener(int status) : path_("PATH", tmp_.path.c_str()) {
    auto script = tmp_.path / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                          << log().string() << "\"\nexit " << status << "\n";
    ::chmod(script.c_str(), 0755);
  }
  std::filesystem::path log() const { return tmp_.path / "args"; }
  std::string args() const {
    std::ifstream in(log());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  TempDir tmp_;
  ScopedEnv path_;
};

TEST(UrlOpener, PassesTheLinkAsOneArgument) {
  FakeOpener opener(0);
  const std::string url = "https://example.com/a?x=1&y=$(id)`id`;z'\"|&";
  EXPECT_TRUE(open_url(url));
  // One line holding the whole link shows that it arrived as a single, unchanged argument.
  EXPECT_EQ(opener.args(), url + "\n");
}

TEST(UrlOpener, FailuresAreReportedAndRefusedLinksNeverReachTheOpener) {
  {
    FakeOpener failing(3);
    EXPECT_FALSE(open_url("https://example.com"));
  }
  {
    FakeOpener opener(0);
    EXPECT_FALSE(open_url("file:///etc/passwd"));
    EXPECT_FALSE(std::filesystem::exists(opener.log()));
  }
  // With PATH pointing at an empty folder, no opener is found, and open_url reports failure.
  TempDir empty;
  ScopedEnv path("PATH", empty.path.c_str());
  EXPECT_FALSE(open_url("https://example.com"));
}

}  // namespace
}  // namespace jorvanteli::platform
