#pragma once
// Credit endpoints and helpers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "jorvanteli/api/request.hpp"
#include "jorvanteli/api/records/credits.hpp"

namespace jorvanteli::api {

boost::asio::awaitable<CreditsInfo> get_credits(const ApiClient& client);

// The credit history query: "limit", then "before" (the cursor, even empty).
QueryList ledger_query(std::optional<std::uint32_t> limit, const std::optional<std::string>& cursor);

// The code to redeem from a bare code or an invitation link (its invite=
// parameter); never fails.
std::string voucher_code_from_link(std::string_view text);

}  // namespace jorvanteli::api
