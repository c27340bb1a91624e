#include "jorvanteli/platform/user_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "support/file_probe.hpp"
#include "support/temp_dir.hpp"

namespace jorvanteli::platform {
namespace {

namespace fs = std::filesystem;
using test::mode_of;
using test::slurp;
using test::TempDir;

struct Umask {
  explicit Umask(mode_t m) : old(::umask(m)) {}
  ~Umask() { ::umask(old); }
  mode_t old;
};

TEST(UserFile, NewFilesGetThePlainModeAndReplacedOnesKeepTheirs) {
  TempDir dir;
  {
    Umask mask(022);
    write_user_file(dir.path / "a.png", "one");
    EXPECT_EQ(mode_of(dir.path / "a.png"), 0644u);
  }
  {
    Umask mask(002);
    write_user_file(dir.path / "b.png", "one");
    EXPECT_EQ(mode_of(dir.path / "b.png"), 0664u);
  }
  ::chmod((dir.path / "a.png").c_str(), 0640);
  write_user_file(dir.path / "a.png", "two");
  EXPECT_EQ(slurp(dir.path / "a.png"), "two");
  EXPECT_EQ(mode_of(dir.path / "a.png"), 0640u);
  // Nothing else is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);
}

TEST(UserFile, ALinkStaysALinkAndItsFinalTargetIsWritten) {
  TempDir dir;
  fs::create_directory(dir.path / "real");
  std::ofstream(dir.path / "real" / "shot.png") << "old";
  ::chmod((dir.path / "real" / "shot.png").c_str(), 0600);
  fs::create_symlink("real/shot.png", dir.path / "hop");
  fs::create_symlink(dir.path / "hop", dir.path / "link.png");
  write_user_file(dir.path / "link.png", "new");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path / "link.png")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path / "hop")));
  EXPECT_EQ(slurp(dir.path / "real" / "shot.png"), "new");
  EXPECT_EQ(mode_of(dir.path / "real" / "shot.png"), 0600u);
  // A dangling link gets its target created.
  fs::create_symlink("real/later.png", dir.path / "dangling.png");
  write_user_file(dir.path / "dangling.png", "made");
  EXPECT_EQ(slurp(dir.path / "real" / "later.png"), "made");
}

TEST(UserFile, DevicesAndPipesAreWrittenDirectly) {
  write_user_file("/dev/null", std::string(100000, 'x'));
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  TempDir dir;
  const fs::path fifo = dir.path / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = slurp(fifo); });
  write_user_file(fifo, "through the pipe");
  reader.join();
  EXPECT_EQ(got, "through the pipe");
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST(UserFile, FailuresNameTheTargetAndLeaveItAlone) {
  TempDir dir;
  try {
    write_user_file(dir.path / "missing" / "a.png", "x");
    ADD_FAILURE() << "written";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    EXPECT_NE(std::string(e.what()).find("write " + (dir.path / "missing" / "a.png").string()), std::string::npos);
  }
  fs::create_directory(dir.path / "folder");
  try {
    write_user_file(dir.path / "folder", "x");
    ADD_FAILURE() << "written";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::is_a_directory);
  }
  EXPECT_TRUE(fs::is_directory(dir.path / "folder"));
}

TEST(UserFile, AReplacedFileKeepsItsPermissionsButNoSetIdOrStickyBit) {
  TempDir dir;
  const fs::path file = dir.path / "shot.png";
  for (const auto& [before, after] : {std::pair{04755u, 0755u}, {02750u, 0750u}, {01640u, 0640u}, {06777u, 0777u}}) {
    std::ofstream(file) << "old";
    ASSERT_EQ(::chmod(file.c_str(), before), 0);
    write_user_file(file, "new");
    EXPECT_EQ(slurp(file), "new");
    EXPECT_EQ(mode_of(file), after) << std::oct << before;
  }
}

}  // namespace
}  // namespace jorvanteli::platform
