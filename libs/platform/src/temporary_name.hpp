#pragma once
// The name of the temporary file that a replaced file is written to first.
#include <string>
#include <string_view>

namespace jorvanteli::platform::detail {

// ".{name}.{unique}.tmp", at most NAME_MAX bytes: a name that leaves no room
// is shortened, at a character's end when it is UTF-8 and at any byte
// otherwise; `unique` (the pid and a random number) stays whole.
std::string temporary_name(std::string_view name, std::string_view unique);

}  // namespace jorvanteli::platform::detail
