#include "api_errors.hpp"

namespace jorvanteli::api::detail {

ApiError make_network(std::string message) { return ApiError(ApiErrorKind::Network, std::move(message)); }
ApiError make_decode(std::string message) { return ApiError(ApiErrorKind::Decode, std::move(message)); }
ApiError make_unauthorized(std::string message) { return ApiError(ApiErrorKind::Unauthorized, std::move(message)); }

bool is_unauthorized_or_forbidden(const ApiError& e) {
  return e.kind == ApiErrorKind::Unauthorized || e.kind == ApiErrorKind::Forbidden;
}
bool is_rate_limited(const ApiError& e) { return e.kind == ApiErrorKind::RateLimited; }
std::optional<std::uint64_t> retry_after_of(const ApiError& e) { return e.retry_after_ms; }

}  // namespace jorvanteli::api::detail
