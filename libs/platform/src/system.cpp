#include "jorvanteli/platform/system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <vector>

namespace jorvanteli::platform {
namespace {

// Descriptors above 2 that were open at start-up, ascending. Written before
// any thread starts, only read after.
std::vector<int>& inherited_descriptors() {
  static std::vector<int> fds;
  return fds;
}

}  // namespace

std::optional<std::string> host_name() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return std::nullopt;
  return std::string(buf);
}

std::filesystem::path current_exe() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::system_error(ec, "locate the running executable");
  return path;
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

bool process_exists(std::uint32_t pid) {
  if (pid == 0 || pid > std::uint32_t(std::numeric_limits<pid_t>::max())) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

std::uint64_t now_unix_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec < 0) return 0;
  return std::uint64_t(ts.tv_sec) * 1000 + std::uint64_t(ts.tv_nsec) / 1000000;
}

void hold_standard_descriptors() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: this one, as the lower ones are open.
    const int held = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
  note_inherited_descriptors();
}

void note_inherited_descriptors() noexcept {
  std::vector<int>& fds = inherited_descriptors();
  fds.clear();
  // Read with the system call itself: a few calls, no allocation for the
  // usual three descriptors.
  const int dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  try {
    alignas(dirent64) char buf[4096];
    ssize_t got = 0;
    while ((got = ::getdents64(dir, buf, sizeof buf)) > 0) {
      for (ssize_t at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buf + at);
        at += entry->d_reclen;
        const char* name = entry->d_name;
        int fd = -1;
        const auto [end, error] = std::from_chars(name, name + std::strlen(name), fd);
        if (error == std::errc() && *end == '\0' && fd > 2 && fd != dir) fds.push_back(fd);
      }
    }
  } catch (const std::bad_alloc&) {
    fds.clear();
  }
  ::close(dir);
  std::sort(fds.begin(), fds.end());
}

bool inherited_descriptor(int fd) noexcept {
  const std::vector<int>& fds = inherited_descriptors();
  return std::binary_search(fds.begin(), fds.end(), fd);
}

void keep_freed_memory() noexcept {
  // 32 MiB is the largest mapping threshold glibc takes; a fixed one also
  // stops it from moving with each freed mapping.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, -1);
}

void advise_huge_heap(std::size_t bytes) noexcept {
  // Blocks below the mapping threshold come from the heap's top; freed, they
  // stay there (the heap is not trimmed) for the allocations that follow,
  // with the advice on their pages.
  constexpr std::size_t kBlock = 16u << 20;
  constexpr std::uintptr_t kHuge = 2u << 20;
  constexpr std::size_t kMaxBlocks = 32;
  void* blocks[kMaxBlocks] = {};
  std::size_t count = 0;
  for (std::size_t done = 0; done < bytes && count < kMaxBlocks; done += kBlock) {
    void* block = std::malloc(kBlock);
    if (!block) break;
    blocks[count++] = block;
    const auto start = (reinterpret_cast<std::uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + kBlock) & ~(kHuge - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  }
  while (count > 0) std::free(blocks[--count]);
}

}  // namespace jorvanteli::platform
