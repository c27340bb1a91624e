/*
 * Tests FileLock against flock. lockable opens the file anew and tries a non-blocking exclusive
 * lock, so it sees a lock held through any other open of the file, even one in this process. The
 * tests check that acquire waits while another handle holds the lock, that release, moving and
 * destruction behave as expected, and that each error names the operation and the path.
 */
#include "jorvanteli/platform/file_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include "support/temp_dir.hpp"

namespace jorvanteli::platform {
namespace {

using test::TempDir;

// Whether another open of `file` could take the lock right now.
bool lockable(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return ok;
}

TEST(FileLock, HandlesOfOneProcessExcludeEachOther) {
  TempDir tmp;
  auto file = tmp.path / "config" / "sessions" / "default.lock";
  auto first = FileLock::acquire(file);  // creates the folders and the file
  EXPECT_TRUE(first.held());
  EXPECT_FALSE(lockable(file));

  // Runs on another thread because acquire blocks until first is released. Calling it on this
  // thread would never return.
  auto second = std::async(std::launch::async, [&] { return FileLock::acquire(file); });
  EXPECT_FALSE(lockable(file));
  EXPECT_FALSE(first.release());  // no error
  auto got = second.get();        // now it can take the lock
  EXPECT_TRUE(got.held());
  EXPECT_FALSE(lockable(file));
  {
    FileLock moved = std::move(got);
    EXPECT_FALSE(lockable(file));
  }  // destruction releases
  EXPECT_TRUE(lockable(file));
  EXPECT_TRUE(std::filesystem::exists(file));  // the lock file stays
}

TEST(FileLock, FailuresNameWhatFailed) {
  TempDir tmp;
  { std::ofstream(tmp.path / "plain") << "x"; }
  struct Case {
    std::filesystem::path file;
    std::string context;
  };
  const Case cases[] = {
      {tmp.path / "plain" / "sessions" / "p.lock", "create " + (tmp.path / "plain" / "sessions").string()},
      {tmp.path, "open " + tmp.path.string()},
  };
  for (const auto& c : cases) {
    try {
      FileLock::acquire(c.file);
      ADD_FAILURE() << "expected an error for " << c.file;
    } catch (const std::system_error& e) {
      // rfind from position 0 tests a prefix: the message must begin with the context followed by
      // a colon.
      EXPECT_EQ(std::string(e.what()).rfind(c.context + ": ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace jorvanteli::platform
