#pragma once
// The credit commands on a signed-in API client: balance, history, buy and
// redeem, with their text renderers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "jorvanteli/api/client.hpp"
#include "jorvanteli/api/records/credits.hpp"
#include "output.hpp"

namespace jorvanteli::cli::ops {

// "4.99 EUR": whole units, a point, two-digit cents, the currency in upper
// case. A negative price keeps its sign in front ("-0.05 EUR").
std::string render_credit_package(const api::CreditPackage& package);
// A credit change with its sign always written: "+0", "+50", "-20".
std::string signed_credits(std::int64_t delta);
// WHEN, CHANGE, KIND, FOR, BALANCE of one history entry.
std::vector<std::string> ledger_row(const api::CreditLedgerEntry& entry);

boost::asio::awaitable<CommandOutput> credits_balance(const api::ApiClient& client);
boost::asio::awaitable<CommandOutput> credits_history(const api::ApiClient& client, std::optional<std::uint32_t> limit,
                                                      std::optional<std::string> before);
boost::asio::awaitable<CommandOutput> credits_buy(const api::ApiClient& client, std::string package);
boost::asio::awaitable<CommandOutput> redeem(const api::ApiClient& client, std::string code);

}  // namespace jorvanteli::cli::ops
