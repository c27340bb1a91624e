#pragma once
// UTF-8 helpers of the protocol: strict validation and character lengths.
#include <cstddef>
#include <string_view>

namespace jorvanteli::proto::detail {

// Length of the well-formed UTF-8 character at the start of `s` (1 to 4), or 0
// when it does not start with one (overlong forms, surrogates and code
// points above U+10FFFF are not well formed).
std::size_t utf8_char_length(std::string_view s) noexcept;

bool is_valid_utf8(std::string_view s) noexcept;

}  // namespace jorvanteli::proto::detail
