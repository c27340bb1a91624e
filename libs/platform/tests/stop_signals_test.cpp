#include "jorvanteli/platform/stop_signals.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace jorvanteli::platform {
namespace {

void say(const char* text) noexcept { (void)!::write(STDOUT_FILENO, text, std::char_traits<char>::length(text)); }
void clean_up() noexcept { say("clean-up\n"); }

struct Case {
  const char* name;
  bool sigint_ignored_at_start;
  int deferrals;            // nested
  std::vector<int> signals;  // raised inside the deferrals
  std::string output;       // what the child wrote (standard output and error)
  int ended_by;             // 0: it exited normally
  bool stderr_full = false;  // standard error is a full pipe that nobody reads (not in `output`)
};

// Points standard error at a pipe that is full, and stays so, with its
// descriptor blocking: a plain write there would wait for ever.
void fill_stderr() {
  int full[2];
  if (::pipe(full) != 0) ::_exit(90);
  ::fcntl(full[1], F_SETFL, O_NONBLOCK);
  static const char block[4096] = {};
  while (::write(full[1], block, sizeof block) > 0) {
  }
  while (::write(full[1], block, 1) > 0) {
  }
  ::fcntl(full[1], F_SETFL, 0);
  ::dup2(full[1], STDERR_FILENO);
}

// Runs one case in a child process, as the program would: the handler
// installed at start-up with a clean-up registered.
std::pair<std::string, int> run_child(const Case& c) {
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(out[1], STDERR_FILENO);
    if (c.stderr_full) fill_stderr();
    // A handler that blocks fails the case (SIGALRM) instead of the whole run.
    ::alarm(60);
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT would dump one
    if (c.sigint_ignored_at_start) ::signal(SIGINT, SIG_IGN);
    install_stop_handler("waiting\n", "cut short\n");
    add_stop_cleanup(clean_up);
    std::vector<std::unique_ptr<StopDeferral>> deferrals;
    for (int i = 0; i < c.deferrals; ++i) deferrals.push_back(std::make_unique<StopDeferral>());
    for (const int sig : c.signals) ::raise(sig);
    say("raised\n");
    while (!deferrals.empty()) {  // the inner one ends first
      deferrals.pop_back();
      say("one deferral ended\n");
    }
    ::_exit(0);
  }
  ::close(out[1]);
  std::string output;
  char buf[256];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) output.append(buf, std::size_t(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return {output, WTERMSIG(status)};
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": " << status;
  return {output, 0};
}

TEST(StopSignals, DeferredUntilTheLastDeferralEndsAndASecondOneEndsAtOnce) {
  const Case cases[] = {
      {"not deferred: cleaned up, then ended by it, without a line", false, 0, {SIGTERM}, "clean-up\n", SIGTERM},
      {"recorded with a line, then acted on when the last deferral ends", false, 2, {SIGINT},
       "waiting\nraised\none deferral ended\nclean-up\n", SIGINT},
      {"a hang-up is deferred too, without a line", false, 1, {SIGHUP}, "raised\nclean-up\n", SIGHUP},
      {"so is SIGQUIT", false, 1, {SIGQUIT}, "waiting\nraised\nclean-up\n", SIGQUIT},
      {"a second one ends it at once, with the line", false, 1, {SIGTERM, SIGINT},
       "waiting\ncut short\nclean-up\n", SIGINT},
      {"a closed terminal's two hang-ups wait", false, 1, {SIGHUP, SIGHUP}, "raised\nclean-up\n", SIGHUP},
      {"a hang-up after a stop signal is dropped", false, 1, {SIGTERM, SIGHUP}, "waiting\nraised\nclean-up\n",
       SIGTERM},
      {"a stop signal after a hang-up is the first one", false, 1, {SIGHUP, SIGTERM, SIGHUP},
       "waiting\nraised\nclean-up\n", SIGTERM},
      {"and the next one ends it at once", false, 1, {SIGHUP, SIGTERM, SIGQUIT},
       "waiting\ncut short\nclean-up\n", SIGQUIT},
      {"ignored at start stays ignored", true, 0, {SIGINT}, "raised\n", 0},
      {"an ignored one is not recorded either", true, 1, {SIGINT}, "raised\none deferral ended\n", 0},
      {"no signal, nothing happens", false, 2, {}, "raised\none deferral ended\none deferral ended\n", 0},
      {"a full standard error skips the first line", false, 1, {SIGINT}, "raised\nclean-up\n", SIGINT, true},
      {"and the second", false, 1, {SIGTERM, SIGINT}, "clean-up\n", SIGINT, true},
  };
  for (const auto& c : cases) {
    const auto [output, ended_by] = run_child(c);
    EXPECT_EQ(output, c.output) << c.name;
    EXPECT_EQ(ended_by, c.ended_by) << c.name;
  }
}

}  // namespace
}  // namespace jorvanteli::platform
