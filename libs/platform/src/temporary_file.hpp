#pragma once
// The temporary file that a file is written to before it takes its name.
#include <optional>
#include <string>
#include <string_view>

#include "jorvanteli/platform/interrupt_cleanup.hpp"
#include "owned_fd.hpp"

namespace jorvanteli::platform::detail {

// A file `.{name}.{pid}.{random}.tmp` (temporary_name) in a folder, made new
// with the mode a plain create gives (0666 less the umask). A stop signal
// removes it from before it exists until it is removed, renamed or this
// object ends; the file itself is left to the caller.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Makes the file beside `name` in `folder` (O_PATH will do; it must stay
  // open while this lives). Answers 0, or the failure's errno (EEXIST when
  // every name tried was taken).
  int make(int folder, std::string_view name);
  int fd() const { return fd_.get(); }
  Fd& descriptor() { return fd_; }
  const std::string& name() const { return name_; }
  // Closes the file, if open, and removes it.
  void remove() noexcept;

 private:
  int folder_ = -1;
  std::string name_;
  Fd fd_;
  std::optional<RemoveOnInterrupt> on_stop_;
};

}  // namespace jorvanteli::platform::detail
