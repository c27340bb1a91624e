/*
 * Thin wrappers that build network, decode and unauthorized ApiError values and test an error's
 * kind or read its retry delay, so client code can use these calls instead of ApiError's
 * constructors and accessors.
 */
#include "api_errors.hpp"

namespace jorvanteli::api::detail {

ApiError make_network(std::string message) { return ApiError::network(std::move(message)); }
ApiError make_decode(std::string message) { return ApiError::decode(std::move(message)); }
ApiError make_unauthorized(std::string message) { return ApiError(ApiError::Kind::Unauthorized, std::move(message)); }

bool is_unauthorized_or_forbidden(const ApiError& e) {
  return e.kind() == ApiError::Kind::Unauthorized || e.kind() == ApiError::Kind::Forbidden;
}
bool is_rate_limited(const ApiError& e) { return e.kind() == ApiError::Kind::RateLimited; }
std::optional<std::uint64_t> retry_after_of(const ApiError& e) { return e.retry_after_ms(); }

}  // namespace jorvanteli::api::detail
