/*
 * Reads the credit balance, builds ledger paging queries, and pulls a voucher code out of pasted
 * invite text.
 */
#include "jorvanteli/api/endpoints/credits.hpp"

#include "jorvanteli/platform/unicode.hpp"

namespace jorvanteli::api {
using platform::trim_white_space;

boost::asio::awaitable<CreditsInfo> get_credits(const ApiClient& client) {
  ApiRequest req;
  req.path = "/credits";
  co_return decode_answer<CreditsInfo>(co_await send_expecting_body(client, std::move(req)));
}

QueryList ledger_query(std::optional<std::uint32_t> limit, const std::optional<std::string>& cursor) {
  QueryList pairs;
  pairs.reserve(2);
  // Each parameter appears only when set, and the cursor goes out under the name "before".
  if (limit) pairs.emplace_back("limit", std::to_string(*limit));
  if (cursor) pairs.emplace_back("before", *cursor);
  return pairs;
}

std::string voucher_code_from_link(std::string_view text) {
  std::string_view trimmed = trim_white_space(text);
  constexpr std::string_view kKey = "invite=";
  for (std::size_t at = trimmed.find(kKey); at != std::string_view::npos; at = trimmed.find(kKey, at + 1)) {
    if (at != 0 && trimmed[at - 1] != '?' && trimmed[at - 1] != '&') continue;
    std::string_view value = trimmed.substr(at + kKey.size());
    value = value.substr(0, value.find_first_of("&#"));
    value = trim_white_space(value);
    // An empty value after the first key that counts ends the search, and the trimmed input is
    // returned whole, just as when no key is found.
    if (!value.empty()) return std::string(value);
    break;
  }
  return std::string(trimmed);
}

}  // namespace jorvanteli::api
