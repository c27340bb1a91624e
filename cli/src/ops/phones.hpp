#pragma once
// The phone commands on a signed-in API client, and the phone renderers that
// they share with the autoclicker. The operations that take the session
// context sign in first and then call these.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "jorvanteli/api/client.hpp"
#include "jorvanteli/api/records/phone.hpp"
#include "output.hpp"

namespace jorvanteli::cli::ops {

// The state word: "expired", "recreating", "maintenance:{kind}",
// "unresponsive", else current_state in ASCII lower case, where a running
// phone reads "booting" or "installing_apps" until it is ready.
std::string phone_state_text(const api::Phone& phone);
// ID, NAME, STATE, TIER, REGION, PAID UNTIL.
std::vector<std::string> phone_row(const api::Phone& phone);
// The twelve label/value lines of one phone.
std::string render_phone_summary(const api::Phone& phone);
// `first_line`, a line feed and the block (the block alone when the line is
// empty); JSON {"phone": {...}}.
CommandOutput render_phone(const api::Phone& phone, std::string_view first_line);

// The requested plan of a new phone ("monthly", "trial" or "voucher") from
// --plan and --voucher; throws AppError invalid_argument.
std::string_view check_create_plan(const std::optional<std::string>& plan, const std::optional<std::string>& voucher);

struct CreatePhone {
  std::string region;
  std::optional<std::uint8_t> tier;
  std::optional<std::string> name;
  std::string_view plan;  // from check_create_plan
  std::optional<std::string> voucher;
};

template <typename T>
using Task = boost::asio::awaitable<T>;

Task<CommandOutput> phones_list(const api::ApiClient& client);
Task<CommandOutput> phone_show(const api::ApiClient& client, std::string phone);
Task<CommandOutput> phone_tiers(const api::ApiClient& client);
Task<CommandOutput> phone_regions(const api::ApiClient& client);
Task<CommandOutput> phone_vouchers(const api::ApiClient& client);
Task<CommandOutput> phone_move_targets(const api::ApiClient& client, std::string phone);

Task<CommandOutput> phone_create(const api::ApiClient& client, CreatePhone create);
// Unconfirmed: confirmation_required with what would happen; nothing is sent.
Task<CommandOutput> phone_cancel(const api::ApiClient& client, std::string phone, bool confirmed);
Task<CommandOutput> phone_recreate(const api::ApiClient& client, std::string phone, bool confirmed);
Task<CommandOutput> phone_restart(const api::ApiClient& client, std::string phone);
Task<CommandOutput> phone_extend(const api::ApiClient& client, std::string phone);
Task<CommandOutput> phone_rename(const api::ApiClient& client, std::string phone, std::string name);
Task<CommandOutput> phone_update(const api::ApiClient& client, std::string phone);
Task<CommandOutput> phone_move(const api::ApiClient& client, std::string phone, std::optional<std::string> region,
                               std::optional<std::string> from_snapshot);

}  // namespace jorvanteli::cli::ops
