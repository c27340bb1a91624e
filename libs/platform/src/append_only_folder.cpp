#include "append_only_folder.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include "owned_fd.hpp"

namespace jorvanteli::platform::detail {

bool append_only_folder(int folder) {
  // An O_PATH descriptor refuses ioctl: the folder opened again, for reading.
  const Fd open(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (open.get() < 0) return false;
  int flags = 0;
  return ::ioctl(open.get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
}

}  // namespace jorvanteli::platform::detail
