#pragma once
// A fresh folder under the system's temporary folder, removed with all it
// holds at the end of the scope.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace jorvanteli::test {

struct TempDir {
  std::filesystem::path path;

  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "jv-test-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

}  // namespace jorvanteli::test
