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

namespace jorvanteli::cli::test {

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

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "jv-session-XXXXXX").string();
    path = ::mkdtemp(templ.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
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

// Sets (or with nullptr unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace jorvanteli::cli::test
