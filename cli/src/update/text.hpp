#pragma once
// UTF-8 text of self-update (white space and quoting are in
// jorvanteli/platform/unicode.hpp).
#include <string>
#include <string_view>

namespace jorvanteli::cli::update {

// UTF-8 with each broken sequence (its well-formed start, or else one byte)
// replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace jorvanteli::cli::update
