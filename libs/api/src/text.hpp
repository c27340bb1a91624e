#pragma once
// Small text helpers shared by the client code.
#include <cstddef>
#include <string_view>

namespace jorvanteli::api::detail {

// Removes Unicode white space (the White_Space property) at both ends of UTF-8 text.
std::string_view unicode_trim(std::string_view s);
// True when `s` holds nothing but Unicode white space.
inline bool unicode_blank(std::string_view s) { return unicode_trim(s).empty(); }

}  // namespace jorvanteli::api::detail
