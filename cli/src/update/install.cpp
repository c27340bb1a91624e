#include "update/install.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <vector>

#include "update/digest.hpp"
#include "update/failure.hpp"
#include "update/text.hpp"
#include "update/version.hpp"

extern char** environ;

namespace jorvanteli::cli::update {
namespace fs = std::filesystem;
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

bool is_permission_denied(const std::error_code& e) {
  return e == std::errc::permission_denied || e == std::errc::operation_not_permitted;
}

[[noreturn]] void fail_not_writable(const fs::path& exe, const std::error_code& e) {
  fs::path dir = exe.parent_path();
  fail(kNotWritable,
       fmt::format("cannot update {}: {} is not writable ({}). Run the update as a user who may "
                   "write there (for example with sudo), or reinstall from {}",
                   exe.string(), dir.empty() ? "." : dir.string(), error_text(e), kInstallPage));
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

struct TrialRun {
  bool finished = false;  // false: killed at the time limit
  int status = 0;         // waitpid status when finished
  std::string output;     // standard output, at most kOutputLimit bytes
};

constexpr std::size_t kOutputLimit = 64 * 1024;

// Runs `program --version` with the release check off, no input and standard
// error discarded; kills its whole process group past `limit`.
TrialRun run_trial(const fs::path& program, std::chrono::milliseconds limit) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) fail(kUpdateFailed, fmt::format("the downloaded jorvanteli does not run here: {}", error_text(last_error())));

  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("JORVANTELI_NO_UPDATE_CHECK=")) env_text.emplace_back(*e);
  env_text.emplace_back("JORVANTELI_NO_UPDATE_CHECK=1");
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string path = program.string();
  std::string arg = "--version";
  char* argv[] = {path.data(), arg.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);  // its own group, so that the kill reaches its children
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    fail(kUpdateFailed, fmt::format("the downloaded jorvanteli does not run here: {}",
                                    error_text({rc, std::generic_category()})));
  }

  TrialRun run;
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  auto deadline = std::chrono::steady_clock::now() + limit;
  bool out_open = true;
  bool exited = false;
  int status = 0;
  char buffer[4096];
  while (out_open || !exited) {
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
    if (exited && !out_open) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {pidfd, POLLIN, 0}};
    nfds_t n = 0;
    pollfd* first = fds;
    if (!out_open) first = &fds[1];
    n = (out_open ? 1 : 0) + (!exited && pidfd >= 0 ? 1 : 0);
    // Without a process descriptor the exit is noticed on the next pass.
    int wait_ms = (!exited && pidfd < 0) ? 10 : static_cast<int>(std::min<long long>(left.count(), 1000));
    if (n == 0) {
      poll(nullptr, 0, wait_ms);
      continue;
    }
    if (poll(first, n, wait_ms) < 0 && errno != EINTR) break;
    if (out_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t got = read(out[0], buffer, sizeof buffer);
      if (got > 0) {
        std::size_t keep = std::min(static_cast<std::size_t>(got), kOutputLimit - run.output.size());
        run.output.append(buffer, keep);
      } else if (got == 0 || errno != EINTR) {
        out_open = false;
      }
    }
    // A child that exited while something it started still holds the pipe:
    // what has arrived is all that counts.
    if (exited && out_open) {
      fcntl(out[0], F_SETFL, O_NONBLOCK);
      ssize_t got;
      while ((got = read(out[0], buffer, sizeof buffer)) > 0)
        run.output.append(buffer, std::min(static_cast<std::size_t>(got), kOutputLimit - run.output.size()));
      out_open = false;
    }
  }
  kill(-pid, SIGKILL);  // the trial leaves nothing running
  if (!exited) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  run.finished = exited;
  run.status = status;
  if (pidfd >= 0) ::close(pidfd);
  ::close(out[0]);
  return run;
}

}  // namespace

fs::path old_exe_path(const fs::path& exe) {
  fs::path old = exe;
  old += ".old";
  return old;
}

void remove_old_exe() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return;
  fs::path old = old_exe_path(exe);
  if (fs::symlink_status(old, ec).type() == fs::file_type::not_found || ec) return;
  fs::remove(old, ec);
}

fs::path current_exe_path() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) fail_io("locate the running jorvanteli", ec);
  fs::path canonical = fs::canonical(exe, ec);
  if (ec) fail_io(exe.string(), ec);
  return canonical;
}

