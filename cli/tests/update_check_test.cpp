/*
 * Tests the synchronous parts of the update check. These are the state file's decoding, its
 * encoding, and its write through a temporary file named after the process id. They also cover the
 * once-a-day rule that decides when to fetch, the environment variables that turn the check off
 * and pick the manifest address, the status and notice built from a state, and manifest decoding.
 * Each table-driven test streams the input after its expectation, so a failing case names itself.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "update/check.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "update/manifest.hpp"

namespace jorvanteli::cli::update {
namespace {
namespace fs = std::filesystem;

using jorvanteli::test::ScopedEnv;

// The object form takes its keys in any order, ignores unknown keys and lets latest_version be
// null or absent. It rejects a missing, negative, fractional or duplicated checked_at_ms, a
// non-string version and trailing text. The array form needs exactly two elements, so [7,null]
// decodes while [7] does not. 18446744073709551615 is UINT64_MAX and still fits; one more
// overflows and is rejected.
TEST(UpdateCheck, StateFileReadingIsLenientOnlyWhereItMayBe) {
  struct Case {
    const char* text;
    std::optional<CheckState> state;
  } cases[] = {
      {R"({"checked_at_ms":86400000,"latest_version":"0.1.7"})", CheckState{86400000, "0.1.7"}},
      {R"( {"latest_version":null,"checked_at_ms":5} )", CheckState{5, std::nullopt}},
      {R"({"checked_at_ms":5})", CheckState{5, std::nullopt}},
      {R"({"checked_at_ms":5,"latest_version":"v0.2.0","other":[1]})", CheckState{5, "v0.2.0"}},
      {R"([7,"0.1.8"])", CheckState{7, "0.1.8"}},
      {R"({"checked_at_ms":18446744073709551615})", CheckState{UINT64_MAX, std::nullopt}},
      {R"({"latest_version":"1.0.0"})", std::nullopt},
      {R"({"checked_at_ms":-1})", std::nullopt},
      {R"({"checked_at_ms":1.5})", std::nullopt},
      {R"({"checked_at_ms":18446744073709551616})", std::nullopt},
      {R"({"checked_at_ms":1,"checked_at_ms":2})", std::nullopt},
      {R"({"checked_at_ms":1,"latest_version":3})", std::nullopt},
      {R"({"checked_at_ms":1} x)", std::nullopt},
      {R"([7,"0.1.8",1])", std::nullopt},
      {R"([7,null])", CheckState{7, std::nullopt}},
      {R"([7])", std::nullopt},
      {R"([])", std::nullopt},
      {"", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_check_state(c.text), c.state) << c.text;
}

TEST(UpdateCheck, StateFileIsWrittenCompactAndReadBack) {
  // Encoding is compact, writes checked_at_ms before latest_version, and writes null for an absent
  // version.
  EXPECT_EQ(encode_check_state({86400000, "0.1.7"}),
            R"({"checked_at_ms":86400000,"latest_version":"0.1.7"})");
  EXPECT_EQ(encode_check_state({5, std::nullopt}), R"({"checked_at_ms":5,"latest_version":null})");

  const jorvanteli::test::TempDir tmp;
  const fs::path& dir = tmp.path;
  // None of the folders on this path exist yet, so reading gives nullopt, and the write below must
  // create them.
  CheckLocation at{dir / "new" / "folder" / "update-check.json", "unused"};
  EXPECT_EQ(read_check_state(at), std::nullopt);
  // Here the state path is the temporary folder itself; reading it yields nullopt rather than an
  // error.
  EXPECT_EQ(read_check_state({dir, "unused"}), std::nullopt) << "a folder where the file should be";
  // The encoder must escape the quotes in this version for the read on the next line to get them
  // back.
  write_check_state(at, {42, "0.1.8 \"quoted\""});
  EXPECT_EQ(read_check_state(at), (CheckState{42, "0.1.8 \"quoted\""}));
  EXPECT_EQ(std::distance(fs::directory_iterator(at.state_path.parent_path()), {}), 1)
      << "no temporary file is left";

  // The temporary file is ".update-check.json.<pid>": one left by an earlier
  // process with this id is overwritten and goes with the rename.
  std::ofstream(at.state_path.parent_path() / (".update-check.json." + std::to_string(getpid())))
      << "left over, and longer than the state";
  // The leftover is longer than the new state, so a writer that did not truncate the temporary
  // file would leave its tail as trailing text, which decoding rejects. Reading back the exact
  // state shows the file was truncated.
  write_check_state(at, {43, std::nullopt});
  EXPECT_EQ(read_check_state(at), (CheckState{43, std::nullopt}));
  EXPECT_EQ(std::distance(fs::directory_iterator(at.state_path.parent_path()), {}), 1)
      << "the leftover temporary file is gone";

  // A folder that cannot be made is only logged.
  std::ofstream(dir / "file") << "x";
  // The parent path is a regular file, so no folder can be made; the test asks only that the call
  // return without throwing.
  write_check_state({dir / "file" / "update-check.json", ""}, {1, std::nullopt});
}

TEST(UpdateCheck, ALinkPlantedAtTheTemporaryNameIsNeverFollowed) {
  const jorvanteli::test::TempDir tmp;
  const fs::path victim = tmp.path / "victim";
  const fs::path absent = tmp.path / "absent";
  const fs::path dir = tmp.path / "config";
  const CheckLocation at{dir / "update-check.json", "unused"};
  const fs::path temp = dir / (".update-check.json." + std::to_string(getpid()));
  // plant puts something at the temporary name before the write; recorded says whether the state
  // should be readable afterwards.
  struct Case {
    const char* name;
    void (*plant)(const fs::path& temp, const fs::path& victim, const fs::path& absent);
    bool recorded;
  } cases[] = {
      {"a link to another file", [](auto& t, auto& v, auto&) { fs::create_symlink(v, t); }, true},
      {"a link to no file", [](auto& t, auto&, auto& a) { fs::create_symlink(a, t); }, true},
      {"a folder", [](auto& t, auto&, auto&) { fs::create_directory(t); }, false},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty config folder and a freshly written victim file, so one
    // case's leftovers cannot affect the next.
    fs::remove_all(dir);
    fs::create_directory(dir);
    std::ofstream(victim) << "yours";
    c.plant(temp, victim, absent);
    write_check_state(at, {44, "0.1.8"});
    std::ifstream in(victim);
    // Neither link target may be written or created, and the state file must end up a regular
    // file. With a link at the temporary name the state is still recorded. A folder there makes
    // the write fail, so nothing is stored.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "yours") << c.name;
    EXPECT_FALSE(fs::exists(absent)) << c.name;
    EXPECT_FALSE(fs::is_symlink(at.state_path)) << c.name;
    EXPECT_EQ(read_check_state(at), c.recorded ? std::optional(CheckState{44, "0.1.8"}) : std::nullopt)
        << c.name;
  }
}

// fetch_due is true when there is no state, when the state is at least a day old, or when it lies
// more than a day in the future. Within a day on either side of now, no fetch is due.
TEST(UpdateCheck, FetchIsDueOnceADayOrWhenTheClockIsOff) {
  const std::uint64_t now = 10 * kDayMs;
  struct Case {
    std::optional<CheckState> state;
    bool due;
  } cases[] = {
      {std::nullopt, true},
      {CheckState{now - kDayMs, "0.1.7"}, true},       // exactly a day old
      {CheckState{now - kDayMs + 1, "0.1.7"}, false},  // a millisecond short of it
      {CheckState{now, std::nullopt}, false},
      {CheckState{0, "0.1.7"}, true},
      {CheckState{now + kDayMs, "0.1.7"}, false},      // exactly a day ahead
      {CheckState{now + kDayMs + 1, "0.1.7"}, true},   // more than a day ahead
      {CheckState{UINT64_MAX, "0.1.7"}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fetch_due(c.state, now), c.due) << (c.state ? c.state->checked_at_ms : 0);
  // The bounds hold near zero as well. A state at 0 is exactly one day old at kDayMs, so a fetch
  // is due. A state at kDayMs is exactly a day ahead of 0, so none is due.
  EXPECT_TRUE(fetch_due(CheckState{0, std::nullopt}, kDayMs));
  EXPECT_FALSE(fetch_due(CheckState{kDayMs, std::nullopt}, 0));
}

TEST(UpdateCheck, SwitchAndManifestAddressFromTheEnvironment) {
  // Only an unset, empty or "0" variable leaves the check on; any other value, even "false" or
  // "00", turns it off.
  struct Case {
    const char* value;
    bool disabled;
  } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true},
               {"true", true},   {"false", true}, {"00", true}};
  for (const auto& c : cases) {
    ScopedEnv e("JORVANTELI_NO_UPDATE_CHECK", c.value);
    EXPECT_EQ(update_check_disabled(), c.disabled) << (c.value ? c.value : "unset");
    EXPECT_EQ(update_status_from(std::nullopt).check, c.disabled ? "disabled" : "enabled");
  }
  {
    ScopedEnv e("JORVANTELI_NO_UPDATE_CHECK", "1");
    ScopedEnv dir("JORVANTELI_CONFIG_DIR", "/somewhere");
    // While the check is off there is no state location, whatever JORVANTELI_CONFIG_DIR says.
    EXPECT_FALSE(check_state_location());
  }
  {
    ScopedEnv e("JORVANTELI_NO_UPDATE_CHECK", nullptr);
    ScopedEnv dir("JORVANTELI_CONFIG_DIR", "/somewhere");
    ScopedEnv url("JORVANTELI_UPDATE_URL", " http://127.0.0.1:9/m.json\n");
    auto at = check_state_location();
    ASSERT_TRUE(at);
    // The state file sits directly in JORVANTELI_CONFIG_DIR, and the URL is used with its
    // surrounding whitespace removed.
    EXPECT_EQ(at->state_path, fs::path("/somewhere/update-check.json"));
    EXPECT_EQ(at->manifest_url, "http://127.0.0.1:9/m.json");
  }
  for (const char* blank : {"", "  \t", "\xC2\xA0"}) {
    ScopedEnv url("JORVANTELI_UPDATE_URL", blank);
    // None of these values names an address, so manifest_url falls back to kDefaultManifestUrl.
    EXPECT_EQ(manifest_url(), kDefaultManifestUrl);
  }
  ScopedEnv url("JORVANTELI_UPDATE_URL", "https://x.example/\xFF");
  EXPECT_EQ(manifest_url(), kDefaultManifestUrl) << "not valid UTF-8";
}

TEST(UpdateCheck, StatusAndNotice) {
  ScopedEnv e("JORVANTELI_NO_UPDATE_CHECK", nullptr);
  auto s = update_status_from(CheckState{77, "v0.2.0"});
  EXPECT_EQ(s.checked_at_ms, 77u);
  EXPECT_EQ(s.latest_version, "v0.2.0");
  // The current version is 0.1.7, and a latest version with a v prefix still compares as newer.
  EXPECT_EQ(s.current, "0.1.7");
  EXPECT_EQ(s.check, "enabled");
  EXPECT_TRUE(s.update_available);
  EXPECT_EQ(update_notice("v0.2.0"),
            "jorvanteli v0.2.0 is available (you have 0.1.7): run jorvanteli update");

  for (const std::optional<std::string>& latest :
       {std::optional<std::string>{}, std::optional<std::string>{""},
        std::optional<std::string>{"0.1.7"}, std::optional<std::string>{"garbage"}}) {
    // An absent, empty, equal or unparseable latest version gives no update and no notice.
    EXPECT_FALSE(update_status_from(CheckState{1, latest}).update_available);
    EXPECT_EQ(update_notice(latest), std::nullopt);
  }
  auto off = update_status_from(std::nullopt);
  EXPECT_EQ(off.checked_at_ms, std::nullopt);
  EXPECT_EQ(off.latest_version, std::nullopt);
  EXPECT_FALSE(off.update_available);
}

// A manifest decodes from an object or a two-element array, and each artifact from an object or a
// five-element array. Size must be a non-negative integer up to UINT64_MAX. Duplicate keys, a
// missing field, wrong types and trailing text throw json::DecodeError.
TEST(UpdateManifest, DecodingRules) {
  const std::string art = R"({"os":"linux","arch":"x86_64","file":"a.tar.gz","sha256":"ab","size":3})";
  auto m = decode_manifest(R"( {"version":"0.1.8","notes":"x","artifacts":[)" + art +
                           R"(,["windows","x86_64","w.zip","cd",18446744073709551615]]} )");
  EXPECT_EQ(m.version, "0.1.8");
  ASSERT_EQ(m.artifacts.size(), 2u);
  EXPECT_EQ(m.artifacts[0].file, "a.tar.gz");
  EXPECT_EQ(m.artifacts[1].size, UINT64_MAX);
  EXPECT_EQ(decode_manifest(R"(["1.x",[]])").version, "1.x") << "the version is judged later";

  for (const char* bad : {
           R"({"version":"0.1.8"})",
           R"({"artifacts":[]})",
           R"({"version":"0.1.8","artifacts":{}})",
           R"({"version":1,"artifacts":[]})",
           R"({"version":"0.1.8","version":"0.1.9","artifacts":[]})",
           R"({"version":"0.1.8","artifacts":[]} [])",
           R"(["0.1.8"])",
           R"({"version":"0.1.8","artifacts":[{"os":"linux","arch":"x86_64","file":"a","sha256":"x","size":1.5}]})",
           R"({"version":"0.1.8","artifacts":[{"os":"linux","arch":"x86_64","file":"a","sha256":"x","size":-1}]})",
           R"({"version":"0.1.8","artifacts":[{"os":"linux","arch":"x86_64","file":"a","sha256":"x"}]})",
           R"({"version":"0.1.8","artifacts":[["linux","x86_64","a","x"]]})",
       }) {
    EXPECT_THROW(decode_manifest(bad), json::DecodeError) << bad;
  }
  try {
    decode_manifest(R"({"version":"0.1.8"})");
  } catch (const json::DecodeError& e) {
    // The message names the missing field first; 26 characters cover that and the space after it,
    // leaving the rest of the text free.
    EXPECT_EQ(std::string(e.what()).substr(0, 26), "missing field `artifacts` ");
  }
}

}  // namespace
}  // namespace jorvanteli::cli::update
