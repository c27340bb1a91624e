#pragma once
// The AppError a piece of code throws, for checks of its code and message.
#include <stdexcept>
#include <string>

#include "error.hpp"

namespace jorvanteli::cli::test {

// The AppError that `f` throws; throws when it throws none, which fails the test.
template <typename F>
AppError app_error_of(F&& f) {
  try {
    f();
  } catch (const AppError& e) {
    return e;
  }
  throw std::runtime_error("no AppError");
}

// "code: message" of the AppError that `f` throws, or "no failure".
template <typename F>
std::string failure_of(F&& f) {
  try {
    f();
  } catch (const AppError& e) {
    return std::string(error_code(e)) + ": " + e.what();
  }
  return "no failure";
}

}  // namespace jorvanteli::cli::test
