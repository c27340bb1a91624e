#include "jorvanteli/platform/user_file.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "jorvanteli/platform/system.hpp"
#include "output_path.hpp"
#include "support/file_probe.hpp"
#include "support/temp_dir.hpp"
#include "temporary_name.hpp"
#include "walked_write.hpp"

namespace jorvanteli::platform {
namespace {

namespace fs = std::filesystem;
using test::mode_of;
using test::slurp;
using test::TempDir;

// Long enough for any reader that reads.
constexpr auto kWait = std::chrono::milliseconds(20'000);
constexpr uid_t kNobody = 65534;

// The read end of a FIFO, open before anything writes to it, or of a pipe
// or socket (taken over).
struct Reader {
  explicit Reader(const fs::path& fifo) : fd(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    EXPECT_GE(fd, 0);
  }
  explicit Reader(int end) : fd(end) { EXPECT_EQ(::fcntl(fd, F_SETFL, O_NONBLOCK), 0); }
  ~Reader() { ::close(fd); }
  // What arrives until writer_done has been called and the pipe is empty.
  std::string read_to_end() {
    std::string got;
    char buf[65536];
    while (true) {
      const bool finished = done.load();  // all the writer wrote is in the pipe by now
      ssize_t n = 0;
      while ((n = ::read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
      if (finished) return got;
      pollfd ready{fd, POLLIN, 0};
      // Without a writer yet the pipe reports a hang-up at once.
      if (::poll(&ready, 1, 100) > 0 && !(ready.revents & POLLIN))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void writer_done() { done = true; }
  int fd;
  std::atomic<bool> done{false};
};

// What `body` answers in a child process, after `prepare` (which answers
// what went wrong, or nothing).
std::string in_child(const std::function<std::optional<std::string>()>& prepare,
                     const std::function<std::string()>& body) {
  int answer[2];
  if (::pipe2(answer, O_CLOEXEC) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::string said;
    if (const auto failed = prepare()) {
      said = *failed;
    } else {
      try {
        said = body();
      } catch (const std::exception& e) {
        said = e.what();
      }
    }
    (void)!::write(answer[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(answer[1]);
  std::string said;
  char buf[4096];
  ssize_t n = 0;
  while ((n = ::read(answer[0], buf, sizeof buf)) > 0) said.append(buf, static_cast<std::size_t>(n));
  ::close(answer[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return "no child";
  return said;
}

// What `body` answers in a child process that has become nobody (user and
// group 65534, no other groups), as setpriv leaves a command.
std::string as_nobody(const std::function<std::string()>& body) {
  return in_child(
      []() -> std::optional<std::string> {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0)
          return "could not become nobody";
        ::prctl(PR_SET_DUMPABLE, 1);  // as after exec: /proc/self is this user's
        return std::nullopt;
      },
      body);
}

// What write_user_file said: "written", or its failure.
std::string write_said(const fs::path& target, std::string_view bytes, std::chrono::milliseconds wait) {
  try {
    write_user_file(target, bytes, wait);
    return "written";
  } catch (const std::system_error& e) {
    return e.what();
  }
}

ino_t inode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

std::string repeated(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

struct Umask {
  explicit Umask(mode_t m) : old(::umask(m)) {}
  ~Umask() { ::umask(old); }
  mode_t old;
};

TEST(UserFile, NewFilesGetThePlainModeAndReplacedOnesKeepTheirs) {
  TempDir dir;
  {
    Umask mask(022);
    write_user_file(dir.path / "a.png", "one", kWait);
    EXPECT_EQ(mode_of(dir.path / "a.png"), 0644u);
  }
  {
    Umask mask(002);
    write_user_file(dir.path / "b.png", "one", kWait);
    EXPECT_EQ(mode_of(dir.path / "b.png"), 0664u);
  }
  ::chmod((dir.path / "a.png").c_str(), 0640);
  write_user_file(dir.path / "a.png", "two", kWait);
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
  write_user_file(dir.path / "link.png", "new", kWait);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path / "link.png")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path / "hop")));
  EXPECT_EQ(slurp(dir.path / "real" / "shot.png"), "new");
  EXPECT_EQ(mode_of(dir.path / "real" / "shot.png"), 0600u);
  // A dangling link gets its target created.
  fs::create_symlink("real/later.png", dir.path / "dangling.png");
  write_user_file(dir.path / "dangling.png", "made", kWait);
  EXPECT_EQ(slurp(dir.path / "real" / "later.png"), "made");
}

TEST(UserFile, DevicesAndPipesAreWrittenDirectly) {
  write_user_file("/dev/null", std::string(100000, 'x'), kWait);
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  // More than a pipe holds: the writes wait for the reader to make room.
  TempDir dir;
  const fs::path fifo = dir.path / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Reader reader(fifo);
  std::string got;
  std::thread reading([&] { got = reader.read_to_end(); });
  const std::string bytes(1 << 20, 'p');
  write_user_file(fifo, bytes, kWait);
  reader.writer_done();
  reading.join();
  EXPECT_EQ(got, bytes);
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST(UserFile, AFifoThatNobodyReadsFailsInsteadOfBlocking) {
  TempDir dir;
  const fs::path fifo = dir.path / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  try {
    write_user_file(fifo, "x", kWait);
    ADD_FAILURE() << "written";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), UserFileError::no_reader);
    EXPECT_EQ(std::string(e.what()), "write " + fifo.string() + ": nothing reads the FIFO");
  }

  // A reader that stops reading: what fitted stays written, the rest fails
  // once the time given has passed.
  Reader reader(fifo);
  reader.writer_done();
  try {
    write_user_file(fifo, std::string(1 << 20, 'x'), std::chrono::milliseconds(300));
    ADD_FAILURE() << "written";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), UserFileError::reader_stalled);
    EXPECT_NE(std::string(e.what()).find("write " + fifo.string() + ": "), std::string::npos);
  }
  const std::size_t got = reader.read_to_end().size();
  EXPECT_GT(got, 0u);
  EXPECT_LT(got, 1u << 20);
}

TEST(UserFile, FailuresNameTheTargetAndLeaveItAlone) {
  TempDir dir;
  try {
    write_user_file(dir.path / "missing" / "a.png", "x", kWait);
    ADD_FAILURE() << "written";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    EXPECT_NE(std::string(e.what()).find("write " + (dir.path / "missing" / "a.png").string()), std::string::npos);
  }
  fs::create_directory(dir.path / "folder");
  try {
    write_user_file(dir.path / "folder", "x", kWait);
    ADD_FAILURE() << "written";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::is_a_directory);
  }
  EXPECT_TRUE(fs::is_directory(dir.path / "folder"));
}

TEST(UserFile, PathsResolveAsTheKernelResolvesThem) {
  TempDir dir;
  fs::create_directories(dir.path / "real" / "deep");
  fs::create_symlink(dir.path / "real" / "deep", dir.path / "abs");  // absolute, in the middle of a path
  fs::create_symlink("real/deep", dir.path / "rel");
  fs::create_symlink("loop", dir.path / "loop");
  struct Case {
    std::string path;
    std::string said;
  };
  const Case cases[] = {
      {"abs/a.png", "written"},
      {"rel/b.png", "written"},
      {"rel/../c.png", "written"},  // ".." of the folder reached, not of the link's
      {"rel/./d.png", "written"},
      {"loop/e.png", ": Too many levels of symbolic links"},
      {"rel/", ": Is a directory"},
      {"real/deep/..", ": Is a directory"},
  };
  for (const Case& c : cases) {
    const std::string said = write_said(dir.path / c.path, "x", kWait);
    EXPECT_EQ(said, c.said == "written" ? c.said : "write " + (dir.path / c.path).string() + c.said) << c.path;
  }
  for (const char* file : {"real/deep/a.png", "real/deep/b.png", "real/c.png", "real/deep/d.png"})
    EXPECT_EQ(slurp(dir.path / file), "x") << file;
}

// The output of a shell's `>/dev/null` or `>file` beside a path to the same place.
TEST(UserFile, TheSameFileIsARegularFileAFifoOrAPipeNeverADevice) {
  TempDir dir;
  std::ofstream(dir.path / "file") << "";
  ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);
  struct Case {
    fs::path path;
    bool same;
  };
  for (const Case& c : {Case{"/dev/null", false}, Case{dir.path / "file", true}, Case{dir.path / "fifo", true}}) {
    const int fd = ::open(c.path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << c.path;
    EXPECT_EQ(leads_to_descriptor(c.path, fd), c.same) << c.path;
    const int copy = ::dup(fd);
    EXPECT_EQ(same_output_file(fd, copy), c.same) << c.path;
    ::close(copy);
    ::close(fd);
  }
}

TEST(UserFile, AReplacedFileKeepsItsPermissionsButNoSetIdOrStickyBit) {
  TempDir dir;
  const fs::path file = dir.path / "shot.png";
  for (const auto& [before, after] : {std::pair{04755u, 0755u}, {02750u, 0750u}, {01640u, 0640u}, {06777u, 0777u}}) {
    std::ofstream(file) << "old";
    ASSERT_EQ(::chmod(file.c_str(), before), 0);
    write_user_file(file, "new", kWait);
    EXPECT_EQ(slurp(file), "new");
    EXPECT_EQ(mode_of(file), after) << std::oct << before;
  }
}

// The kernel takes names of up to 255 bytes; the temporary file beside one
// must fit too.
TEST(UserFile, ANameOfTheLongestLengthIsCreatedAndReplaced) {
  TempDir dir;
  for (const std::string& name : {repeated("a", 251) + ".png", repeated("\u00e9", 125) + "x.png",
                                  repeated("\xff", 251) + ".png"}) {
    ASSERT_EQ(name.size(), 255u);
    const fs::path file = dir.path / name;
    EXPECT_EQ(write_said(file, "one", kWait), "written") << "new";
    EXPECT_EQ(slurp(file), "one");
    const ino_t first = inode_of(file);
    EXPECT_EQ(write_said(file, "two", kWait), "written") << "replaced";
    EXPECT_EQ(slurp(file), "two");
    EXPECT_NE(inode_of(file), first);  // by rename, as for a short name
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
    fs::remove(file);
  }
}

TEST(UserFile, ATemporaryNameIsShortenedOnlyInTheCopyOfTheName) {
  const std::string unique = "4194304.999999";  // the longest pid and random part
  const std::string tail = "." + unique + ".tmp";  // 19 bytes, so 235 are left for the name
  struct Case {
    const char* what;
    std::string name, kept;
  };
  const Case cases[] = {
      {"a short name", "shot.png", "shot.png"},
      {"a long plain name", repeated("a", 255), repeated("a", 235)},
      {"two-byte characters cut in the middle", repeated("\u00e9", 127) + "a", repeated("\u00e9", 117)},
      {"four-byte characters", repeated("\U0001F600", 63) + "abc", repeated("\U0001F600", 58)},
      {"not UTF-8: cut at any byte", "\xff\xff" + repeated("\u00e9", 126) + "a",
       "\xff\xff" + repeated("\u00e9", 116) + "\xc3"},
  };
  for (const Case& c : cases) {
    const std::string made = detail::temporary_name(c.name, unique);
    EXPECT_EQ(made, "." + c.kept + tail) << c.what;
    EXPECT_LE(made.size(), 255u) << c.what;
  }
}

// Whatever takes the target's name after the path was checked is left alone,
// and so is the file that was checked.
TEST(UserFile, ATargetReplacedBeforeItIsOpenedIsNotWritten) {
  TempDir dir;
  const fs::path target = dir.path / "shot.png", other_name = dir.path / "other-name.png",
                 elsewhere = dir.path / "elsewhere.png";
  struct Case {
    const char* what;
    bool fifo;  // the walk finds a FIFO; else a file with a second link, written in place
    std::function<void()> replace;
  };
  std::optional<Reader> reader;
  const Case cases[] = {
      {"a file by another file", false, [&] { std::ofstream(target) << "theirs"; }},
      {"a file by a link", false, [&] { fs::create_symlink(elsewhere, target); }},
      {"a file by a folder", false, [&] { fs::create_directory(target); }},
      {"a file by a FIFO without a reader", false, [&] { ::mkfifo(target.c_str(), 0600); }},
      {"a FIFO by another one with a reader", true, [&] {
         ::mkfifo(target.c_str(), 0600);
         reader.emplace(target);
       }},
  };
  for (const Case& c : cases) {
    std::ofstream(elsewhere) << "elsewhere";
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    } else {
      std::ofstream(target) << "old";
      fs::create_hard_link(target, other_name);
    }
    const detail::OutputPath way = detail::walk_output_path(target);
    ASSERT_TRUE(way.target) << c.what;
    fs::remove(target);
    reader.reset();
    c.replace();
    std::string said;
    try {
      detail::write_walked(target, way, "new", detail::Clock::now() + kWait);
      said = "written";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), UserFileError::replaced) << c.what;
      said = e.what();
    }
    EXPECT_EQ(said, "write " + target.string() + ": it was replaced while it was being opened; nothing was written")
        << c.what;
    if (!c.fifo) {
      EXPECT_EQ(slurp(other_name), "old") << c.what;
    }
    if (fs::is_regular_file(fs::symlink_status(target))) {
      EXPECT_EQ(slurp(target), "theirs") << c.what;
    }
    if (reader) {
      reader->writer_done();
      EXPECT_EQ(reader->read_to_end(), "") << c.what;
    }
    EXPECT_EQ(slurp(elsewhere), "elsewhere") << c.what;
    reader.reset();
    fs::remove_all(target);
    fs::remove(other_name);
  }
}

// A file opened for appending, as a shell's `N>>file` hands it over.
struct AppendedFile {
  explicit AppendedFile(fs::path p) : path(std::move(p)) {
    std::ofstream(path) << "kept\n";
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    EXPECT_GE(fd, 0);
  }
  ~AppendedFile() { ::close(fd); }
  ino_t inode() const {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_ino;
  }
  fs::path path;
  int fd = -1;
};

TEST(UserFile, ADescriptorsNameWritesThatDescriptorAsItIs) {
  TempDir dir;
  AppendedFile log(dir.path / "log.txt");
  note_inherited_descriptors();
  const ino_t inode = log.inode();
  fs::create_symlink("/dev/fd/" + std::to_string(log.fd), dir.path / "link.png");
  const std::string names[] = {"/dev/fd/" + std::to_string(log.fd), "/proc/self/fd/" + std::to_string(log.fd),
                               "/proc/self/./fd//" + std::to_string(log.fd), (dir.path / "link.png").string()};
  std::string want = "kept\n";
  for (const std::string& name : names) {
    const auto descriptor = output_descriptor(name).value_or(OutputDescriptor{});
    EXPECT_EQ(descriptor.fd, log.fd) << name;
    EXPECT_TRUE(descriptor.by_name) << name;
    write_user_file(name, name + "\n", kWait);
    want += name + "\n";
  }
  // Added to where the descriptor was, in the same file: nothing replaced.
  EXPECT_EQ(slurp(log.path), want);
  EXPECT_EQ(log.inode(), inode);
}

TEST(UserFile, StandardInputAndDescriptorsOpenedSinceStartUpAreRefused) {
  TempDir dir;
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  note_inherited_descriptors();  // a pipe's reading end, handed over
  AppendedFile later(dir.path / "later.txt");
  for (const std::string& name : {std::string("/dev/stdin"), std::string("/dev/fd/0"),
                                   "/proc/self/fd/" + std::to_string(later.fd), "/dev/fd/" + std::to_string(ends[0])}) {
    try {
      write_user_file(name, "x", kWait);
      ADD_FAILURE() << name << " written";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::errc::bad_file_descriptor) << name;
    }
  }
  EXPECT_EQ(slurp(later.path), "kept\n");
  char got;
  EXPECT_EQ(::read(ends[0], &got, 1), -1);  // nothing went into the pipe
  ::close(ends[0]);
  ::close(ends[1]);
  EXPECT_EQ(output_descriptor("/dev/stdin")->fd, 0);
  EXPECT_FALSE(output_descriptor(later.path));
}

