#include "jorvanteli/platform/url_opener.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "jorvanteli/platform/system.hpp"

extern char** environ;

namespace jorvanteli::platform {

namespace {

// How long the opener may take to report a failure; one still running after
// that has handed the link to a browser.
constexpr auto kGrace = std::chrono::seconds(1);

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != prefix[i]) return false;
  }
  return true;
}

struct Exit {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<int> status;  // waitpid status
};

}  // namespace

bool is_openable_url(std::string_view url) {
  std::size_t rest;
  if (starts_with_nocase(url, "https://"))
    rest = 8;
  else if (starts_with_nocase(url, "http://"))
    rest = 7;
  else
    return false;
  if (url.size() == rest) return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

bool open_url(std::string_view url) {
  if (!is_openable_url(url)) return false;
  std::string arg(url);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Nothing the opener or the browser prints may reach our output.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The opener, and the browser it may start, get the signals that this
  // process ignores for itself back at their defaults.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int sig : kFailedWriteSignals) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  char* argv[] = {const_cast<char*>("xdg-open"), arg.data(), nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, "xdg-open", &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return false;

  // Reaped by a detached thread, so that an opener that keeps running (a
  // browser started in the foreground) never becomes a zombie or blocks us.
  auto exit = std::make_shared<Exit>();
  try {
    std::thread([pid, exit] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      std::lock_guard lock(exit->mutex);
      exit->status = status;
      exit->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return true;  // started; it will be reaped when we exit
  }
  std::unique_lock lock(exit->mutex);
  if (!exit->done.wait_for(lock, kGrace, [&] { return exit->status.has_value(); })) return true;
  return WIFEXITED(*exit->status) && WEXITSTATUS(*exit->status) == 0;
}

}  // namespace jorvanteli::platform
