#pragma once
// Strict base64 of the standard alphabet with canonical padding, as bitmap
// assets carry their pixels.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace jorvanteli::automation::detail {

// The number of decoded bytes, or the decoder's message for the first fault.
std::variant<std::uint64_t, std::string> base64_decoded_length(std::string_view text);

}  // namespace jorvanteli::automation::detail
