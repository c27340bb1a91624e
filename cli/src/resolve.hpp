#pragma once
// Name resolution: a phone, a macro of the library or a macro binding on a
// phone, named by its id, an id prefix of at least four bytes or its name
// (any letter case). The reference is trimmed of Unicode white space first;
// the trimmed text is what is compared, sent and quoted in errors.
//
// Failures are AppErrors: invalid_argument (empty phone reference),
// not_found, ambiguous (the candidates as "id (name)" in the service's
// order), or the service's own error kept whole.
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "error.hpp"
#include "jorvanteli/api/client.hpp"
#include "jorvanteli/api/invalid_argument.hpp"
#include "jorvanteli/api/records/automations.hpp"
#include "jorvanteli/api/records/phone.hpp"
#include "jorvanteli/api/records/scripts.hpp"

namespace jorvanteli::cli {

// 36 bytes, "-" at 8, 13, 18 and 23, a hexadecimal digit everywhere else.
bool is_uuid_shaped(std::string_view text) noexcept;

// Every phone of the account in the service's order, read 100 a page until a
// page is empty or `total` is reached.
boost::asio::awaitable<std::vector<api::Phone>> list_all_phones(const api::ApiClient& client);

// A UUID-shaped reference is fetched directly (a 404 is not_found); any
// other is matched against the whole list: an exact id wins over prefixes
// and names.
boost::asio::awaitable<api::Phone> resolve_phone(const api::ApiClient& client, std::string reference);

// One request for the library (GET /automations); same tiers as phones, no
// empty check.
boost::asio::awaitable<api::ScriptSummary> resolve_macro(const api::ApiClient& client, std::string reference);

// One request for the phone's bindings (GET /phones/{id}/automations). One
// tier: binding id or macro id equal, either as a prefix of 4+ bytes, or the
// macro name in any letter case. `phone_id`: the resolved phone's full id.
boost::asio::awaitable<api::AutomationBinding> resolve_binding(const api::ApiClient& client, std::string phone_id,
                                                               std::string reference);

// The matching alone over lists already read (the reference is trimmed
// here). The returned reference points into the given list.
const api::Phone& match_phone(const std::vector<api::Phone>& phones, std::string_view reference);
const api::ScriptSummary& match_macro(const std::vector<api::ScriptSummary>& scripts, std::string_view reference);
const api::AutomationBinding& match_binding(const std::vector<api::AutomationBinding>& bindings,
                                            std::string_view reference);

// Awaits a service call; an ApiError leaves it as the AppError that holds it,
// an id refused before sending as invalid_argument.
template <typename T>
boost::asio::awaitable<T> lift_api_error(boost::asio::awaitable<T> call) {
  try {
    co_return co_await std::move(call);
  } catch (const api::ApiError& e) {
    throw AppError(e);
  } catch (const api::InvalidArgument& e) {
    throw AppError::invalid_argument(e.what());
  }
}

}  // namespace jorvanteli::cli
