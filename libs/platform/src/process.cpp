#include "jorvanteli/platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "jorvanteli/platform/stop_signals.hpp"
#include "jorvanteli/platform/system.hpp"
#include "owned_fd.hpp"

extern char** environ;

namespace jorvanteli::platform {

namespace {

constexpr std::size_t kMaxKept = 16u << 20;

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// How often the end of a program is looked for where the system cannot
// signal it (no pidfd).
constexpr int kLookAgainMs = 20;

// A descriptor that becomes readable when the process ends; -1 when the
// system has none.
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// Whether the child has ended; it is left unreaped (WNOWAIT).
bool has_ended(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno != EINTR) return true;  // not ours to wait for: nothing to wait for either
  }
  return info.si_pid == pid;
}

// Kills the child's process group, and the child itself should it have left
// that group. Called while the child is unreaped: its ids cannot have been
// given to another process.
void end_group(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

// The programs running now, for the stop handler (four at a time; more run
// unguarded). A slot is taken before the spawn, marked as starting, and gets
// the pid right after it; the pid is withdrawn before the program is reaped,
// so that the handler never signals an id that may have gone to another
// process.
constexpr pid_t kStarting = -1;
std::atomic<pid_t> g_running[4];
static_assert(std::atomic<pid_t>::is_always_lock_free);

// A stop clean-up: this process is ending, and what it runs goes with it. A
// program being started has its id within moments: it is waited for (the
// starting thread holds the stop signals off, so it is never this one).
void end_running() noexcept {
  for (auto& slot : g_running) {
    pid_t pid = slot.load();
    for (int waited = 0; pid == kStarting && waited < 2000; ++waited) {
      const timespec millisecond{0, 1'000'000};
      ::nanosleep(&millisecond, nullptr);
      pid = slot.load();
    }
    if (pid > 0 && slot.compare_exchange_strong(pid, 0)) end_group(pid);
  }
}

class Running {
 public:
  // Takes a slot before the program is started; the stop signals wait on
  // this thread until `started` or `not_started`.
  Running() {
    static const bool registered = (add_stop_cleanup(end_running), true);
    (void)registered;
    sigset_t stops;
    sigemptyset(&stops);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stops, sig);
    ::pthread_sigmask(SIG_BLOCK, &stops, &mask_);
    for (auto& slot : g_running) {
      pid_t free = 0;
      if (slot.compare_exchange_strong(free, kStarting)) {
        slot_ = &slot;
        break;
      }
    }
  }
  ~Running() { withdraw(); }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  void started(pid_t pid) noexcept {
    pid_ = pid;
    if (slot_ != nullptr) slot_->store(pid);
    unblock();
  }
  void not_started() noexcept {
    if (slot_ != nullptr) slot_->store(0);
    slot_ = nullptr;
    unblock();
  }

  // Before the program is reaped. Should the handler have taken it, the
  // process is ending and the handler may still be signalling that id: it
  // must not be freed, so this waits for the end.
  void withdraw() noexcept {
    if (slot_ == nullptr) return;
    pid_t published = pid_;
    if (!slot_->compare_exchange_strong(published, 0))
      for (;;) ::pause();
    slot_ = nullptr;
  }

 private:
  void unblock() noexcept {
    if (!blocked_) return;
    blocked_ = false;
    ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }

  pid_t pid_ = 0;
  std::atomic<pid_t>* slot_ = nullptr;
  sigset_t mask_{};
  bool blocked_ = true;
};

int reap(pid_t pid, const std::string& path) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "wait for " + path);
  }
  return status;
}

std::vector<std::string> child_environment(const ProgramRun& run) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [k, v] : run.env) replaced = replaced || k == name;
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [k, v] : run.env) env.push_back(k + "=" + v);
  return env;
}

}  // namespace

ProgramResult run_program(const std::filesystem::path& program, const ProgramRun& run) {
  Pipe out, err;
  std::vector<std::string> env = child_environment(run);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = program.string();
  std::vector<std::string> args_copy = run.args;
  std::vector<char*> argv{path.data()};
  for (auto& a : args_copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  // Its own process group, so that a time-out or a stop signal also ends what
  // it started there.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, defaults;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  // What this process ignores or handles for itself, the program starts with
  // at its default, as from a shell.
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, s);
  for (int s : kFailedWriteSignals) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attr, &defaults);

  pid_t pid = -1;
  Running running;
  int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), envp.data());
  if (rc == 0) {
    running.started(pid);
  } else {
    running.not_started();
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "start " + path);
  out.close_write();
  err.close_write();

  ProgramResult result;
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> deadline;
  if (run.time_limit) deadline = Clock::now() + *run.time_limit;
  // The run lasts until the program has ended and its outputs are closed, or
  // until the limit: a program that closes its outputs and goes on is still
  // running. The leader is watched without being reaped, so its pid and its
  // group id stay taken until its group has been killed below.
  const detail::Fd leader(open_pidfd(pid));
  bool ended = false;
  char buf[16384];
  for (;;) {
    ended = ended || has_ended(pid);
    if (ended && out.read < 0 && err.read < 0) break;
    int timeout = -1;
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) {
        // When the program itself has ended, only something it started holds
        // the pipes: that is ended too, but the run did not time out.
        result.timed_out = !has_ended(pid);
        break;
      }
      timeout = int(std::min<long long>(left, 1 << 30));
    }
    // Without a descriptor to watch, its end is looked for now and then.
    if (!ended && leader.get() < 0) timeout = timeout < 0 ? kLookAgainMs : std::min(timeout, kLookAgainMs);
    pollfd fds[3] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}, {ended ? -1 : leader.get(), POLLIN, 0}};
    if (::poll(fds, 3, timeout) < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      end_group(pid);
      running.withdraw();
      reap(pid, path);
      throw std::system_error(error, std::generic_category(), "wait for " + path);
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      Pipe& p = i == 0 ? out : err;
      std::string& sink = i == 0 ? result.out : result.err;
      auto n = ::read(p.read, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        p.close_read();
        continue;
      }
      sink.append(buf, std::min(std::size_t(n), kMaxKept - std::min(kMaxKept, sink.size())));
    }
  }
  out.close_read();
  err.close_read();

  // Nothing the program started in its group outlives the run; what it moved
  // out of the group (setsid, job control) is out of reach.
  end_group(pid);
  running.withdraw();
  const int status = reap(pid, path);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace jorvanteli::platform
