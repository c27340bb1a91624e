#pragma once
// Putting a new executable in place of the running one: staging it beside the
// executable, checking the download, a trial run, and the swap with roll-back.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "jorvanteli/platform/interrupt_cleanup.hpp"
#include "update/manifest.hpp"

namespace jorvanteli::cli::update {

// How long the trial run of a new executable may take before it is killed.
inline constexpr std::chrono::milliseconds kTrialLimit{30'000};

// The same path with ".old" appended to its file name.
std::filesystem::path old_exe_path(const std::filesystem::path& exe);

// Start-up clean-up: deletes the ".old" file an earlier update left beside the
// running executable. Never fails and prints nothing.
void remove_old_exe();

// The canonical path of the running executable; io_error when unknown.
std::filesystem::path current_exe_path();

// The new executable while the update runs. Unless kept, the file is deleted
// when this is destroyed, so a failed update leaves nothing behind; an
// interrupt (Ctrl-C) removes it too, until the swap begins.
class StagedBinary {
 public:
  // `on_interrupt`: armed for `path` since before the file was made.
  StagedBinary(int fd, std::filesystem::path path, std::unique_ptr<platform::RemoveOnInterrupt> on_interrupt)
      : fd_(fd), path_(std::move(path)), on_interrupt_(std::move(on_interrupt)) {}
  StagedBinary(StagedBinary&& other) noexcept;
  StagedBinary& operator=(StagedBinary&&) = delete;
  ~StagedBinary();

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_; }
  void close();
  void keep() { keep_ = true; }
  // From here on an interrupt leaves the file: the swap may need it.
  void keep_on_interrupt() noexcept {
    if (on_interrupt_) on_interrupt_->disarm();
  }

 private:
  int fd_;
  std::filesystem::path path_;
  std::unique_ptr<platform::RemoveOnInterrupt> on_interrupt_;
  bool keep_ = false;
};

// "jorvanteli-update-<pid>"
std::string staged_file_name(std::uint32_t pid);

// Removes the staged files of earlier updates whose process is gone (an
// update that was killed) from the executable's folder. Never fails.
void remove_stale_staged(const std::filesystem::path& exe);

// Creates "jorvanteli-update-<pid>" exclusively beside the executable;
// not_writable when the folder refuses it, io_error otherwise.
StagedBinary stage_download(const std::filesystem::path& exe);

// Size first, then SHA-256; checksum_mismatch on a difference.
void verify_artifact(std::string_view bytes, const Artifact& artifact);

// Writes the program into the staged file, runs it once with "--version"
// (it must print "jorvanteli <version>" and exit 0 within `trial_limit`), then
// renames the executable to ".old" and the staged file into its place, rolling
// back when the second rename fails.
void install_binary(const std::filesystem::path& exe, StagedBinary& staged,
                    std::string_view program, std::string_view version,
                    std::chrono::milliseconds trial_limit = kTrialLimit);

// The swap itself, with the rename step as a parameter so that its failures can
// be tried: executable to ".old", staged file to the executable, and on a
// failure of the second rename the first one undone.
using RenameFn = void (*)(const std::filesystem::path&, const std::filesystem::path&,
                          std::error_code&);
void swap_into_place(const std::filesystem::path& exe, StagedBinary& staged, RenameFn rename);

}  // namespace jorvanteli::cli::update
