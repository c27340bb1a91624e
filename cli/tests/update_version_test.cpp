/*
 * Tests parse_version and version_newer: which texts parse to a core of three numbers with
 * optional pre-release identifiers, which are refused, how pre-release text is kept, and how
 * versions rank against kCurrentVersion and against each other. Each check streams the input text
 * so a failure names the case.
 */
#include <gtest/gtest.h>

#include "update/version.hpp"

namespace jorvanteli::cli::update {
namespace {

TEST(UpdateVersion, ParsesCoreAndIgnoresBuildMetadata) {
  // Each text must parse to exactly 1.2.3 with no pre-release. The cases cover surrounding
  // whitespace trimmed, one lowercase v prefix, leading zeros in core numbers, and anything after
  // '+' dropped, even when empty or holding another '+'.
  for (const char* text : {"1.2.3", "  1.2.3\t", "1.2.3+build", "1.2.3+", "1.2.3+a+b", "v1.2.3",
                           "\xC2\xA0" "1.2.3\xE3\x80\x80", "01.002.3"}) {
    auto v = parse_version(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(v->major, 1u) << text;
    EXPECT_EQ(v->minor, 2u) << text;
    EXPECT_EQ(v->patch, 3u) << text;
    EXPECT_TRUE(v->pre_release.empty()) << text;
  }
}

TEST(UpdateVersion, RefusesMalformedText) {
  // The refusals cover an uppercase or doubled prefix, fewer or more than three core parts, empty
  // parts, empty pre-release identifiers, a space inside the core, a sign inside a part, and a
  // major number one past the uint64 range.
  for (const char* text : {"V1.2.3", "vv1.2.3", "+1.2.3", "1.2", "1.2.3.4", "1..3", "1.2.x",
                           "1.2.3-", "1.2.3-.a", "1.2.3-a..b", "1.2.3-a.", "", "v", "1.2.-3",
                           " 1 .2.3", "18446744073709551616.0.0", "1.2.+3"}) {
    EXPECT_FALSE(parse_version(text)) << text;
  }
  // This is the uint64 boundary: the largest value still parses, while the next one up is refused
  // above.
  EXPECT_TRUE(parse_version("18446744073709551615.0.0"));
}

TEST(UpdateVersion, KeepsPreReleaseIdentifiersAsText) {
  // Identifiers split only at '.', so a hyphen stays inside an identifier and the "+d" metadata is
  // dropped.
  auto v = parse_version("1.2.3-a-b.c+d");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->pre_release, (std::vector<std::string>{"a-b", "c"}));
  // A space is accepted inside a pre-release identifier, unlike a space in the core.
  v = parse_version("1.2.3-a b");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->pre_release, (std::vector<std::string>{"a b"}));
}

TEST(UpdateVersion, NewerThanCurrentRelease) {
  struct Case {
    const char* latest;
    bool newer;
  } cases[] = {
      {"0.1.8", true},        {"0.2.0", true},        {"1.0.0", true},
      {"0.1.8-rc.1", true},   {"v0.1.8", true},       {"0.1.7", false},
      {"0.1.6", false},       {"0.1.7-rc.1", false},  {"0.1.7+build.9", false},
      {"V0.1.8", false},      {"not a version", false}, {"", false},
  };
  // The table assumes this current release, so changing kCurrentVersion means revising the
  // expected answers.
  ASSERT_EQ(kCurrentVersion, "0.1.7");
  // A pre-release of a higher core is newer, while a pre-release of the same core is older. Build
  // metadata never makes a version newer, and an unparsable latest text gives false.
  for (const auto& c : cases) EXPECT_EQ(version_newer(c.latest, kCurrentVersion), c.newer) << c.latest;
  // An unparsable current version also answers false, so no release counts as newer.
  EXPECT_FALSE(version_newer("0.1.8", "garbage"));
  // Core parts compare as numbers: 10 ranks above 9 although "10" sorts before "9" as text.
  EXPECT_TRUE(version_newer("0.1.10", "0.1.9"));
  EXPECT_FALSE(version_newer("1.0.0+b", "1.0.0"));
}

TEST(UpdateVersion, PrecedenceChain) {
  // Each is lower than the next; identifiers compare as numbers or as ASCII text.
  const char* chain[] = {"1.0.0-2",          "1.0.0-11",     "1.0.0-B",
                         "1.0.0-alpha",      "1.0.0-alpha.1", "1.0.0-alpha.beta",
                         "1.0.0-beta",       "1.0.0-beta.2", "1.0.0-beta.11",
                         "1.0.0-rc.1",       "1.0.0",        "1.0.1"};
  // All ordered pairs are checked, so the same entry against itself must also answer false.
  for (std::size_t i = 0; i < std::size(chain); ++i) {
    for (std::size_t j = 0; j < std::size(chain); ++j) {
      EXPECT_EQ(version_newer(chain[j], chain[i]), j > i) << chain[j] << " vs " << chain[i];
    }
  }
  // Numeric identifiers compare by value; one too large for 64 bits is text.
  EXPECT_FALSE(version_newer("1.0.0-01", "1.0.0-1"));
  // Leading zeros compare equal by value in both directions, so neither side is newer.
  EXPECT_FALSE(version_newer("1.0.0-1", "1.0.0-01"));
  // A 20-digit identifier overflows 64 bits, so it is text and ranks above any numeric identifier.
  EXPECT_TRUE(version_newer("1.0.0-99999999999999999999", "1.0.0-2"));
  // It even ranks above the largest identifier that still fits 64 bits.
  EXPECT_TRUE(version_newer("1.0.0-99999999999999999999", "1.0.0-18446744073709551615"));
}

}  // namespace
}  // namespace jorvanteli::cli::update
