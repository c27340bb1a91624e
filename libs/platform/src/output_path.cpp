#include "output_path.hpp"

#include <fcntl.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <deque>
#include <string_view>
#include <system_error>

namespace jorvanteli::platform::detail {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinks = 40;  // the kernel's own limit

[[noreturn]] void fail(int error) { throw std::system_error(error, std::generic_category()); }

std::optional<int> descriptor_number(std::string_view text) {
  int fd = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fd);
  if (error != std::errc() || end != text.data() + text.size() || fd < 0) return std::nullopt;
  if (text.size() > 1 && text[0] == '0') return std::nullopt;  // not a name the system knows
  return fd;
}

// The descriptor a path spells with the system's own names for them, read
// before any link: they hold where /dev/fd or /proc is missing. A relative
// path counts from the working folder; one that goes back ("..") spells
// none, as a link on its way may lead elsewhere.
std::optional<int> descriptor_by_name(const fs::path& path) {
  std::error_code ec;
  const fs::path full = path.is_absolute() ? path : fs::absolute(path, ec);
  if (ec || !full.has_root_directory()) return std::nullopt;
  std::string parts[4];
  std::size_t count = 0;
  for (const fs::path& part : full.relative_path()) {
    if (part == ".") continue;
    if (part.empty() || part == ".." || count == 4) return std::nullopt;
    parts[count++] = part.string();
  }
  if (count == 2 && parts[0] == "dev") {
    if (parts[1] == "stdin") return 0;
    if (parts[1] == "stdout") return 1;
    if (parts[1] == "stderr") return 2;
  }
  if (count == 3 && parts[0] == "dev" && parts[1] == "fd") return descriptor_number(parts[2]);
  if (count == 4 && parts[0] == "proc" && parts[1] == "self" && parts[2] == "fd") return descriptor_number(parts[3]);
  return std::nullopt;
}

Fd open_folder(int at, const char* name) {
  Fd fd(::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) fail(errno);
  return fd;
}

// One part of a path, as it is (a link stays a link). A folder is asked for
// first: an automount point is mounted only for a lookup that wants a folder
// (or goes on through it), and the O_PATH open of an idle one gives its
// empty stand-in. What is not a folder is refused with ENOTDIR and opened
// again as it is.
Fd open_part(int folder, const char* name) {
  Fd folder_part(::openat(folder, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder_part.get() >= 0 || errno != ENOTDIR) return folder_part;
  return Fd(::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

struct stat stat_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail(errno);
  return st;
}

bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The parts of `text` put in front of those still to walk. A text that ends
// at a folder ("a/", "a/..") ends with "." so that it stays a folder.
void put_in_front(std::deque<std::string>& parts, std::string_view text) {
  std::deque<std::string> mine;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find('/', at), text.size());
    if (end > at) mine.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (!text.empty() && (text.back() == '/' || (!mine.empty() && mine.back() == ".."))) mine.emplace_back(".");
  parts.insert(parts.begin(), mine.begin(), mine.end());
}

std::string link_text(int link) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlinkat(link, "", buf, sizeof buf);
  if (n < 0) fail(errno);
  if (static_cast<std::size_t>(n) == sizeof buf) fail(ENAMETOOLONG);
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

bool shared_folder_forbids(const struct stat& folder, const struct stat& object) {
  const bool shared = (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
  const bool guarded = S_ISLNK(object.st_mode) || S_ISFIFO(object.st_mode) || S_ISREG(object.st_mode);
  return shared && guarded && object.st_uid != ::geteuid() && object.st_uid != folder.st_uid;
}

OutputPath walk_output_path(const fs::path& path) {
  OutputPath out;
  if (const auto fd = descriptor_by_name(path)) {
    out.named = fd;
    return out;
  }
  const std::string& text = path.native();
  if (text.empty()) fail(ENOENT);
  // This process's descriptor folder, held open so that it stays the same
  // inode: an entry N there is descriptor N, however the path reached it.
  const Fd descriptors(::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::optional<struct stat> descriptors_stat;
  if (descriptors.get() >= 0) descriptors_stat = stat_of(descriptors.get());

  out.folder = open_folder(AT_FDCWD, text[0] == '/' ? "/" : ".");
  out.folder_stat = stat_of(out.folder.get());
  std::deque<std::string> parts;
  put_in_front(parts, text);
  int links = 0;
  while (!parts.empty()) {
    const std::string part = std::move(parts.front());
    parts.pop_front();
    const bool last = parts.empty();
    if (part == ".") continue;
    if (part == "..") {  // of the folder reached, as the kernel does
      out.folder = open_folder(out.folder.get(), "..");
      out.folder_stat = stat_of(out.folder.get());
      continue;
    }
    if (last && descriptors_stat && same_inode(out.folder_stat, *descriptors_stat)) {
      if (const auto fd = descriptor_number(part)) {
        out = OutputPath{};
        out.named = fd;
        return out;
      }
    }
    Fd object = open_part(out.folder.get(), part.c_str());
    if (object.get() < 0) {
      if (last && errno == ENOENT) {
        out.name = part;
        return out;
      }
      fail(errno);
    }
    const struct stat st = stat_of(object.get());
    if (shared_folder_forbids(out.folder_stat, st)) fail(EACCES);
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) fail(ELOOP);
      const std::string target = link_text(object.get());
      if (target.empty()) fail(ENOENT);
      if (target[0] == '/') {
        if (last) {
          if (const auto fd = descriptor_by_name(target)) {
            out = OutputPath{};
            out.named = fd;
            return out;
          }
        }
        out.folder = open_folder(AT_FDCWD, "/");
        out.folder_stat = stat_of(out.folder.get());
      }
      put_in_front(parts, target);
      continue;
    }
    if (last) {
      out.name = part;
      out.target = st;
      out.object = std::move(object);
      return out;
    }
    if (!S_ISDIR(st.st_mode)) fail(ENOTDIR);
    out.folder = std::move(object);
    out.folder_stat = st;
  }
  // The path ends at a folder: that folder is the target.
  out.target = out.folder_stat;
  return out;
}

}  // namespace jorvanteli::platform::detail
