#pragma once
// The few ways the client code makes and inspects ApiError values.
#include <cstdint>
#include <optional>
#include <string>

#include "jorvanteli/api/error.hpp"

namespace jorvanteli::api::detail {

ApiError make_network(std::string message);
ApiError make_decode(std::string message);
ApiError make_unauthorized(std::string message);

bool is_unauthorized_or_forbidden(const ApiError& error);
bool is_rate_limited(const ApiError& error);
std::optional<std::uint64_t> retry_after_of(const ApiError& error);

}  // namespace jorvanteli::api::detail
