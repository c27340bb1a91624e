#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_error_support.hpp"
#include "update/archive.hpp"
#include "update/failure.hpp"

namespace jorvanteli::cli::update {
namespace {

// One member of a test archive; directories carry no data.
struct Entry {
  std::string path;
  std::string data;
  bool directory = false;
};

// Writes an archive in memory: "gnutar", "pax" or "ustar" (gzip-compressed),
// or "zip:store" / "zip:deflate".
std::string make_archive(const std::string& kind, const std::vector<Entry>& entries) {
  // Zip compression is chosen through a format option, while tar kinds get a gzip filter and the
  // format named by kind itself.
  archive* a = archive_write_new();
  if (kind.starts_with("zip")) {
    archive_write_set_format_zip(a);
    archive_write_set_options(a, kind == "zip:store" ? "zip:compression=store"
                                                     : "zip:compression=deflate");
  } else {
    archive_write_add_filter_gzip(a);
    archive_write_set_format_by_name(a, kind.c_str());
  }
  // Writes go into a fixed 4 MiB buffer, and used receives the number of bytes written.
  std::vector<char> buffer(1 << 22);
  size_t used = 0;
  EXPECT_EQ(archive_write_open_memory(a, buffer.data(), buffer.size(), &used), ARCHIVE_OK);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    // Every member gets permissions 0755 and a size equal to its data, so directories are written
    // as size 0.
    archive_entry_set_filetype(entry, e.directory ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, 0755);
    archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << archive_error_string(a);
    if (!e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  // Only the bytes actually written are returned, not the whole buffer.
  return std::string(buffer.data(), used);
}

using test::failure_of;

// A path names the program when its components match after dropping trailing slashes and a
// trailing "."; a leading "./", a folder prefix, a leading '/', an extension or a deeper path do
// not match.
TEST(UpdateArchive, TarPathComparesComponents) {
  struct Case {
    const char* path;
    bool names;
  } cases[] = {
      {"jorvanteli", true},      {"jorvanteli/", true},       {"jorvanteli//", true},
      {"jorvanteli/.", true},    {"./jorvanteli", false},     {"bin/jorvanteli", false},
      {"/jorvanteli", false},    {"jorvanteli.exe", false},   {"jorvanteli/x", false},
      {"", false},               {".", false},                {"../jorvanteli", false},
  };
  for (const auto& c : cases) EXPECT_EQ(tar_path_names(c.path, "jorvanteli"), c.names) << c.path;
}

// Only a top-level member named exactly "jorvanteli" counts, and the first match wins over the
// later copy; "bin/jorvanteli" and the 150-character folder entry, added to every kind except
// ustar, are skipped.
TEST(UpdateArchive, TakesTheMemberFromEveryFormat) {
  const std::string program = "#!/bin/sh\necho jorvanteli 0.1.8\n";
  const std::string long_dir(150, 'd');
  for (const std::string kind : {"gnutar", "pax", "ustar", "zip:store", "zip:deflate"}) {
    const std::string file = kind.starts_with("zip") ? "j.zip" : "j.tar.gz";
    std::vector<Entry> entries = {{"README", "read me"},
                                  {"bin/", "", true},
                                  {"bin/jorvanteli", "not this one"},
                                  {"jorvanteli", program},
                                  {"jorvanteli", "a later copy"}};
    if (kind != "ustar") entries.insert(entries.begin(), Entry{long_dir + "/jorvanteli", "deep"});
    EXPECT_EQ(extract_binary(file, make_archive(kind, entries), "jorvanteli"), program) << kind;
  }
}

// The long-name header must be joined to the following member, so an archive holding only the
// nested long path has no match.
TEST(UpdateArchive, FindsMemberAfterLongNames) {
  // A GNU or PAX long name must be applied, not read as a member of its own.
  const std::string long_name = std::string(120, 'n') + "/jorvanteli";
  for (const std::string kind : {"gnutar", "pax"}) {
    auto bytes = make_archive(kind, {{long_name, "nested"}, {"jorvanteli", "top"}});
    EXPECT_EQ(extract_binary("a.tar.gz", bytes, "jorvanteli"), "top") << kind;
    auto only_long = make_archive(kind, {{long_name, "nested"}});
    EXPECT_EQ(failure_of([&] { extract_binary("a.tar.gz", only_long, "jorvanteli"); }),
              "update_failed: a.tar.gz: has no jorvanteli")
        << kind;
  }
}

// The suffix check is exact and case-sensitive, so ".TAR.GZ" and ".tgz" are refused. Empty,
// non-gzip, truncated or wrong-format bytes must each fail with some reason after the file name.
TEST(UpdateArchive, Failures) {
  const auto tar = make_archive("gnutar", {{"jorvanteli", "x"}});
  const auto zip = make_archive("zip:deflate", {{"jorvanteli", std::string(1000, 'z')}});
  struct Case {
    std::string file;
    std::string bytes;
    std::string expected;  // "<code>: <message>", or its start when it ends with ": "
  } cases[] = {
      {"a.TAR.GZ", tar, "update_failed: a.TAR.GZ: not a .tar.gz or .zip archive"},
      {"a.tgz", tar, "update_failed: a.tgz: not a .tar.gz or .zip archive"},
      {"a.tar.gz", make_archive("gnutar", {{"./jorvanteli", "x"}}),
       "update_failed: a.tar.gz: has no jorvanteli"},
      {"a.tar.gz", make_archive("gnutar", {{"bin/jorvanteli", "x"}}),
       "update_failed: a.tar.gz: has no jorvanteli"},
      {"a.zip", make_archive("zip:store", {{"./jorvanteli", "x"}}),
       "update_failed: a.zip: has no jorvanteli"},
      {"a.tar.gz", "", "update_failed: a.tar.gz: "},
      {"a.tar.gz", "not gzip at all", "update_failed: a.tar.gz: "},
      {"a.tar.gz", tar.substr(0, tar.size() / 2), "update_failed: a.tar.gz: "},
      {"a.zip", tar, "update_failed: a.zip: "},
      {"a.zip", zip.substr(0, zip.size() - 10), "update_failed: a.zip: "},
  };
  for (const auto& c : cases) {
    auto got = failure_of([&] { extract_binary(c.file, c.bytes, "jorvanteli"); });
    // An expected text ending in ": " is only a prefix, and a reason must follow it.
    if (c.expected.ends_with(": ")) {
      EXPECT_TRUE(got.starts_with(c.expected)) << got;
      EXPECT_GT(got.size(), c.expected.size()) << "no reason given: " << got;
    } else {
      EXPECT_EQ(got, c.expected);
    }
  }
}

// The fourth argument caps the member's size in bytes: 4096 bytes pass under a 4096 limit, but a
// limit of 4095 fails in each format.
TEST(UpdateArchive, MemberLargerThanTheLimitFails) {
  const std::string program(4096, 'p');
  for (const std::string kind : {"gnutar", "zip:deflate", "zip:store"}) {
    const std::string file = kind.starts_with("zip") ? "j.zip" : "j.tar.gz";
    auto bytes = make_archive(kind, {{"jorvanteli", program}});
    EXPECT_EQ(extract_binary(file, bytes, "jorvanteli", program.size()), program);
    EXPECT_EQ(failure_of([&] { extract_binary(file, bytes, "jorvanteli", program.size() - 1); }),
              "update_failed: " + file + ": jorvanteli is larger than 4095 bytes")
        << kind;
  }
}

}  // namespace
}  // namespace jorvanteli::cli::update
