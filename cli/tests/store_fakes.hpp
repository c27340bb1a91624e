#pragma once
// Test helpers for the session store: credential stores that work in
// memory, fail, hang or hold garbage; a temporary folder; a scoped variable.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "jorvanteli/platform/credential_store.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace jorvanteli::cli::test {

using jorvanteli::test::ScopedEnv;
using jorvanteli::test::TempDir;

// An in-memory credential store that counts its calls and can be told to fail.
class MemoryKeyring : public platform::CredentialStore {
 public:
  std::optional<std::string> read(const std::string& user) override {
    std::lock_guard lock(mutex_);
    ++calls;
    check();
    auto it = secrets.find(user);
    if (it == secrets.end()) return std::nullopt;
    return it->second;
  }
  void write(const std::string& user, const std::string& secret) override {
    std::lock_guard lock(mutex_);
    ++calls;
    check();
    if (fail_writes) throw platform::CredentialError(platform::CredentialError::Kind::Failed, "the keyring said no");
    secrets[user] = secret;
  }
  void remove(const std::string& user) override {
    std::lock_guard lock(mutex_);
    ++calls;
    check();
    secrets.erase(user);
  }

  std::map<std::string, std::string> secrets;
  std::optional<platform::CredentialError::Kind> failure;  // every call fails so
  bool fail_writes = false;  // only writes fail
  int calls = 0;

 private:
  void check() {
    if (failure) throw platform::CredentialError(*failure, "the keyring said no");
  }
  std::mutex mutex_;
};

// A credential store whose calls block until released (or the store dies).
class HangingKeyring : public platform::CredentialStore {
 public:
  ~HangingKeyring() override { release(); }
  std::optional<std::string> read(const std::string&) override {
    hang();
    return std::nullopt;
  }
  void write(const std::string&, const std::string&) override { hang(); }
  void remove(const std::string&) override { hang(); }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  void hang() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return released_; });
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
};

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

}  // namespace jorvanteli::cli::test
