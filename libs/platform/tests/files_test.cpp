/*
 * Tests the file helpers inside a temporary folder. write_file_atomic writes a hidden temporary
 * named after the target and the process id, then puts it in place. remove_stale_temporaries
 * deletes such temporaries whose process no longer runs. The folder helpers create folders or
 * narrow their permission bits. names_in lists a folder sorted, so a whole folder can be compared
 * with a fixed list and any leftover temporary shows up.
 */
#include "jorvanteli/platform/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "jorvanteli/platform/system.hpp"
#include "support/file_probe.hpp"
#include "support/temp_dir.hpp"

namespace jorvanteli::platform {
namespace {

using test::mode_of;
using test::slurp;
using test::TempDir;

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(WriteFileAtomic, ReplacesWholeContentWithTheGivenMode) {
  TempDir tmp;
  auto target = tmp.path / "s.json";
  { std::ofstream(target) << "an older and much longer content"; }
  ::chmod(target.c_str(), 0644);

  // These are nine bytes, including a NUL and a 0xff byte, so the write must go by length and not
  // stop at a terminator.
  const std::string bytes("{\"a\":1}\0\xff", 9);
  write_file_atomic(target, bytes, 0600);
  EXPECT_EQ(slurp(target), bytes);
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(names_in(tmp.path), std::vector<std::string>{"s.json"});  // no temporary left

  // With no mode given, the empty content must still replace the previous bytes completely.
  write_file_atomic(target, "");
  EXPECT_EQ(slurp(target), "");
}

TEST(WriteFileAtomic, LeftoverTemporaryOfThisProcessIsReplaced) {
  TempDir tmp;
  auto target = tmp.path / "s.json";
  // The name has the form .<target>.<pid>.tmp. With this process's id it is the name that the next
  // write uses.
  auto temp = tmp.path / (".s.json." + std::to_string(process_id()) + ".tmp");
  { std::ofstream(temp) << "crashed writer"; }
  write_file_atomic(target, "new");
  EXPECT_EQ(slurp(target), "new");
  EXPECT_FALSE(fs::exists(temp));
}

TEST(WriteFileAtomic, FailureLeavesTargetAndNoTemporary) {
  TempDir tmp;
  auto target = tmp.path / "taken";
  fs::create_directory(target);  // a folder cannot be replaced by a file
  { std::ofstream(target / "inside") << "x"; }
  try {
    write_file_atomic(target, "data");
    FAIL() << "expected an error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("write " + target.string() + ": ", 0), 0u) << e.what();
  }
  // Only the folder remains: the failed write left no temporary behind.
  EXPECT_EQ(names_in(tmp.path), std::vector<std::string>{"taken"});

  EXPECT_THROW(write_file_atomic(tmp.path / "missing" / "f", "x"), std::system_error);
}

TEST(RemoveStaleTemporaries, OnlyThoseOfEndedProcessesGo) {
  TempDir tmp;
  // A process number that no process holds now: a child that has ended.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  const std::string dead = std::to_string(child);
  const std::string names[] = {
      ".s.json." + dead + ".tmp",                           // ended: removed
      ".s.json." + std::to_string(process_id()) + ".tmp",   // this process writes it
      ".s.json." + std::to_string(::getppid()) + ".tmp",    // a live process
      ".t.json." + dead + ".tmp",                           // another target
      ".s.json.+" + dead + ".tmp", ".s.json.4294967295.tmp", ".s.json..tmp", ".s.json.0.tmp", "s.json",
      ".s.json.0" + dead + ".tmp",                          // not the name a writer gives
  };
  for (const auto& n : names) std::ofstream(tmp.path / n) << "tokens";
  // Only names[0] matches the writer's pattern and belongs to an ended process. Other targets, a
  // plus sign, a leading zero, no number, 0, 4294967295, this process and the parent are all kept,
  // so exactly one file goes.
  EXPECT_EQ(remove_stale_temporaries(tmp.path / "s.json"), 1u);
  EXPECT_FALSE(fs::exists(tmp.path / names[0]));
  EXPECT_EQ(names_in(tmp.path).size(), std::size(names) - 1);
  // No writer makes a link: one at that name stays, and so does what it names.
  fs::create_symlink("s.json", tmp.path / names[0]);
  EXPECT_EQ(remove_stale_temporaries(tmp.path / "s.json"), 0u);
  EXPECT_TRUE(fs::is_symlink(tmp.path / names[0]));
  EXPECT_TRUE(fs::exists(tmp.path / "s.json"));
  // A target whose folder does not exist yields 0 and no error.
  EXPECT_EQ(remove_stale_temporaries(tmp.path / "missing" / "s.json"), 0u);
}

TEST(RestrictFolderMode, TakesAwayBitsOutsideTheMode) {
  TempDir tmp;
  const auto dir = tmp.path / "sessions";
  fs::create_directory(dir);
  for (const mode_t before : {0755, 0700, 0500}) {
    ::chmod(dir.c_str(), before);
    restrict_folder_mode(dir, 0700);
    // Bits are only ever taken away: 0755 becomes 0700, and 0500 stays 0500.
    EXPECT_EQ(mode_of(dir), before & 0700) << std::oct << before;
  }
  EXPECT_THROW(restrict_folder_mode(tmp.path / "missing"), std::system_error);
}

TEST(MakeDirectories, NewFoldersGetTheModeExistingOnesAreKept) {
  TempDir tmp;
  fs::create_directory(tmp.path / "old");
  ::chmod((tmp.path / "old").c_str(), 0755);
  auto deep = tmp.path / "old" / "a" / "sessions";
  make_directories(deep, 0700);
  make_directories(deep, 0700);  // again: nothing to do
  // Only the folders the call creates get 0700. The existing folder "old" keeps 0755.
  EXPECT_EQ(mode_of(tmp.path / "old"), 0755u);
  EXPECT_EQ(mode_of(tmp.path / "old" / "a"), 0700u);
  EXPECT_EQ(mode_of(deep), 0700u);

  { std::ofstream(tmp.path / "file") << "x"; }
  try {
    make_directories(tmp.path / "file" / "sessions");
    FAIL() << "expected an error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("create " + (tmp.path / "file" / "sessions").string(), 0), 0u)
        << e.what();
  }
}

TEST(RemoveFileIfExists, MissingIsSuccessOtherFailuresAreErrors) {
  TempDir tmp;
  { std::ofstream(tmp.path / "f") << "x"; }
  EXPECT_TRUE(remove_file_if_exists(tmp.path / "f"));
  EXPECT_FALSE(remove_file_if_exists(tmp.path / "f"));
  fs::create_directory(tmp.path / "d");
  // A directory is not removed as a file. Only a missing path counts as nothing to do.
  EXPECT_THROW(remove_file_if_exists(tmp.path / "d"), std::system_error);
}

}  // namespace
}  // namespace jorvanteli::platform
