#include "jorvanteli/platform/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

namespace jorvanteli::platform {
namespace {

using namespace std::chrono_literals;

TEST(RunProgram, ArgumentsEnvironmentOutputsAndStatus) {
  ProgramRun run;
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
  EXPECT_EQ(run_program("/bin/sh", run).out, "/replaced\n");
}

TEST(RunProgram, TimeLimitKillsTheProgramAndWhatItStarted) {
  ProgramRun run;
  run.args = {"-c", "echo started; sleep 60 & sleep 60"};
  run.time_limit = 2s;
  auto r = run_program("/bin/sh", run);
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(r.exit_code);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_EQ(r.out, "started\n");

  // The program ends at once but leaves a child holding its output open.
  run.args = {"-c", "sleep 60 & exit 0"};
  r = run_program("/bin/sh", run);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0);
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
