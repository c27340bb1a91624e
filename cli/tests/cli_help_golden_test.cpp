// Help pages against golden files. JV_UPDATE_GOLDEN=1 rewrites them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cli_support.hpp"

namespace jorvanteli::cli {
namespace {

// Renders each listed help request through the test parser and compares its text byte for byte
// with a file named after the page, in the help folder of the test data directory. With
// JV_UPDATE_GOLDEN set, it writes those files instead. A second test checks that the short root
// help mentions both the built-in manifest URL and the API origin.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(CliHelp, MatchesGoldenFiles) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> pages = {
      {"root_short", {"-h"}},
      {"root_long", {"--help"}},
      {"phones", {"phones", "--help"}},
      {"account", {"account", "--help"}},
      {"credits", {"credits", "--help"}},
      {"macros", {"macros", "--help"}},
      {"macros_options", {"macros", "options", "--help"}},
      {"macros_options_schema", {"macros", "options-schema", "--help"}},
      {"macros_vars", {"macros", "vars", "--help"}},
      {"macros_vars_set", {"macros", "vars", "set", "--help"}},
      {"macros_vars_rm", {"macros", "vars", "rm", "--help"}},
      {"macros_bind", {"macros", "bind", "--help"}},
      {"macros_unbind", {"macros", "unbind", "--help"}},
      {"macros_convert_to_var", {"macros", "convert-to-var", "--help"}},
      {"autoclicker_short", {"autoclicker", "-h"}},
      {"autoclicker_long", {"autoclicker", "--help"}},
  };
  // Only presence counts: any value, even an empty one, switches every page to rewriting.
  const bool update = std::getenv("JV_UPDATE_GOLDEN") != nullptr;
  for (const auto& [name, args] : pages) {
    SCOPED_TRACE(name);
    const auto r = test::parse_args(args);
    // A help request must exit with status 0; otherwise the test stops before reading or writing
    // any file.
    ASSERT_EQ(r.status, 0);
    const std::string file = std::string(JV_TEST_DATA_DIR) + "/help/" + name + ".txt";
    if (update) {
      // Rewriting skips the comparison, so an update run passes whatever the help now says.
      std::ofstream(file, std::ios::binary) << r.text;
      continue;
    }
    EXPECT_EQ(r.text, read_file(file));
  }
}

TEST(CliHelp, AfterHelpNamesTheReleaseManifest) {
  const auto r = test::parse_args({"-h"});
  std::string flat = r.text;
  // Each newline becomes a space before both constants are searched for in the flattened text.
  for (auto& c : flat)
    if (c == '\n') c = ' ';
  EXPECT_NE(flat.find(std::string(kBuiltinManifestUrl)), std::string::npos);
  EXPECT_NE(flat.find(std::string(kBuiltinApiOrigin)), std::string::npos);
}

}  // namespace
}  // namespace jorvanteli::cli
