#pragma once
// The failure of reading JSON: a message and where the reader stood.
#include <cstddef>
#include <exception>
#include <string>

namespace jorvanteli::json {

class DecodeError : public std::exception {
 public:
  // line 0 means "no position" (errors found in an already parsed value).
  explicit DecodeError(std::string message, std::size_t line = 0, std::size_t column = 0);

  const std::string& message() const noexcept { return message_; }
  std::size_t line() const noexcept { return line_; }
  std::size_t column() const noexcept { return column_; }
  // "{message} at line {line} column {column}", or the message alone at line 0.
  const std::string& display() const noexcept { return display_; }
  const char* what() const noexcept override { return display_.c_str(); }

 private:
  std::string message_;
  std::size_t line_;
  std::size_t column_;
  std::string display_;
};

}  // namespace jorvanteli::json
