#pragma once
// UTF-8 checks of self-update (white space and quoting are in
// jorvanteli/platform/unicode.hpp).
#include <string>
#include <string_view>

namespace jorvanteli::cli::update {

// UTF-8 with every invalid byte replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

}  // namespace jorvanteli::cli::update
