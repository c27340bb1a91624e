#pragma once
// Helpers of the account commands (the commands themselves are declared
// with the other operations in ops/args/operations.hpp).
#include <string_view>
#include <vector>

#include "error.hpp"
#include "jorvanteli/api/records/account.hpp"

namespace jorvanteli::cli::ops {

// The sessions that `account sign-out` may mean by `argument` (trimmed):
// the ones whose id equals it; else those whose id begins with it (when it
// has at least 4 bytes) or equals it ignoring letter case. In list order.
std::vector<const api::SessionSummary*> session_candidates(const std::vector<api::SessionSummary>& sessions,
                                                           std::string_view argument);

// invalid_argument "the new passwords differ".
AppError passwords_differ_error();

}  // namespace jorvanteli::cli::ops
