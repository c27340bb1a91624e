/*
 * Installs a downloaded release over the running executable. It stages a file beside the
 * executable, checks the download's size and SHA-256 against the manifest, writes the new program
 * and tries it with --version, and only then swaps it in with two renames, keeping the previous
 * program as "<exe>.old". StagedBinary owns the staged file's descriptor and removes the file on
 * destruction unless it is kept, with platform::RemoveOnInterrupt covering stop signals.
 * swap_into_place decides which files survive a failed rename. Leftovers are cleared by
 * remove_old_exe and remove_stale_staged, which skip files of running processes and the running
 * program.
 */
#include "update/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <charconv>

#include "jorvanteli/platform/process.hpp"
#include "jorvanteli/platform/system.hpp"
#include "jorvanteli/platform/unicode.hpp"
#include "update/digest.hpp"
#include "update/failure.hpp"
#include "jorvanteli/json/utf8.hpp"
#include "update/version.hpp"

namespace jorvanteli::cli::update {
namespace fs = std::filesystem;
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

bool is_permission_denied(const std::error_code& e) {
  // Both EACCES and EPERM count as lacking permission.
  return e == std::errc::permission_denied || e == std::errc::operation_not_permitted;
}

[[noreturn]] void fail_not_writable(const fs::path& exe, const std::error_code& e) {
  fs::path dir = exe.parent_path();
  // An executable given as a bare name has an empty parent, which the message shows as ".".
  fail(kNotWritable,
       fmt::format("cannot update {}: {} is not writable ({}). Run the update as a user who may "
                   "write there (for example with sudo), or reinstall from {}",
                   exe.string(), dir.empty() ? "." : dir.string(), error_text(e), kInstallPage));
}

// Manifests may write the digest in upper case: "ABC1" equals "abc1", and strings of different
// lengths are never equal.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

fs::path old_exe_path(const fs::path& exe) {
  fs::path old = exe;
  // For example, "/opt/jorvanteli" becomes "/opt/jorvanteli.old".
  old += ".old";
  return old;
}

void remove_old_exe() {
  fs::path exe;
  try {
    exe = platform::current_exe();
  } catch (const std::system_error&) {
    return;
  }
  std::error_code ec;
  fs::path old = old_exe_path(exe);
  // symlink_status makes a link at the ".old" name count as present, so the link itself is
  // removed, not its target. An absent file or a status error returns quietly.
  if (fs::symlink_status(old, ec).type() == fs::file_type::not_found || ec) return;
  fs::remove(old, ec);
}

fs::path current_exe_path() {
  fs::path exe;
  try {
    exe = platform::current_exe();
  } catch (const std::system_error& e) {
    fail_io("locate the running jorvanteli", e.code());
  }
  std::error_code ec;
  // Resolving links makes the later renames replace the real file, not a link that points to it.
  fs::path canonical = fs::canonical(exe, ec);
  if (ec) fail_io(exe.string(), ec);
  return canonical;
}

StagedBinary::StagedBinary(StagedBinary&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), on_interrupt_(std::move(other.on_interrupt_)), keep_(other.keep_) {
  other.fd_ = -1;
  // With fd -1 and keep set, the moved-from object's destructor neither closes a descriptor nor
  // removes a file.
  other.keep_ = true;  // the moved-from shell owns no file
}

StagedBinary::~StagedBinary() {
  keep_on_interrupt();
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

// Process id 42 gives "jorvanteli-update-42".
std::string staged_file_name(std::uint32_t pid) { return fmt::format("jorvanteli-update-{}", pid); }

void remove_stale_staged(const fs::path& exe) {
  constexpr std::string_view kPrefix = "jorvanteli-update-";
  const fs::path dir = exe.parent_path().empty() ? fs::path(".") : exe.parent_path();
  std::error_code ec;
  // Any error while listing ends the loop quietly; clearing leftovers never fails the update.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kPrefix)) continue;
    const std::string_view digits = std::string_view(name).substr(kPrefix.size());
    std::uint32_t pid = 0;
    const auto [last, parsed] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    // The name must be exactly what staged_file_name gives for the parsed id.
    // "jorvanteli-update-042", "jorvanteli-update-42x", an empty suffix and an id that overflows
    // 32 bits are all skipped.
    if (parsed != std::errc() || last != digits.data() + digits.size() || staged_file_name(pid) != name) continue;
    // A process that still runs may be updating right now.
    if (pid == platform::process_id() || platform::process_exists(pid)) continue;
    std::error_code type_error;
    // is_regular_file follows links, so a link to a regular file is caught only by the is_symlink
    // test.
    if (!it->is_regular_file(type_error) || it->is_symlink(type_error)) continue;
    std::error_code ignored;
    if (fs::equivalent(it->path(), exe, ignored)) continue;  // never the program that runs
    fs::remove(it->path(), ignored);
  }
}

StagedBinary stage_download(const fs::path& exe) {
  fs::path dir = exe.parent_path();
  // The staged file lives beside the executable, so the later rename over it stays within one
  // folder.
  fs::path path = (dir.empty() ? fs::path(".") : dir) / staged_file_name(platform::process_id());
  // Armed before the file exists: a stop right after the create would
  // otherwise leave it. A file there already is a dead namesake's leftover.
  auto on_interrupt = std::make_unique<platform::RemoveOnInterrupt>(path);
  // O_EXCL makes any existing file at this name, including a leftover, fail the create instead of
  // being reused; mode 0700 keeps it private until its final permissions are set.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
  if (fd < 0) {
    std::error_code e = last_error();
    // The handler is disarmed so a stop cannot remove a file that this call did not create.
    on_interrupt->disarm();
    // Permission errors and a read-only filesystem become not_writable with advice; anything else
    // is a plain I/O failure.
    if (is_permission_denied(e) || e == std::errc::read_only_file_system) fail_not_writable(exe, e);
    fail_io(fmt::format("create {}", path.string()), e);
  }
  return StagedBinary(fd, path, std::move(on_interrupt));
}

void verify_artifact(std::string_view bytes, const Artifact& artifact) {
  // The size is checked before hashing: a manifest size of 1000 with 999 bytes downloaded fails at
  // once.
  if (bytes.size() != artifact.size)
    fail(kChecksumMismatch, fmt::format("{} is {} bytes, the manifest says {}; nothing was replaced",
                                        artifact.file, bytes.size(), artifact.size));
  std::string digest = sha256_hex(bytes);
  // Only the manifest's digest is trimmed; sha256_hex already gives exactly 64 lowercase
  // characters.
  if (!equal_ignoring_ascii_case(digest, platform::trim_white_space(artifact.sha256)))
    fail(kChecksumMismatch,
         fmt::format("{} has SHA-256 {}, the manifest says {}; nothing was replaced", artifact.file,
                     digest, artifact.sha256));
}

void swap_into_place(const fs::path& exe, StagedBinary& staged, RenameFn rename) {
  // Interrupted between the renames, the staged file may be the only program left.
  staged.keep_on_interrupt();
  fs::path old = old_exe_path(exe);
  std::error_code ec;
  // A leftover ".old" is cleared first; an error here is ignored and shows up in the rename if it
  // matters.
  fs::remove(old, ec);
  auto rename_failed = [&](const std::error_code& e) {
    if (is_permission_denied(e)) fail_not_writable(exe, e);
    fail_io(fmt::format("replace {}", exe.string()), e);
  };
  // If this first rename fails, nothing has moved yet, and the staged file is removed when its
  // owner is destroyed.
  rename(exe, old, ec);
  if (ec) rename_failed(ec);
  rename(staged.path(), exe, ec);
  if (!ec) {
    staged.keep();
    return;
  }
  std::error_code back;
  // The new program could not take the name, so the previous one is moved back.
  rename(old, exe, back);
  if (back) {
    // Neither name holds a program now: keep both files and say where they are.
    staged.keep();
    fail_io(fmt::format("replace {} (the new jorvanteli is kept at {}, the previous one at {})",
                        exe.string(), staged.path().string(), old.string()),
            ec);
  }
  // The previous program is back in place; the staged file is not kept, so its destructor removes
  // it.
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
      // Partial writes advance the view and EINTR retries; any other error closes the descriptor
      // and throws.
      ssize_t n = ::write(staged.fd(), rest.data(), rest.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        write_failed(last_error());
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    struct stat st {};
    // The permission bits of the current executable are copied, or 0755 when it cannot be read.
    // The owner's read and run bits are always added, so 0644 becomes 0744.
    mode_t mode = ::stat(exe.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0755;
    if (::fchmod(staged.fd(), mode | S_IRUSR | S_IXUSR) != 0) write_failed(last_error());
    if (::fsync(staged.fd()) != 0) write_failed(last_error());
    // The descriptor is closed before the trial run, since a program still open for writing may
    // refuse to run (ETXTBSY on Linux).
    staged.close();
  }

  // The new program answers --version with the release check off; past the
  // time limit, or when a stop signal ends the update, it is killed with its
  // process group (not what it moved to a session or group of its own).
  platform::ProgramResult trial;
  try {
    trial = platform::run_program(
        staged.path(), {.args = {"--version"},
                        .env = {{"JORVANTELI_NO_UPDATE_CHECK", "1"}},
                        .time_limit = trial_limit});
  } catch (const std::system_error& e) {
    fail(kUpdateFailed,
         fmt::format("the downloaded jorvanteli does not run here: {}", error_text(e.code())));
  }
  std::string expected = fmt::format("jorvanteli {}", version);
  // The limit is shown in seconds with fractions: 2500 ms prints as 2.5.
  if (trial.timed_out)
    fail(kUpdateFailed,
         fmt::format("the downloaded jorvanteli did not answer --version within {} seconds; "
                     "nothing was replaced",
                     trial_limit.count() / 1000.0));
  // The output is decoded lossily and trimmed, so "jorvanteli 1.4.0\n" matches the expected
  // "jorvanteli 1.4.0"; a nonzero exit fails even when the text matches.
  std::string said(platform::trim_white_space(json::utf8_lossy(trial.out)));
  if (trial.exit_code != 0 || said != expected)
    fail(kUpdateFailed, fmt::format("the downloaded binary says {}, expected \"{}\"; nothing was replaced",
                                    platform::quoted(said), expected));

  // swap_into_place takes the rename as a parameter; here it is std::filesystem::rename.
  swap_into_place(exe, staged, [](const fs::path& from, const fs::path& to, std::error_code& ec) {
    fs::rename(from, to, ec);
  });
}

}  // namespace jorvanteli::cli::update