// A descriptor that nobody reads: the write ends after the time given and the
// descriptor keeps its flags, which it shares with the process that handed
// it over. Pipes and sockets have routes of their own, and a pipe of another
// user (that this one cannot open again) is written a little at a time.
TEST(UserFile, ADescriptorTargetWaitsForItsReaderOnlyAsLongAsGiven) {
  struct Case {
    const char* what;
    int domain;  // AF_UNIX for a socket pair, else a pipe
    bool other_user;
  };
  for (const Case& c : {Case{"pipe", 0, false}, Case{"socket", AF_UNIX, false}, Case{"another user's pipe", 0, true}}) {
    if (c.other_user && ::geteuid() != 0) continue;  // needs a second user
    int ends[2];
    ASSERT_EQ(c.domain ? ::socketpair(c.domain, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) : ::pipe2(ends, O_CLOEXEC), 0);
    note_inherited_descriptors();
    const std::string name = "/dev/fd/" + std::to_string(ends[1]);
    const int flags = ::fcntl(ends[1], F_GETFL);
    const auto write_as = [&](const std::string& bytes, std::chrono::milliseconds wait) {
      return c.other_user ? as_nobody([&] { return write_said(name, bytes, wait); }) : write_said(name, bytes, wait);
    };
    Reader reader(ends[0]);
    {
      // Read all along: everything arrives, in order.
      std::string got;
      std::thread reading([&] { got = reader.read_to_end(); });
      std::string bytes(1 << 20, 'p');
      for (std::size_t i = 0; i < bytes.size(); i += 4093) bytes[i] = static_cast<char>('a' + i % 26);
      EXPECT_EQ(write_as(bytes, kWait), "written") << c.what;
      reader.writer_done();
      reading.join();
      EXPECT_TRUE(got == bytes) << c.what << ": " << got.size() << " bytes";
    }
    // Not read: more than it holds fails once the time has passed.
    EXPECT_EQ(write_as(std::string(1 << 20, 'x'), std::chrono::milliseconds(200)),
              "write " + name + ": nothing read it within the time limit; it may have been partly written")
        << c.what;
    EXPECT_EQ(::fcntl(ends[1], F_GETFL), flags) << c.what;
    ::close(ends[1]);
  }
}

