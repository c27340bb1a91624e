#pragma once
// A shared library opened at run time (dlopen), for dependencies that only a
// few commands need.
#include <initializer_list>
#include <optional>
#include <string>

namespace jorvanteli::platform {

class SharedLibrary {
 public:
  // Opens the first of `sonames` that loads (RTLD_NOW | RTLD_LOCAL). None when
  // none does; `error` then receives the loader's message for the last one.
  static std::optional<SharedLibrary> open(std::initializer_list<const char*> sonames,
                                           std::string* error = nullptr);

  SharedLibrary(SharedLibrary&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  ~SharedLibrary();  // unloads unless kept

  // The address of a symbol, or nullptr.
  void* symbol(const char* name) const;
  // The symbol as a function pointer of type F* (nullptr when missing), e.g.
  // lib.function<decltype(secret_password_free)>("secret_password_free").
  template <typename F>
  F* function(const char* name) const {
    return reinterpret_cast<F*>(symbol(name));
  }
  // Never unload: for libraries whose code may still run on other threads at exit.
  void keep() noexcept { kept_ = true; }

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
  bool kept_ = false;
};

}  // namespace jorvanteli::platform
