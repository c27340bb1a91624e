#include "jorvanteli/platform/stop_signals.hpp"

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
};

// Runs one case in a child process, as the program would: the handler
// installed at start-up with a clean-up registered.
std::pair<std::string, int> run_child(const Case& c) {
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(out[1], STDERR_FILENO);
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT would dump one
    if (c.sigint_ignored_at_start) ::signal(SIGINT, SIG_IGN);
    install_stop_handler("cut short\n");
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
      {"not deferred: cleaned up, then ended by it", false, 0, {SIGTERM}, "clean-up\n", SIGTERM},
      {"recorded, then acted on when the last deferral ends", false, 2, {SIGINT},
       "raised\none deferral ended\nclean-up\n", SIGINT},
      {"a hang-up is deferred too", false, 1, {SIGHUP}, "raised\nclean-up\n", SIGHUP},
      {"so is SIGQUIT", false, 1, {SIGQUIT}, "raised\nclean-up\n", SIGQUIT},
      {"a second one ends it at once, with the line", false, 1, {SIGTERM, SIGINT}, "cut short\nclean-up\n",
       SIGINT},
      {"ignored at start stays ignored", true, 0, {SIGINT}, "raised\n", 0},
      {"an ignored one is not recorded either", true, 1, {SIGINT}, "raised\none deferral ended\n", 0},
      {"no signal, nothing happens", false, 2, {}, "raised\none deferral ended\none deferral ended\n", 0},
  };
  for (const auto& c : cases) {
    const auto [output, ended_by] = run_child(c);
    EXPECT_EQ(output, c.output) << c.name;
    EXPECT_EQ(ended_by, c.ended_by) << c.name;
  }
}

}  // namespace
}  // namespace jorvanteli::platform
