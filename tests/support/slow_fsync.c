// Preloaded into the program under test (LD_PRELOAD), as a slow disk: fsync
// first creates the file named by JV_SLOW_FSYNC_MARKER, so that a test knows
// the flush has begun, then waits a minute before it flushes.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

int fsync(int fd) {
  const char* marker = getenv("JV_SLOW_FSYNC_MARKER");
  if (marker != NULL) {
    const int made = open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (made >= 0) close(made);
  }
  sleep(60);
  int (*const flush)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  return flush != NULL ? flush(fd) : 0;
}
