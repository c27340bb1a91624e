/*
 * Drives run_update_command end to end against the shared test service, with a shell script in a
 * temporary folder as the executable being replaced. SetUp resets the service, points
 * JORVANTELI_UPDATE_URL at it and turns the background check off. release publishes version 0.1.8
 * with one build whose script the service serves. update runs the command on a fresh io_context
 * and reduces the outcome to "updated" or "code: message".
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "support/fake_service.hpp"
#include "support/temp_dir.hpp"
#include "update/command.hpp"

namespace jorvanteli::cli::update {
namespace {
namespace fs = std::filesystem;

// The whole update against the release server of the fake service, on an
// executable of the test's own.
class UpdateCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The service is shared between tests, so each test starts by resetting it.
    fake_.reset();
    setenv("JORVANTELI_UPDATE_URL", (fake_.http_url() + "/cli/latest.json").c_str(), 1);
    setenv("JORVANTELI_NO_UPDATE_CHECK", "1", 1);
    std::ofstream(exe_) << kOld;
    fs::permissions(exe_, fs::perms(0755));
  }
  void TearDown() override {
    unsetenv("JORVANTELI_UPDATE_URL");
    unsetenv("JORVANTELI_NO_UPDATE_CHECK");
  }

  void release(const std::string& script) {
    std::string quoted;
    // Only newlines are escaped before the script goes into the JSON string, so scripts given to
    // release must not contain quotes or backslashes.
    for (char c : script) quoted += c == '\n' ? std::string("\\n") : std::string(1, c);
    fake_.merge_state(R"({"release": {"version": "0.1.8", "builds": [{"file": "j.tar.gz", "script": ")" +
                      quoted + R"("}]}})");
  }

  std::string update(std::chrono::milliseconds trial_limit) {
    boost::asio::io_context io;
    auto f = boost::asio::co_spawn(io, run_update_command(false, {exe_, trial_limit}),
                                   boost::asio::use_future);
    io.run();
    try {
      f.get();
      return "updated";
    } catch (const AppError& e) {
      return std::string(error_code(e)) + ": " + e.what();
    }
  }

  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }

  static constexpr const char* kOld = "#!/bin/sh\necho jorvanteli 0.1.7\n";
  test::FakeService& fake_ = test::shared_fake_service();
  jorvanteli::test::TempDir tmp_;
  fs::path dir_ = tmp_.path;
  fs::path exe_ = dir_ / "jorvanteli";
};

TEST_F(UpdateCommand, ATrialThatHangsIsKilledAndNothingIsReplaced) {
  release("#!/bin/sh\nexec sleep 60\n");
  EXPECT_EQ(update(std::chrono::milliseconds(200)),
            "update_failed: the downloaded jorvanteli did not answer --version within 0.2 "
            "seconds; nothing was replaced");
  EXPECT_EQ(files(), std::set<std::string>{"jorvanteli"});
  std::ifstream in(exe_);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kOld);
}

// Processes whose command line is exactly `argv` and that have not ended.
std::set<std::string> running(const std::string& argv) {
  // Each /proc/<pid>/cmdline holds the arguments, each ended by a NUL. The state letter follows
  // the last ')' in stat, because the command name inside the parentheses may itself contain one.
  // Zombies count as ended. Entries of /proc that are not processes give empty text and match
  // nothing.
  std::set<std::string> pids;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream cmdline(e.path() / "cmdline");
    std::string text(std::istreambuf_iterator<char>(cmdline), {});
    std::ifstream stat(e.path() / "stat");
    std::string state;
    std::getline(stat, state);
    const auto name_end = state.rfind(')');
    const bool zombie = name_end != std::string::npos && state.substr(name_end + 1, 3) == " Z ";
    if (text == argv && !zombie) pids.insert(e.path().filename().string());
  }
  return pids;
}

TEST_F(UpdateCommand, ATrialThatClosesItsOutputsIsKilledWithWhatItStarted) {
  // The trial and its child sleep with a length no other test's process has.
  const std::string sleep = "sleep " + std::to_string(100000 + getpid());
  // The script starts a background sleep with its outputs closed, closes its own stdout and
  // stderr, then becomes a second sleep. The trial sees its pipes close while both processes keep
  // running, so only the time limit ends it.
  release("#!/bin/sh\n" + sleep + " </dev/null >&- 2>&- &\nexec >&- 2>&-\nexec " + sleep + "\n");
  EXPECT_EQ(update(std::chrono::seconds(2)),
            "update_failed: the downloaded jorvanteli did not answer --version within 2 "
            "seconds; nothing was replaced");
  EXPECT_EQ(files(), std::set<std::string>{"jorvanteli"});
  std::string argv = sleep;
  // Index 5 is the space after "sleep". With it turned into a NUL and a NUL appended, argv matches
  // the cmdline text, for example "sleep\0104242\0".
  argv[5] = '\0';
  argv += '\0';
  // SIGKILL was sent before update returned; give a loaded machine time to carry it out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!running(argv).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(running(argv), std::set<std::string>{});
}

TEST_F(UpdateCommand, InstallsOverTheGivenExecutable) {
  release("#!/bin/sh\necho jorvanteli 0.1.8\n");
  EXPECT_EQ(update(std::chrono::seconds(30)), "updated");
  // The replaced script is kept beside the new one as jorvanteli.old, and the build was downloaded
  // exactly once.
  EXPECT_EQ(files(), (std::set<std::string>{"jorvanteli", "jorvanteli.old"}));
  EXPECT_EQ(fake_.requests("GET", "/cli/j.tar.gz").size(), 1u);
}

}  // namespace
}  // namespace jorvanteli::cli::update
