#pragma once
// How self-update reports its failures: coded errors with their own message,
// and I/O failures shown as "<context>: <system error>".
#include <string>
#include <string_view>
#include <system_error>

#include "error.hpp"

namespace jorvanteli::cli::update {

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
