#pragma once
// Building an ApiError from a refused answer: the kind by status and error
// code, the message users see, and the numbers the commands report.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "jorvanteli/api/clock.hpp"
#include "jorvanteli/api/error.hpp"
#include "jorvanteli/api/secrets.hpp"

namespace jorvanteli::json {
class Value;
}

namespace jorvanteli::api {

// Never fails: every body gives a message, at worst the status phrase.
// The kind, the code and the member that gives the message are read from the
// body as sent; whatever the error shows of it (its message, reason, snapshot
// time, numbers and, for Refused, the body itself) has the exchange's
// `secrets` redacted, and a number that holds one is absent.
ApiError api_error_from_response(std::uint16_t status, const std::optional<std::string>& retry_after,
                                 std::string_view body, const Clock& clock, const Secrets& secrets);

// Network: `failure`, then each cause, joined by ": ".
ApiError network_error(std::string_view failure);

// "Not Found" for 404 and so on; "Request failed" for a status without one.
std::string_view status_phrase(std::uint16_t status);

// The wait a 429's Retry-After asks for, in milliseconds: seconds (saturating)
// or an HTTP date in one of its three layouts, measured from now_ms.
std::optional<std::uint64_t> retry_after_ms(std::string_view header, std::uint64_t now_ms);

std::optional<std::uint64_t> parse_http_date_ms(std::string_view day, std::string_view month,
                                                std::string_view year, std::string_view time);

std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

std::optional<std::uint64_t> count_from_message(std::string_view message);

std::optional<std::uint64_t> find_limit_count(const json::Value& value, unsigned depth);

}  // namespace jorvanteli::api
