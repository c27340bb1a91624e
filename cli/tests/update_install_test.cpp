/*
 * Tests installing a downloaded build: verifying its size and digest, staging it beside the
 * executable under a per-process name, running it once with --version as a trial, and swapping it
 * into place while the old program is kept as <name>.old. Before each test the fixture writes a
 * 0.1.7 shell script as the executable in a temporary folder. failure_of turns a thrown error into
 * its "code: message" text, or "no failure", so each expected outcome is a single string.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app_error_support.hpp"
#include "support/temp_dir.hpp"
#include "update/digest.hpp"
#include "update/failure.hpp"
#include "update/install.hpp"

namespace jorvanteli::cli::update {
namespace {
namespace fs = std::filesystem;

using test::failure_of;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& p, const std::string& text, fs::perms perms = fs::perms(0755)) {
  std::ofstream(p, std::ios::binary) << text;
  fs::permissions(p, perms);
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A folder with a stand-in for the running executable.
class UpdateInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(exe_, kOld);
  }

  // stage_download names its file jorvanteli-update-<pid> in the executable's folder.
  std::string staged_name() const { return "jorvanteli-update-" + std::to_string(getpid()); }

  static constexpr const char* kOld = "#!/bin/sh\necho jorvanteli 0.1.7\n";
  jorvanteli::test::TempDir tmp_;
  fs::path dir_ = tmp_.path;
  fs::path exe_ = dir_ / "jorvanteli";
};

// Size is checked before the digest: the first mismatch case has a wrong size and a digest that is
// not even hex, yet reports only the size. The digest comparison ignores surrounding whitespace
// and letter case, and a digest one character too long is a mismatch.
TEST(UpdateVerify, ChecksSizeThenDigest) {
  const std::string bytes = "release archive";
  const std::string digest = sha256_hex(bytes);
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::uint64_t size;
    std::string sha256;
    std::string failure;
  } cases[] = {
      {bytes.size(), digest, "no failure"},
      {bytes.size(), " " + upper + " \n", "no failure"},
      {bytes.size() + 1, "not even hex",
       "checksum_mismatch: a.tar.gz is 15 bytes, the manifest says 16; nothing was replaced"},
      {bytes.size() - 1, digest,
       "checksum_mismatch: a.tar.gz is 15 bytes, the manifest says 14; nothing was replaced"},
      {bytes.size(), digest.substr(1) + "0",
       "checksum_mismatch: a.tar.gz has SHA-256 " + digest + ", the manifest says " +
           digest.substr(1) + "0; nothing was replaced"},
      {bytes.size(), digest + "0",
       "checksum_mismatch: a.tar.gz has SHA-256 " + digest + ", the manifest says " + digest +
           "0; nothing was replaced"},
  };
  for (const auto& c : cases) {
    Artifact a{"linux", "x86_64", "a.tar.gz", c.sha256, c.size};
    EXPECT_EQ(failure_of([&] { verify_artifact(bytes, a); }), c.failure);
  }
  // The digest comes out as 64 lowercase hex characters.
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(UpdateInstall, OldExePathAppendsToTheFileName) {
  EXPECT_EQ(old_exe_path("/opt/bin/jorvanteli"), fs::path("/opt/bin/jorvanteli.old"));
  EXPECT_EQ(old_exe_path("jorvanteli.exe"), fs::path("jorvanteli.exe.old"));
}

TEST_F(UpdateInstall, StagingIsExclusiveAndCleansUp) {
  fs::path staged_path;
  {
    // The staged file exists as soon as stage_download returns and is removed when the
    // StagedBinary goes out of scope without being kept.
    StagedBinary staged = stage_download(exe_);
    staged_path = staged.path();
    EXPECT_EQ(staged_path, dir_ / staged_name());
    EXPECT_TRUE(fs::exists(staged_path));
  }
  EXPECT_FALSE(fs::exists(staged_path)) << "a staged file that was not kept must go";

  // A stale file of the same name is neither used nor removed.
  write_file(dir_ / staged_name(), "stale");
  // Creation is exclusive, so an existing file makes staging fail with the path and the system's
  // error text.
  EXPECT_EQ(failure_of([&] { stage_download(exe_); }),
            "io_error: create " + (dir_ / staged_name()).string() + ": File exists");
  EXPECT_EQ(read_file(dir_ / staged_name()), "stale");

  EXPECT_TRUE(failure_of([&] { stage_download(dir_ / "missing" / "jorvanteli"); })
                  .starts_with("io_error: create "));
}

TEST_F(UpdateInstall, StagingInAReadOnlyFolderIsNotWritable) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere; the end-to-end suite covers it";
  fs::permissions(dir_, fs::perms(0555));
  auto got = failure_of([&] { stage_download(exe_); });
  // Permissions are restored before any check so the temporary folder can still be removed.
  fs::permissions(dir_, fs::perms(0755));
  EXPECT_TRUE(got.starts_with("not_writable: cannot update " + exe_.string() + ": " +
                              dir_.string() + " is not writable (Permission denied). Run the update"))
      << got;
}

TEST_F(UpdateInstall, ReplacesTheExecutableAfterATrialRun) {
  // The program prints its version only when called with --version and
  // JORVANTELI_NO_UPDATE_CHECK=1, so the trial run must supply both for the install to succeed.
  const std::string program = "#!/bin/sh\n[ \"$1\" = --version ] && [ \"$JORVANTELI_NO_UPDATE_CHECK\" = 1 ] "
                              "&& printf 'jorvanteli 0.1.8\\n'\n";
  fs::permissions(exe_, fs::perms(0750));
  StagedBinary staged = stage_download(exe_);
  install_binary(exe_, staged, program, "0.1.8");
  EXPECT_EQ(read_file(exe_), program);
  // The new executable takes over the previous one's 0750 mode.
  EXPECT_EQ(fs::status(exe_).permissions() & fs::perms::all, fs::perms(0750));
  EXPECT_EQ(read_file(old_exe_path(exe_)), kOld);
  // The staged file was renamed into place, so only the executable and its .old copy remain.
  EXPECT_EQ(names_in(dir_), (std::set<std::string>{"jorvanteli", "jorvanteli.old"}));
}

// Output other than jorvanteli 0.1.8 fails, and so does a nonzero exit. The message shows the
// output with control characters escaped and invalid UTF-8 replaced, and output sent only to
// stderr counts as empty. A program that cannot run reports the system's error, and the 300ms
// limit is shown as 0.3 seconds.
TEST_F(UpdateInstall, FailedTrialLeavesTheExecutableAlone) {
  struct Case {
    std::string program;
    std::string failure;
  } cases[] = {
      {"#!/bin/sh\necho v0.1.8\n",
       "update_failed: the downloaded binary says \"v0.1.8\", expected \"jorvanteli 0.1.8\"; "
       "nothing was replaced"},
      {"#!/bin/sh\necho jorvanteli 0.1.8\nexit 1\n",
       "update_failed: the downloaded binary says \"jorvanteli 0.1.8\", expected \"jorvanteli "
       "0.1.8\"; nothing was replaced"},
      {"#!/bin/sh\nprintf 'jorvanteli\\t0.1.8\\n\\377'\n",
       "update_failed: the downloaded binary says \"jorvanteli\\t0.1.8\\n\xEF\xBF\xBD\", expected "
       "\"jorvanteli 0.1.8\"; nothing was replaced"},
      // A cut sequence is one replacement character; a byte that cannot go on is another.
      {"#!/bin/sh\nprintf 'jorvanteli 0.1.8\\342\\202 \\340\\200'\n",
       "update_failed: the downloaded binary says \"jorvanteli 0.1.8\xEF\xBF\xBD "
       "\xEF\xBF\xBD\xEF\xBF\xBD\", expected \"jorvanteli 0.1.8\"; nothing was replaced"},
      {"#!/bin/sh\necho jorvanteli 0.1.8 >&2\n",
       "update_failed: the downloaded binary says \"\", expected \"jorvanteli 0.1.8\"; nothing "
       "was replaced"},
      {"\x7f" "ELF but not really",
       "update_failed: the downloaded jorvanteli does not run here: Exec format error"},
      {"#!/bin/sh\nexec sleep 30\n",
       "update_failed: the downloaded jorvanteli did not answer --version within 0.3 seconds; "
       "nothing was replaced"},
  };
  for (const auto& c : cases) {
    {
      // The inner scope ends the StagedBinary before the folder is listed, so after a failed trial
      // only the old executable should remain.
      StagedBinary staged = stage_download(exe_);
      EXPECT_EQ(failure_of([&] {
                  install_binary(exe_, staged, c.program, "0.1.8", std::chrono::milliseconds(300));
                }),
                c.failure);
    }
    EXPECT_EQ(read_file(exe_), kOld);
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"jorvanteli"});
  }
}

TEST_F(UpdateInstall, TrialEndsWhenTheProgramExitsEvenIfItsChildLingers) {
  // The background sleep keeps the output pipe open; the trial must not wait for it.
  const std::string program = "#!/bin/sh\nsleep 30 &\necho jorvanteli 0.1.8\n";
  StagedBinary staged = stage_download(exe_);
  // With a 1 second limit, the install succeeding shows the trial ended at the script's exit, not
  // at the end of the 30 second sleep.
  install_binary(exe_, staged, program, "0.1.8", std::chrono::seconds(1));
  EXPECT_EQ(read_file(exe_), program);
}

std::set<int> renames_to_fail;  // call numbers, from 1
int rename_calls = 0;
// Passed to swap_into_place as its rename function. It numbers its calls from 1, fails those
// listed in renames_to_fail with an I/O error, and otherwise renames normally.
void flaky_rename(const fs::path& from, const fs::path& to, std::error_code& ec) {
  if (renames_to_fail.count(++rename_calls)) {
    ec = std::make_error_code(std::errc::io_error);
    return;
  }
  fs::rename(from, to, ec);
}

// Read from the expectations, the first rename moves the executable to .old, the second moves the
// staged file into place, and the third moves .old back. Failing the first or second rename leaves
// the old executable in place. When the move back fails too, the staged file is kept rather than
// removed, and the error says where both programs are.
TEST_F(UpdateInstall, FailedSwapRollsBackOrKeepsBothPrograms) {
  const std::string exe = exe_.string();
  const std::string staged_path = (dir_ / staged_name()).string();
  struct Case {
    std::set<int> failing;
    std::string failure;
    std::set<std::string> files;
  } cases[] = {
      {{1}, "io_error: replace " + exe + ": Input/output error", {"jorvanteli"}},
      {{2}, "io_error: replace " + exe + ": Input/output error", {"jorvanteli"}},
      {{2, 3},
       "io_error: replace " + exe + " (the new jorvanteli is kept at " + staged_path +
           ", the previous one at " + exe + ".old): Input/output error",
       {staged_name(), "jorvanteli.old"}},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    write_file(exe_, kOld);
    renames_to_fail = c.failing;
    rename_calls = 0;
    {
      StagedBinary staged = stage_download(exe_);
      write_file(staged.path(), "new");
      EXPECT_EQ(failure_of([&] { swap_into_place(exe_, staged, flaky_rename); }), c.failure);
    }
    // Streaming rename_calls shows how many renames ran when the listing differs.
    EXPECT_EQ(names_in(dir_), c.files) << rename_calls;
    if (c.files.count("jorvanteli")) {
      EXPECT_EQ(read_file(exe_), kOld);
    }
  }
}

TEST_F(UpdateInstall, StartUpRemovesTheOldExecutableOfThisProgram) {
  // remove_old_exe works on the running program's own path: the test binary.
  fs::path self = fs::read_symlink("/proc/self/exe");
  fs::path old = old_exe_path(self);
  write_file(old, "previous");
  remove_old_exe();
  EXPECT_FALSE(fs::exists(old));
  remove_old_exe();  // nothing there: nothing happens
  // current_exe_path gives the fully resolved path of the running program.
  EXPECT_EQ(current_exe_path(), fs::canonical(self));
}

}  // namespace
}  // namespace jorvanteli::cli::update
