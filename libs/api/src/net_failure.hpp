#pragma once
#include <string>

namespace jorvanteli::api::detail {

// Ends the current operation with ApiError Network and `message`.
[[noreturn]] void throw_network(std::string message);

}  // namespace jorvanteli::api::detail