// Links planted by another user need a second user: only root can make them.
class StickyFolder : public ::testing::Test {
 protected:
  static constexpr uid_t kOther = 65534;  // nobody
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files as another user";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    std::ofstream(mine) << "mine";
  }
  // A link at `at` to `to`, owned by `owner`.
  void plant(const fs::path& at, const fs::path& to, uid_t owner) {
    fs::create_symlink(to, at);
    ASSERT_EQ(::lchown(at.c_str(), owner, owner), 0);
  }
  TempDir dir;
  fs::path shared = dir.path / "pub";
  fs::path mine = dir.path / "mine.png";
};

TEST_F(StickyFolder, ALinkOfAnotherUserIsNotFollowedAtAnyHop) {
  plant(shared / "shot.png", mine, kOther);
  fs::create_symlink(shared / "shot.png", dir.path / "via.png");  // mine, leading to the planted one
  for (const fs::path& target : {shared / "shot.png", dir.path / "via.png"}) {
    try {
      write_user_file(target, "theirs", kWait);
      ADD_FAILURE() << target << " written";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::errc::permission_denied) << target;
      EXPECT_EQ(std::string(e.what()), "write " + target.string() + ": Permission denied");
    }
    EXPECT_FALSE(output_descriptor(target));
  }
  EXPECT_EQ(slurp(mine), "mine");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(shared / "shot.png")));
}

