#pragma once
// Key names, KeyboardEvent.code names and numbers to Android key codes.
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "jorvanteli/proto/result.hpp"

namespace jorvanteli::proto {

// A key argument that names no key; what() is the text for the user. The
// front end reports it as an invalid argument.
class KeyError : public std::exception {
 public:
  explicit KeyError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

struct KeyName {
  std::string_view name;
  std::uint32_t keycode;
};

// The short key names, in the order the error text lists them.
std::span<const KeyName> key_names() noexcept;

// The Android key code of a KeyboardEvent.code name (exact, case-sensitive).
std::optional<std::uint32_t> android_keycode_for_code(std::string_view code) noexcept;

// One key argument: a key code from 1 to 400, a short name (any case, "-" for
// "_"), or a KeyboardEvent.code name; white space around it is ignored.
Result<std::uint32_t, KeyError> parse_key(std::string_view argument);

}  // namespace jorvanteli::proto
