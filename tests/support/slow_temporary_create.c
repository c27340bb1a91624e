// Preloaded into the program under test (LD_PRELOAD): right after openat has
// created a file whose name ends in ".tmp", it creates the file named by
// JV_SLOW_CREATE_MARKER, so that a test knows the temporary file exists, then
// waits a minute before it returns. glibc may bind openat or openat64.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*openat_fn)(int, const char*, int, ...);

static int slow_openat(const char* real_name, int folder, const char* path, int flags, mode_t mode) {
  const openat_fn real = (openat_fn)dlsym(RTLD_NEXT, real_name);
  if (real == NULL) return -1;
  const int fd = real(folder, path, flags, mode);
  const size_t length = strlen(path);
  if (fd >= 0 && (flags & O_CREAT) && length >= 4 && strcmp(path + length - 4, ".tmp") == 0) {
    const char* marker = getenv("JV_SLOW_CREATE_MARKER");
    if (marker != NULL) {
      const int made = open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (made >= 0) close(made);
    }
    sleep(60);
  }
  return fd;
}

static mode_t mode_of(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

int openat(int folder, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  return slow_openat("openat", folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  return slow_openat("openat64", folder, path, flags, mode);
}
