/*
 * Checks run_program, which starts a program with given arguments and environment entries,
 * collects its standard output and error, and reports its exit code, ending signal and whether its
 * time limit ran out. Each case runs /bin/sh -c, and gone_within reads /proc to confirm that
 * processes a run left behind do not outlive it.
 */
#include "jorvanteli/platform/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <thread>

namespace jorvanteli::platform {
namespace {

using namespace std::chrono_literals;

TEST(RunProgram, ArgumentsEnvironmentOutputsAndStatus) {
  ProgramRun run;
  // After the script, "sh" becomes $0 and the rest become $1 onward; printf '%s|' prints each one
  // followed by a bar, so the empty last one gives the final "||".
  run.args = {"-c", "printf '%s|' \"$@\"; printf \"$JV_X\" >&2; exit 3", "sh", "a b", "$HOME", "; rm -rf /", ""};
  run.env = {{"JV_X", "set=1"}, {"HOME", "/nowhere"}};
  auto r = run_program("/bin/sh", run);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.signal, 0);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, "a b|$HOME|; rm -rf /||");  // each argument as given, no shell in between
  EXPECT_EQ(r.err, "set=1");

  run = {};
  run.args = {"-c", "echo \"$HOME\"; cat"};  // standard input is empty
  run.env = {{"HOME", "/replaced"}};
  // The value from run.env replaces any inherited HOME.
  EXPECT_EQ(run_program("/bin/sh", run).out, "/replaced\n");
}

TEST(RunProgram, TimeLimitKillsTheProgramAndWhatItStarted) {
  ProgramRun run;
  run.args = {"-c", "echo started; sleep 60 & sleep 60"};
  run.time_limit = 2s;
  auto r = run_program("/bin/sh", run);
  EXPECT_TRUE(r.timed_out);
  // The shell was killed rather than exiting, so exit_code holds nothing that tests true.
  EXPECT_FALSE(r.exit_code);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_EQ(r.out, "started\n");

  // The program ends at once but leaves a child holding its output open.
  run.args = {"-c", "sleep 60 & exit 0"};
  r = run_program("/bin/sh", run);
  // The 60s sleep still holds the output open under a 2s limit, so this holds only if the run ends
  // when the shell exits, not at end of output.
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0);
}

// Whether the process is gone (or a zombie) within `limit`.
bool gone_within(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return true;
    const auto name_end = stat.rfind(')');
    // The process name sits in parentheses and may itself hold ')' or spaces, so the state letter
    // is read two bytes after the last ')': for "42 (sleep) Z ..." it is 'Z'.
    if (name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] == 'Z') return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

TEST(RunProgram, NothingItStartedOutlivesTheRun) {
  // Each leaves a child that closed its outputs and prints that child's pid.
  struct Case {
    const char* name;
    const char* script;
    bool timed_out;
  } cases[] = {
      {"closes its outputs and waits", "sleep 60 </dev/null >&- 2>&- & echo $!; exec >&- 2>&-; exec sleep 60", true},
      {"ends at once", "sleep 60 </dev/null >&- 2>&- & echo $!", false},
  };
  for (const auto& c : cases) {
    ProgramRun run;
    run.args = {"-c", c.script};
    run.time_limit = 2s;
    const auto r = run_program("/bin/sh", run);
    EXPECT_EQ(r.timed_out, c.timed_out) << c.name;
    EXPECT_EQ(r.signal, c.timed_out ? SIGKILL : 0) << c.name;
    const pid_t child = std::stoi(r.out);
    EXPECT_TRUE(gone_within(child, 30s)) << c.name;
    // A limit of 0s checks only once; a survivor is killed so that it does not linger for its 60s
    // sleep.
    if (!gone_within(child, 0s)) ::kill(child, SIGKILL);
  }
}

TEST(RunProgram, ProgramThatCannotStart) {
  for (const char* path : {"/nonexistent/jorvanteli", "/dev/null", "/tmp"}) {
    try {
      run_program(path, {});
      ADD_FAILURE() << path;
    } catch (const std::system_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind(std::string("start ") + path + ": ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace jorvanteli::platform
