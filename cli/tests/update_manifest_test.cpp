/*
 * Tests how the update picks its download from a manifest: which file names are accepted, which
 * build matches the platform, and where the file is fetched from relative to the manifest URL.
 */
#include <gtest/gtest.h>

#include "app_error_support.hpp"
#include "update/failure.hpp"
#include "update/manifest.hpp"

namespace jorvanteli::cli::update {
namespace {

using test::failure_of;

Artifact build(std::string os, std::string arch, std::string file) {
  // Every build gets the same 64-character digest and size 1, so only os, arch and file differ.
  return {std::move(os), std::move(arch), std::move(file), std::string(64, 'a'), 1};
}

TEST(UpdateManifest, SafeFileNames) {
  for (const char* name : {"jorvanteli-0.1.8-linux-x86_64.tar.gz", "a", "A_b+c-1.zip", "x."})
    EXPECT_TRUE(is_safe_file_name(name)) << name;
  // Names with a leading dot, path separators, a colon, spaces, non-ASCII bytes, control
  // characters or a percent sign are refused, as is the empty name.
  for (const char* name : {"", ".hidden.tar.gz", "../x.tar.gz", "a/b.zip", "a\\b.zip", "c:x.zip",
                           "a b.zip", "caf\xC3\xA9.zip", "a\nb", "..", "%2e%2e"})
    EXPECT_FALSE(is_safe_file_name(name)) << name;
}

TEST(UpdateManifest, SelectsTheFirstBuildOfThePlatform) {
  Manifest m{"0.1.8",
             {build("windows", "x86_64", "w.zip"), build("linux", "aarch64", "arm.tar.gz"),
              build("Linux", "x86_64", "caps.tar.gz"), build("linux", "x86_64", "first.tar.gz"),
              build("linux", "x86_64", "second.tar.gz")}};
  // Matching is case-sensitive, so "Linux" is passed over, and of two linux/x86_64 builds the
  // first wins.
  EXPECT_EQ(select_artifact(m, "linux", "x86_64").file, "first.tar.gz");

  // The first build for the platform decides, even when it is refused.
  m.artifacts[3].file = "../first.tar.gz";
  EXPECT_EQ(failure_of([&] { select_artifact(m, "linux", "x86_64"); }),
            "update_unavailable: the manifest names an unsafe file \"../first.tar.gz\"");
  // The refused name is quoted in the message with its quote and newline escaped.
  m.artifacts[3].file = "a\"b\n";
  EXPECT_EQ(failure_of([&] { select_artifact(m, "linux", "x86_64"); }),
            "update_unavailable: the manifest names an unsafe file \"a\\\"b\\n\"");

  Manifest none{"0.1.8", {build("windows", "x86_64", "w.zip")}};
  EXPECT_EQ(failure_of([&] { select_artifact(none, "linux", "x86_64"); }),
            "no_build_for_platform: jorvanteli 0.1.8 has no build for linux/x86_64; see " +
                std::string(kInstallPage));
}

TEST(UpdateManifest, ArtifactUrlIsBesideTheManifest) {
  // The file name replaces everything after the manifest URL's last slash, query included; a URL
  // with no slash gets one added.
  EXPECT_EQ(artifact_url("https://h.example/cli/latest.json", "a.tar.gz"),
            "https://h.example/cli/a.tar.gz");
  EXPECT_EQ(artifact_url("https://h.example/latest.json?x=1", "a.zip"), "https://h.example/a.zip");
  EXPECT_EQ(artifact_url("https://h.example/cli/", "a.zip"), "https://h.example/cli/a.zip");
  EXPECT_EQ(artifact_url("nothing", "a.zip"), "nothing/a.zip");
}

}  // namespace
}  // namespace jorvanteli::cli::update
