// Preloaded into the program under test (LD_PRELOAD): right after open or
// openat has created a file whose name ends in ".tmp", or whose last part
// begins with JV_SLOW_CREATE_PREFIX when that is set, it creates the file
// named by JV_SLOW_CREATE_MARKER, so that a test knows the file exists, then
// waits a minute before it returns. glibc may bind the 64-bit names.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*openat_fn)(int, const char*, int, ...);
typedef int (*open_fn)(const char*, int, ...);

static int held(const char* path) {
  const char* prefix = getenv("JV_SLOW_CREATE_PREFIX");
  if (prefix != NULL) {
    const char* slash = strrchr(path, '/');
    const char* last = slash != NULL ? slash + 1 : path;
    return strncmp(last, prefix, strlen(prefix)) == 0;
  }
  const size_t length = strlen(path);
  return length >= 4 && strcmp(path + length - 4, ".tmp") == 0;
}

static int hold_after(int fd, const char* path, int flags) {
  if (fd >= 0 && (flags & O_CREAT) && held(path)) {
    const char* marker = getenv("JV_SLOW_CREATE_MARKER");
    if (marker != NULL) {
      const open_fn real_open = (open_fn)dlsym(RTLD_NEXT, "open");
      const int made = real_open != NULL ? real_open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600) : -1;
      if (made >= 0) close(made);
    }
    sleep(60);
  }
  return fd;
}

static mode_t mode_of(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

static int slow_openat(const char* real_name, int folder, const char* path, int flags, mode_t mode) {
  const openat_fn real = (openat_fn)dlsym(RTLD_NEXT, real_name);
  if (real == NULL) return -1;
  return hold_after(real(folder, path, flags, mode), path, flags);
}

static int slow_open(const char* real_name, const char* path, int flags, mode_t mode) {
  const open_fn real = (open_fn)dlsym(RTLD_NEXT, real_name);
  if (real == NULL) return -1;
  return hold_after(real(path, flags, mode), path, flags);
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

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  return slow_open("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  return slow_open("open64", path, flags, mode);
}
