#pragma once
// How self-update reports its failures: coded errors with their own message,
// and I/O failures shown as "<context>: <system error>".
#include <string>
#include <string_view>
#include <exception>
#include <system_error>
#include <utility>

namespace jorvanteli::cli::update {

// Provisional until the program's error value lands.
class Failure : public std::exception {
 public:
  Failure(std::string code, std::string message) : code_(std::move(code)), message_(std::move(message)) {}
  const std::string& code() const { return code_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string code_;
  std::string message_;
};

// Codes of the self-update failures.
inline constexpr std::string_view kUpdateUnavailable = "update_unavailable";
inline constexpr std::string_view kNoBuildForPlatform = "no_build_for_platform";
inline constexpr std::string_view kNotWritable = "not_writable";
inline constexpr std::string_view kChecksumMismatch = "checksum_mismatch";
inline constexpr std::string_view kUpdateFailed = "update_failed";

[[noreturn]] void fail(std::string_view code, std::string message);
[[noreturn]] void fail_io(std::string context, const std::error_code& error);

// The text of a system error as the failures show it.
std::string error_text(const std::error_code& error);

}  // namespace jorvanteli::cli::update