StagedBinary::StagedBinary(StagedBinary&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), keep_(other.keep_) {
  other.fd_ = -1;
  other.keep_ = true;  // the moved-from shell owns no file
}

StagedBinary::~StagedBinary() {
  close();
  if (!keep_) {
    std::error_code ec;
    fs::remove(path_, ec);
  }
}

void StagedBinary::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

StagedBinary stage_download(const fs::path& exe) {
  fs::path dir = exe.parent_path();
  fs::path path = (dir.empty() ? fs::path(".") : dir) / fmt::format("jorvanteli-update-{}", getpid());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
  if (fd < 0) {
    std::error_code e = last_error();
    if (is_permission_denied(e) || e == std::errc::read_only_file_system) fail_not_writable(exe, e);
    fail_io(fmt::format("create {}", path.string()), e);
  }
  return StagedBinary(fd, path);
}

void verify_artifact(std::string_view bytes, const Artifact& artifact) {
  if (bytes.size() != artifact.size)
    fail(kChecksumMismatch, fmt::format("{} is {} bytes, the manifest says {}; nothing was replaced",
                                        artifact.file, bytes.size(), artifact.size));
  std::string digest = sha256_hex(bytes);
  if (!equal_ignoring_ascii_case(digest, trim_space(artifact.sha256)))
    fail(kChecksumMismatch,
         fmt::format("{} has SHA-256 {}, the manifest says {}; nothing was replaced", artifact.file,
                     digest, artifact.sha256));
}

void swap_into_place(const fs::path& exe, StagedBinary& staged, RenameFn rename) {
  fs::path old = old_exe_path(exe);
  std::error_code ec;
  fs::remove(old, ec);
  auto rename_failed = [&](const std::error_code& e) {
    if (is_permission_denied(e)) fail_not_writable(exe, e);
    fail_io(fmt::format("replace {}", exe.string()), e);
  };
  rename(exe, old, ec);
  if (ec) rename_failed(ec);
  rename(staged.path(), exe, ec);
  if (!ec) {
    staged.keep();
    return;
  }
  std::error_code back;
  rename(old, exe, back);
  if (back) {
    // Neither name holds a program now: keep both files and say where they are.
    staged.keep();
    fail_io(fmt::format("replace {} (the new jorvanteli is kept at {}, the previous one at {})",
                        exe.string(), staged.path().string(), old.string()),
            ec);
  }
  rename_failed(ec);
}

void install_binary(const fs::path& exe, StagedBinary& staged, std::string_view program,
                    std::string_view version, std::chrono::milliseconds trial_limit) {
  // Write, flush to the disk and give it the executable's permissions (at
  // least the owner's run bit) before it is tried.
  {
    auto write_failed = [&](std::error_code e) {
      staged.close();
      fail_io(fmt::format("write {}", staged.path().string()), e);
    };
    std::string_view rest = program;
    while (!rest.empty()) {
      ssize_t n = ::write(staged.fd(), rest.data(), rest.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        write_failed(last_error());
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    struct stat st {};
    mode_t mode = ::stat(exe.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0755;
    if (::fchmod(staged.fd(), mode | S_IRUSR | S_IXUSR) != 0) write_failed(last_error());
    if (::fsync(staged.fd()) != 0) write_failed(last_error());
    staged.close();
  }

  TrialRun trial = run_trial(staged.path(), trial_limit);
  std::string expected = fmt::format("jorvanteli {}", version);
  if (!trial.finished)
    fail(kUpdateFailed,
         fmt::format("the downloaded jorvanteli did not answer --version within {} seconds; "
                     "nothing was replaced",
                     trial_limit.count() / 1000.0));
  std::string said(trim_space(utf8_lossy(trial.output)));
  bool exit_ok = WIFEXITED(trial.status) && WEXITSTATUS(trial.status) == 0;
  if (!exit_ok || said != expected)
    fail(kUpdateFailed, fmt::format("the downloaded binary says {}, expected \"{}\"; nothing was replaced",
                                    debug_quoted(said), expected));

  swap_into_place(exe, staged, [](const fs::path& from, const fs::path& to, std::error_code& ec) {
    fs::rename(from, to, ec);
  });
}

}  // namespace jorvanteli::cli::update