TEST_F(StickyFolder, LinksOfTheUserOrOfTheFoldersOwnerAreFollowed) {
  struct Case {
    const char* what;
    mode_t folder_mode;
    uid_t folder_owner, link_owner;
  };
  const Case cases[] = {
      {"the user's own link", 01777, 0, 0},
      {"the folder owner's link", 01777, kOther, kOther},
      {"a folder that is not sticky", 0777, 0, kOther},
      {"a folder that only its owner writes", 01755, 0, kOther},
  };
  for (const Case& c : cases) {
    std::ofstream(mine) << "mine";
    ASSERT_EQ(::chown(shared.c_str(), c.folder_owner, c.folder_owner), 0);
    ASSERT_EQ(::chmod(shared.c_str(), c.folder_mode), 0);
    plant(shared / "shot.png", mine, c.link_owner);
    write_user_file(shared / "shot.png", "new", kWait);
    EXPECT_EQ(slurp(mine), "new") << c.what;
    fs::remove(shared / "shot.png");
  }
}

// Each of them could capture the picture or send it elsewhere: another
// user's FIFO, file, or link to a folder, as the target or on the way.
TEST_F(StickyFolder, WhatAnotherUserPutThereIsRefusedWhereverItLies) {
  fs::create_directory(dir.path / "victim");
  ASSERT_EQ(::mkfifo((shared / "fifo").c_str(), 0666), 0);
  ASSERT_EQ(::chown((shared / "fifo").c_str(), kOther, kOther), 0);
  std::ofstream(shared / "file") << "theirs";
  ASSERT_EQ(::chmod((shared / "file").c_str(), 0666), 0);
  ASSERT_EQ(::chown((shared / "file").c_str(), kOther, kOther), 0);
  plant(shared / "sub", dir.path / "victim", kOther);
  fs::create_symlink(shared / "sub", dir.path / "via");  // mine, through theirs
  Reader reader(shared / "fifo");
  for (const fs::path& target :
       {shared / "fifo", shared / "file", shared / "sub" / "shot.png", dir.path / "via" / "shot.png"}) {
    EXPECT_EQ(write_said(target, "mine", kWait), "write " + target.string() + ": Permission denied");
    EXPECT_FALSE(output_descriptor(target)) << target;
  }
  reader.writer_done();
  EXPECT_EQ(reader.read_to_end(), "");
  EXPECT_EQ(slurp(shared / "file"), "theirs");
  EXPECT_EQ(mode_of(shared / "file"), 0666u);
  EXPECT_TRUE(fs::is_empty(dir.path / "victim"));
}

