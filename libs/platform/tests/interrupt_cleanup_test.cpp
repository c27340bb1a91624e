#include "jorvanteli/platform/interrupt_cleanup.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "jorvanteli/platform/stop_signals.hpp"
#include "support/temp_dir.hpp"

namespace jorvanteli::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Files armed by path and by folder and name, some of them disarmed again,
// then a stop signal: each armed file is removed, and only those.
TEST(RemoveOnInterrupt, AStopRemovesEveryArmedFileAndNoOther) {
  TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) {
    names.push_back("file-" + std::to_string(i));
    std::ofstream(dir.path / names.back()) << "x";
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    install_stop_handler("", "");
    const int folder = ::open(dir.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::vector<std::unique_ptr<RemoveOnInterrupt>> armed;
    armed.push_back(std::make_unique<RemoveOnInterrupt>(dir.path / names[0]));
    for (int i = 1; i < 8; ++i) armed.push_back(std::make_unique<RemoveOnInterrupt>(folder, names[i]));
    armed[2]->disarm();  // its slot is free again: file-8 takes it, and file-9 finds none
    for (int i = 8; i < 10; ++i) armed.push_back(std::make_unique<RemoveOnInterrupt>(folder, names[i]));
    armed[4].reset();
    ::raise(SIGTERM);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"file-2", "file-4", "file-9"}));
}

}  // namespace
}  // namespace jorvanteli::platform
