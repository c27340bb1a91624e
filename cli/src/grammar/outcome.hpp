#pragma once
// How a parse ends when it yields no result: a help or version request
// (printed on standard output, status 0) or a usage error (standard error,
// status 2).
#include <exception>
#include <string>
#include <utility>

namespace jorvanteli::cli::grammar {

class ParseExit : public std::exception {
 public:
  enum class Kind { Help, Version, UsageError };

  ParseExit(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind() const { return kind_; }
  // The whole text to print, ending with a line end.
  const std::string& text() const { return text_; }
  bool to_stdout() const { return kind_ != Kind::UsageError; }
  int exit_status() const { return kind_ == Kind::UsageError ? 2 : 0; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  Kind kind_;
  std::string text_;
};

}  // namespace jorvanteli::cli::grammar
