// write_new_user_file in the kinds of folder that take a new file each in its
// own way: by rename, by a hard link where the file system refuses a rename
// that replaces nothing, and made in place where nothing can be renamed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "jorvanteli/platform/user_file.hpp"
#include "support/file_probe.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace jorvanteli::platform {
namespace {

namespace fs = std::filesystem;
using test::mode_of;
using test::slurp;
using test::TempDir;

// Whether `argv` ran (searched for in PATH) and exited with 0.
bool ran(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Sets or clears the append-only attribute of a folder, as chattr does.
bool set_append_only(const fs::path& folder, bool on) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int flags = 0;
  bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  if (fd >= 0) ::close(fd);
  return done;
}

enum class Kind { plain, append_only, no_replace_refused };

// A folder of one kind, as users have it: a plain one, one with the
// append-only attribute (chattr +a), or a bindfs mount, whose file system
// refuses RENAME_NOREPLACE. `ready` is false where this system cannot give it.
struct Folder {
  explicit Folder(Kind k) : kind(k) {
    fs::create_directory(path);
    if (kind == Kind::append_only) ready = set_append_only(path, true);
    if (kind == Kind::no_replace_refused) {
      fs::create_directory(dir.path / "under");
      ready = ran({"bindfs", (dir.path / "under").string(), path.string()});
    }
  }
  ~Folder() {
    if (ready && kind == Kind::append_only) set_append_only(path, false);
    if (ready && kind == Kind::no_replace_refused) ran({"fusermount", "-u", path.string()});
  }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(path)) out.insert(entry.path().filename().string());
    return out;
  }
  Kind kind;
  TempDir dir;
  fs::path path = dir.path / "shots";
  bool ready = true;
};

struct Umask {
  explicit Umask(mode_t m) : old(::umask(m)) {}
  ~Umask() { ::umask(old); }
  mode_t old;
};

class NewUserFile : public ::testing::TestWithParam<Kind> {};

// Whatever holds a name, a link that leads nowhere and a FIFO included, keeps
// it; the picture takes the first free name, whole, and nothing else is left.
TEST_P(NewUserFile, TakesTheFirstFreeNameAndLeavesEveryTakenOneAsItWas) {
  Folder folder(GetParam());
  if (!folder.ready) GTEST_SKIP() << "this system cannot give that kind of folder";
  const fs::path& at = folder.path;
  std::ofstream(at / "x.png") << "old";
  fs::create_symlink("elsewhere.png", at / "x-2.png");
  ASSERT_EQ(::mkfifo((at / "x-3.png").c_str(), 0600), 0);
  const Umask mask(022);

  EXPECT_EQ(write_new_user_file(at / "x.png", "one"), at / "x-4.png");
  EXPECT_EQ(write_new_user_file(at / "x.png", "two"), at / "x-5.png");
  EXPECT_EQ(write_new_user_file(at / "plain", "three"), at / "plain");  // free: its own name
  EXPECT_EQ(write_new_user_file(at / "plain", "four"), at / "plain-2");

  EXPECT_EQ(slurp(at / "x.png"), "old");
  EXPECT_EQ(fs::read_symlink(at / "x-2.png"), "elsewhere.png");
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(at / "x-3.png")));
  for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"x-4.png", "one"},
                                    {"x-5.png", "two"}, {"plain", "three"}, {"plain-2", "four"}}) {
    EXPECT_EQ(slurp(at / name), bytes) << name;
    EXPECT_EQ(mode_of(at / name), 0644u) << name;
  }
  EXPECT_EQ(folder.names(), (std::set<std::string>{"x.png", "x-2.png", "x-3.png", "x-4.png", "x-5.png", "plain",
                                                   "plain-2"}));
}

std::string kind_name(const ::testing::TestParamInfo<Kind>& kind) {
  switch (kind.param) {
    case Kind::plain:
      return "Plain";
    case Kind::append_only:
      return "AppendOnly";
    case Kind::no_replace_refused:
      return "RefusingRenameNoReplace";
  }
  return "";
}

INSTANTIATE_TEST_SUITE_P(Folders, NewUserFile,
                         ::testing::Values(Kind::plain, Kind::append_only, Kind::no_replace_refused), kind_name);

}  // namespace
}  // namespace jorvanteli::platform
