/*
 * Loads the first of several library names that dlopen accepts, with symbols bound at once and
 * kept out of global scope. Symbols are then looked up by name, and the handle is closed on
 * destruction unless kept_ is set.
 */
#include "jorvanteli/platform/shared_library.hpp"

#include <dlfcn.h>

namespace jorvanteli::platform {

std::optional<SharedLibrary> SharedLibrary::open(std::initializer_list<const char*> sonames,
                                                 std::string* error) {
  for (const char* name : sonames) {
    if (void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL)) return SharedLibrary(handle);
    // After a failure, error holds the message for the last name tried.
    if (error) {
      const char* message = ::dlerror();
      *error = message ? message : std::string("cannot load ") + name;
    }
  }
  return std::nullopt;
}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    // Its own handle is closed first. The moved-from object's handle is nulled, so its destructor
    // closes nothing.
    this->~SharedLibrary();
    handle_ = other.handle_;
    kept_ = other.kept_;
    other.handle_ = nullptr;
  }
  return *this;
}

SharedLibrary::~SharedLibrary() {
  if (handle_ && !kept_) ::dlclose(handle_);
  handle_ = nullptr;
}

void* SharedLibrary::symbol(const char* name) const {
  return handle_ ? ::dlsym(handle_, name) : nullptr;
}

}  // namespace jorvanteli::platform