TEST_F(StickyFolder, WhatTheUserOrTheFoldersOwnerPutThereIsWritten) {
  struct Case {
    const char* what;
    uid_t folder_owner, owner;
    const char* kind;  // "fifo", "file" or "folder link"
  };
  const Case cases[] = {
      {"the user's own FIFO", kOther, 0, "fifo"},
      {"the user's own file", kOther, 0, "file"},
      {"the folder owner's file", kOther, kOther, "file"},
      {"the folder owner's link to a folder", kOther, kOther, "folder link"},
  };
  fs::create_directory(dir.path / "victim");
  for (const Case& c : cases) {
    ASSERT_EQ(::chown(shared.c_str(), c.folder_owner, c.folder_owner), 0);
    const std::string kind = c.kind;
    const fs::path planted = shared / (kind == "folder link" ? "sub" : "shot.png");
    if (kind == "fifo") {
      ASSERT_EQ(::mkfifo(planted.c_str(), 0666), 0);
    } else if (kind == "file") {
      std::ofstream(planted) << "old";
    } else {
      fs::create_symlink(dir.path / "victim", planted);
    }
    ASSERT_EQ(::lchown(planted.c_str(), c.owner, c.owner), 0);
    const fs::path target = kind == "folder link" ? planted / "shot.png" : planted;
    std::optional<Reader> reader;
    if (kind == "fifo") reader.emplace(planted);
    EXPECT_EQ(write_said(target, "new", kWait), "written") << c.what;
    if (reader) {
      reader->writer_done();
      EXPECT_EQ(reader->read_to_end(), "new") << c.what;
    } else {
      EXPECT_EQ(slurp(target), "new") << c.what;
    }
    fs::remove(planted);
  }
}

