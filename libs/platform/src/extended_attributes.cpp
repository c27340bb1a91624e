#include "extended_attributes.hpp"

#include <sys/xattr.h>

#include <cerrno>
#include <map>
#include <string>
#include <system_error>

namespace jorvanteli::platform::detail {
namespace {

using Attributes = std::map<std::string, std::string>;

constexpr int kAttempts = 8;  // the list or a value may grow between asking its size and reading it

// Reads what `read` gives (a list or a value) into `out`, sized by asking first.
template <typename Read>
int read_grown(std::string& out, Read read) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const ssize_t size = read(nullptr, 0);
    if (size < 0) return errno;
    out.resize(static_cast<std::size_t>(size));
    const ssize_t got = read(out.data(), out.size());
    if (got >= 0) {
      out.resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
  return ERANGE;
}

// Every attribute, by a list and a get of one file; 0 or the errno.
template <typename List, typename Get>
int read_attributes(Attributes& out, List list, Get get) {
  std::string names;
  if (const int error = read_grown(names, list)) return error;
  for (std::size_t at = 0; at < names.size();) {
    const std::string name = names.c_str() + at;
    at += name.size() + 1;
    std::string value;
    const int error = read_grown(value, [&](char* buf, std::size_t size) { return get(name.c_str(), buf, size); });
    if (error == ENODATA) continue;  // gone since the list was read
    if (error) return error;
    out.emplace(name, std::move(value));
  }
  return 0;
}

}  // namespace

bool same_extended_attributes(int walked, int open) {
  // fgetxattr refuses an O_PATH descriptor, lgetxattr its /proc link; the
  // link followed is the file itself.
  const std::string path = "/proc/self/fd/" + std::to_string(walked);
  Attributes old_ones, new_ones;
  const int old_error = read_attributes(
      old_ones, [&](char* buf, std::size_t size) { return ::listxattr(path.c_str(), buf, size); },
      [&](const char* name, char* buf, std::size_t size) { return ::getxattr(path.c_str(), name, buf, size); });
  const int new_error = read_attributes(
      new_ones, [&](char* buf, std::size_t size) { return ::flistxattr(open, buf, size); },
      [&](const char* name, char* buf, std::size_t size) { return ::fgetxattr(open, name, buf, size); });
  // The two files share a folder, so a filesystem without attributes says so for both.
  if (old_error || new_error) return old_error == ENOTSUP && new_error == ENOTSUP;
  return old_ones == new_ones;
}

}  // namespace jorvanteli::platform::detail
