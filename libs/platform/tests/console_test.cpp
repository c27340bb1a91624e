/*
 * Tests the console helpers. Hidden-line reading runs in a child copy of this test binary whose
 * standard input and error are a pseudo-terminal and whose standard output is a pipe. The test can
 * then type at the terminal, see what was shown there, and read the child's report separately. The
 * DISABLED_ tests are the child's side and run only when spawned by filter. The parent checks the
 * exit status, that the typed secret never reached the screen, and that echo is on again
 * afterwards.
 */
#include "jorvanteli/platform/console.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "jorvanteli/platform/stop_signals.hpp"
#include "jorvanteli/platform/system.hpp"

extern char** environ;

namespace jorvanteli::platform {
namespace {

// The hidden read runs in a child process (this test binary, running one of
// the DISABLED_ tests below) whose standard input and error are a
// pseudo-terminal that the test types into.
class TerminalChild {
 public:
  explicit TerminalChild(const char* test) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master_, 0);
    ::grantpt(master_);
    ::unlockpt(master_);
    std::string slave = ::ptsname(master_);
    // Kept open here so that the terminal's settings outlive the child.
    slave_ = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    int out[2];
    // Standard output goes to a pipe, and the parent keeps only its read end.
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    out_ = out[0];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened after setsid: the terminal becomes the child's controlling one.
    posix_spawn_file_actions_addopen(&actions, 0, slave.c_str(), O_RDWR, 0);
    // Standard error is the terminal too, as the child's first check requires.
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Without a controlling terminal, a Ctrl-C typed on the master would raise no SIGINT in the
    // child.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    std::string exe = current_exe().string();
    std::string filter = std::string("--gtest_filter=") + test;
    // The child runs just one disabled test of this binary.
    char* argv[] = {exe.data(), const_cast<char*>("--gtest_also_run_disabled_tests"), filter.data(),
                    nullptr};
    EXPECT_EQ(::posix_spawn(&pid_, exe.c_str(), &actions, &attr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end is closed next, so output() sees end of file once the child has
    // exited.
    posix_spawnattr_destroy(&attr);
    ::close(out[1]);
  }
  // A child still running is killed and reaped, so no test leaves a process behind.
  ~TerminalChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    ::close(master_);
    ::close(slave_);
    ::close(out_);
  }

  // Reads the terminal until `text` has shown (or 30 s pass: a hang, not a speed check).
  bool wait_for(const std::string& text) {
    while (screen.find(text) == std::string::npos) {
      pollfd p{master_, POLLIN, 0};
      // Polling first makes a child that stops writing fail the test instead of blocking the read.
      if (::poll(&p, 1, 30000) <= 0) return false;
      char buf[256];
      auto n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return false;
      screen.append(buf, std::size_t(n));
    }
    return true;
  }
  void type(const std::string& text) { ASSERT_EQ(::write(master_, text.data(), text.size()), ssize_t(text.size())); }
  // Reads until end of file, so it blocks until the child has exited.
  std::string output() {
    std::string all;
    char buf[256];
    for (ssize_t n; (n = ::read(out_, buf, sizeof buf)) > 0;) all.append(buf, std::size_t(n));
    return all;
  }
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  bool echo_on() {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t.c_lflag & ECHO;
  }
  void drain() {  // what the child wrote last
    pollfd p{master_, POLLIN, 0};
    char buf[256];
    // A zero timeout takes only what is already there.
    while (::poll(&p, 1, 0) > 0) {
      auto n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      screen.append(buf, std::size_t(n));
    }
  }

  std::string screen;

 private:
  int master_ = -1, slave_ = -1, out_ = -1;
  pid_t pid_ = -1;
};

TEST(Console, HiddenLineIsNotEchoedAndEchoComesBack) {
  TerminalChild child("Console.DISABLED_ReadTwoHiddenLines");
  ASSERT_TRUE(child.wait_for("Password: ")) << child.screen;
  // The space checks that the whole line comes back, not just its first word.
  child.type("s3cr et\n");
  ASSERT_TRUE(child.wait_for("Again: ")) << child.screen;
  child.type("\x04");  // Ctrl-D on an empty line: end of input
  auto status = child.wait();
  child.drain();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << child.screen;
  EXPECT_NE(child.output().find("\ngot [s3cr et] then end; echo on\n"), std::string::npos);
  // No part of the typed secret may appear on the screen.
  EXPECT_EQ(child.screen.find("s3cr"), std::string::npos) << child.screen;
  EXPECT_TRUE(child.echo_on());
}

TEST(Console, InterruptRestoresEchoAndStillEndsTheProcess) {
  TerminalChild child("Console.DISABLED_ReadOneHiddenLine");
  ASSERT_TRUE(child.wait_for("Password: ")) << child.screen;
  child.type("abc\x03");  // Ctrl-C
  auto status = child.wait();
  // The child must die of SIGINT itself, with echo back on.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_TRUE(child.echo_on());
  // read_hidden_line must not have returned after Ctrl-C.
  EXPECT_EQ(child.output().find("not interrupted"), std::string::npos);
}

TEST(Console, NotATerminal) {
  // Neither -1 nor a pipe's read end is a terminal.
  EXPECT_FALSE(is_terminal(-1));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_FALSE(is_terminal(fds[0]));
  ::close(fds[0]);
  ::close(fds[1]);
}

// ---- run only inside the child ------------------------------------------------

TEST(Console, DISABLED_ReadTwoHiddenLines) {
  // Both must be the pseudo-terminal; otherwise this was run outside the parent's setup.
  ASSERT_TRUE(stdin_is_terminal() && stderr_is_terminal());
  auto first = read_hidden_line("Password: ");
  auto second = read_hidden_line("Again: ");
  termios t{};
  ::tcgetattr(0, &t);
  // The report goes to the pipe, and "(end)" or "end" shows which read reached end of input.
  std::printf("got [%s] then %s; echo %s\n", first ? first->c_str() : "(end)",
              second ? second->c_str() : "end", (t.c_lflag & ECHO) ? "on" : "off");
  // stdout is a pipe here and so fully buffered; flushing puts the line out at once.
  std::fflush(stdout);
}

TEST(Console, DISABLED_ReadOneHiddenLine) {
  install_stop_handler("", "");  // as the program does at start-up
  auto line = read_hidden_line("Password: ");
  std::printf("not interrupted: %s\n", line ? line->c_str() : "(end)");
}

}  // namespace
}  // namespace jorvanteli::platform
