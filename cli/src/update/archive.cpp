/*
 * Extracts one named file from an update archive held in memory, either a gzip-compressed tar or a
 * zip, and caps its size at a limit. libarchive is loaded at run time, and the functions this code
 * needs are resolved once into a LibArchive table. A failed load is remembered and reported again
 * on every later call. extract_binary picks the format from the file name, checks the gzip header
 * for .tar.gz, and walks entries until one matches: tar entries through tar_path_names, zip
 * entries by exact name. Every failure goes through archive_failure, which reports kUpdateFailed
 * prefixed with the archive's name.
 */
#include "update/archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <optional>

#include "jorvanteli/platform/shared_library.hpp"
#include "update/failure.hpp"

namespace jorvanteli::cli::update {
namespace {

[[noreturn]] void archive_failure(std::string_view file, std::string_view why) {
  fail(kUpdateFailed, fmt::format("{}: {}", file, why));
}

// libarchive is loaded on first use so that ordinary commands never pay for it.
struct LibArchive {
  // Each member has the exact type of the libarchive function it stands for, so calls through the
  // table are checked against libarchive's declarations.
  decltype(&archive_read_new) read_new;
  decltype(&archive_read_free) read_free;
  decltype(&archive_read_support_filter_gzip) support_filter_gzip;
  decltype(&archive_read_support_format_tar) support_format_tar;
  decltype(&archive_read_support_format_zip_seekable) support_format_zip_seekable;
  decltype(&archive_read_open_memory) open_memory;
  decltype(&archive_read_next_header) next_header;
  decltype(&archive_read_data) read_data;
  decltype(&archive_error_string) error_string;
  decltype(&archive_entry_pathname) entry_pathname;
  decltype(&archive_entry_size) entry_size;
  decltype(&archive_entry_size_is_set) entry_size_is_set;
};

const LibArchive& libarchive(std::string_view file) {
  static std::once_flag once;
  static std::optional<LibArchive> lib;
  static std::string error;
  // The load runs once even across threads. On failure lib stays empty and error keeps the reason,
  // so later calls fail the same way without retrying.
  std::call_once(once, [] {
    auto so = platform::SharedLibrary::open({"libarchive.so.13", "libarchive.so"}, &error);
    if (!so) return;
    bool ok = true;
    auto sym = [&](auto& fn, const char* name) {
      // The member's type is stripped of reference and pointer to get the function type. Every
      // symbol is looked up, and ok turns false if any lookup comes back null.
      fn = so->function<std::remove_pointer_t<std::remove_reference_t<decltype(fn)>>>(name);
      ok = ok && fn;
    };
    LibArchive l{};
    sym(l.read_new, "archive_read_new");
    sym(l.read_free, "archive_read_free");
    sym(l.support_filter_gzip, "archive_read_support_filter_gzip");
    sym(l.support_format_tar, "archive_read_support_format_tar");
    sym(l.support_format_zip_seekable, "archive_read_support_format_zip_seekable");
    sym(l.open_memory, "archive_read_open_memory");
    sym(l.next_header, "archive_read_next_header");
    sym(l.read_data, "archive_read_data");
    sym(l.error_string, "archive_error_string");
    sym(l.entry_pathname, "archive_entry_pathname");
    sym(l.entry_size, "archive_entry_size");
    sym(l.entry_size_is_set, "archive_entry_size_is_set");
    if (!ok) {
      error = "libarchive lacks a function this program needs";
      return;
    }
    so->keep();  // loaded for the rest of the process
    lib = l;
  });
  // An empty error means the library failed to open without giving a reason.
  if (!lib) archive_failure(file, error.empty() ? "cannot load libarchive" : error);
  return *lib;
}

enum class Format { TarGz, Zip };

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

bool tar_path_names(std::string_view path, std::string_view member) {
  // True only when the path, after skipping empty parts and any "." that is not leading, is
  // exactly one component equal to member. For example, with member jv, "jv", "jv/" and "jv/."
  // match, while "./jv", "dir/jv" and "/jv" do not.
  if (path.empty() || path.front() == '/') return false;
  bool leading = true;
  bool matched = false;
  while (!path.empty()) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    // Empty parts come from doubled or trailing slashes.
    if (part.empty()) continue;
    if (part == ".") {
      if (leading) return false;  // "./name" is a different path than "name"
      continue;
    }
    leading = false;
    if (matched || part != member) return false;
    matched = true;
  }
  return matched;
}

std::string extract_binary(std::string_view file, std::string_view bytes, std::string_view member,
                           std::size_t limit) {
  Format format;
  if (ends_with(file, ".tar.gz")) {
    format = Format::TarGz;
  } else if (ends_with(file, ".zip")) {
    format = Format::Zip;
  } else {
    archive_failure(file, "not a .tar.gz or .zip archive");
  }
  auto broken = [&](std::string_view why) { archive_failure(file, why); };
  // Without this the reader would take a bare tar as well.
  if (format == Format::TarGz &&
      (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0x1F ||
       static_cast<unsigned char>(bytes[1]) != 0x8B))
    broken("not a gzip stream");

  // Loading comes after the name and header checks, so those failures never load libarchive.
  const LibArchive& la = libarchive(file);
  // a frees the reader with archive_read_free when it goes out of scope.
  std::unique_ptr<archive, decltype(la.read_free)> a(la.read_new(), la.read_free);
  if (!a) broken("out of memory");
  auto reading_error = [&] {
    const char* e = la.error_string(a.get());
    archive_failure(file, e ? e : "unreadable archive");
  };
  if (format == Format::TarGz) {
    la.support_filter_gzip(a.get());
    la.support_format_tar(a.get());
  } else {
    la.support_format_zip_seekable(a.get());
  }
  if (la.open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) reading_error();

  for (;;) {
    archive_entry* entry = nullptr;
    int r = la.next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // Warnings are tolerated; only ARCHIVE_FAILED and ARCHIVE_FATAL, which are below ARCHIVE_WARN,
    // stop the walk.
    if (r < ARCHIVE_WARN) reading_error();
    const char* name = la.entry_pathname(entry);
    // Entries without a path name are skipped.
    if (!name) continue;
    // Zip names are compared exactly, so "./jv" or "dir/jv" do not match a zip member jv either.
    bool match = format == Format::TarGz ? tar_path_names(name, member) : member == name;
    if (!match) continue;

    // A declared size is checked before reading, but only when it is set and positive; the read
    // loop checks again for entries whose header gives no size.
    if (la.entry_size_is_set(entry) && la.entry_size(entry) > 0 &&
        static_cast<std::uint64_t>(la.entry_size(entry)) > limit)
      broken(fmt::format("{} is larger than {} bytes", member, limit));
    std::string out;
    char buffer[64 * 1024];
    for (;;) {
      la_ssize_t n = la.read_data(a.get(), buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) reading_error();
      // limit - out.size() cannot underflow, because out never grows past limit. For example, with
      // limit 100, out at 90 and n of 20, 20 > 10 fails.
      if (static_cast<std::size_t>(n) > limit - out.size())
        broken(fmt::format("{} is larger than {} bytes", member, limit));
      out.append(buffer, static_cast<std::size_t>(n));
    }
    // The first matching entry is returned; later entries with the same name are never read.
    return out;
  }
  // Reached when the archive ends without any entry matching member.
  archive_failure(file, fmt::format("has no {}", member));
}

}  // namespace jorvanteli::cli::update
