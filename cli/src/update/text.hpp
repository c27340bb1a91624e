#pragma once
// Small text helpers of self-update.
#include <string>
#include <string_view>

namespace jorvanteli::cli::update {

// Removes Unicode white space from both ends of UTF-8 text.
std::string_view trim_space(std::string_view text);

// UTF-8 with every invalid byte replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// The text between double quotes, with quotes, backslashes and control
// characters escaped.
std::string debug_quoted(std::string_view text);

}  // namespace jorvanteli::cli::update