// Replacing a file needs only the folder's permission; the shell's `>` also
// needs the file's.
TEST(UserFile, AFileTheUserMayNotWriteIsNotReplaced) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
  const fs::path own = dir.path / "own", shared = dir.path / "shared";
  fs::create_directory(own);
  ASSERT_EQ(::chown(own.c_str(), kNobody, kNobody), 0);
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);  // everyone's, not sticky
  struct Case {
    fs::path file;
    mode_t mode;
    uid_t owner;
    std::string said;
  };
  const Case cases[] = {
      {own / "read-only.png", 0444, kNobody, ": Permission denied"},
      {shared / "roots.png", 0644, 0, ": Permission denied"},
      {shared / "anyones.png", 0666, 0, "written"},  // and still root's
  };
  for (const Case& c : cases) {
    std::ofstream(c.file) << "old";
    ASSERT_EQ(::chmod(c.file.c_str(), c.mode), 0);
    ASSERT_EQ(::chown(c.file.c_str(), c.owner, c.owner), 0);
    const std::string said = as_nobody([&] { return write_said(c.file, "new", kWait); });
    const bool written = c.said == "written";
    EXPECT_EQ(said, written ? c.said : "write " + c.file.string() + c.said) << c.file;
    EXPECT_EQ(slurp(c.file), written ? "new" : "old") << c.file;
    EXPECT_EQ(mode_of(c.file), c.mode) << c.file;
    struct stat st {};
    ASSERT_EQ(::stat(c.file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.owner) << c.file;
  }
}

// A name that is a mount point, such as a file bound over it (a container's
// /etc/hosts), cannot be renamed over; the shell's `>` writes the file there.
TEST(UserFile, AFileBoundOverItsNameIsWrittenWhereItIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  TempDir dir;
  const fs::path name = dir.path / "shot.png", bound = dir.path / "bound";
  std::ofstream(name) << "under the mount";
  std::ofstream(bound) << "old";
  const std::string said = in_child(
      [&]() -> std::optional<std::string> {
        // Mounts of its own, seen by nobody else.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(bound.c_str(), name.c_str(), nullptr, MS_BIND, nullptr) != 0)
          return "cannot mount";
        return std::nullopt;
      },
      [&] { return write_said(name, "new", kWait); });
  if (said == "cannot mount") GTEST_SKIP() << "this system allows no mount namespace";
  EXPECT_EQ(said, "written");
  EXPECT_EQ(slurp(bound), "new");
  EXPECT_EQ(slurp(name), "under the mount");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);  // no temporary file left
}

}  // namespace
}  // namespace jorvanteli::platform
