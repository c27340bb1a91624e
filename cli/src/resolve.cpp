/*
 * Turns a user's reference into exactly one phone, macro or macro binding. Each match function
 * builds a Reference, which holds the trimmed text and its lowercase form, and collects
 * candidates. It then hands them to decide, which returns the single match or throws not_found or
 * ambiguous. Phones and macros go through two_tiers, where an exact id hides every prefix and name
 * match. Bindings use one flat tier over the binding id, the macro id and the macro name. The
 * resolve coroutines read the list from the service before matching; resolve_phone skips the list
 * and fetches directly when the reference is UUID-shaped.
 */
#include "resolve.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>

#include "jorvanteli/api/endpoints/bindings.hpp"
#include "jorvanteli/api/endpoints/phones.hpp"
#include "jorvanteli/api/endpoints/scripts.hpp"
#include "jorvanteli/api/request.hpp"
#include "jorvanteli/platform/unicode.hpp"

namespace jorvanteli::cli {
namespace {

// Page size for list_all_phones, sent as the query limit.
constexpr std::uint32_t kPhonePage = 100;
// Shortest reference, in bytes, that may match as an id prefix. For example, "ab1" never matches
// by prefix, while "ab12" matches any id starting with it.
constexpr std::size_t kMinPrefix = 4;

bool is_hex(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// What one reference is compared with.
struct Reference {
  // text is a view into raw, so raw must outlive this Reference; lower is an owned lowercase copy
  // of the trimmed text.
  explicit Reference(std::string_view raw)
      : text(platform::trim_white_space(raw)), lower(platform::to_lower(text)) {}

  bool is_id(std::string_view id) const { return id == text; }
  // Prefix matching is case-sensitive, unlike names. An exact id of four or more bytes also
  // satisfies it, which matters only in the single tier of match_binding.
  bool prefixes(std::string_view id) const { return text.size() >= kMinPrefix && id.starts_with(text); }
  // Names compare in any letter case: a phone named "Pixel" matches the reference "  pixel ".
  bool names(std::string_view name) const { return platform::to_lower(name) == lower; }

  std::string_view text;
  std::string lower;
};

// The one match, or not_found / ambiguous listing "{id} ({name})" in list order.
template <typename T, typename Describe>
const T& decide(std::string_view kind, const Reference& ref, const std::vector<const T*>& matches,
                Describe describe) {
  // No candidate: not_found quotes the trimmed reference, not the raw input.
  if (matches.empty()) throw AppError::not_found(kind, std::string(ref.text));
  if (matches.size() == 1) return *matches.front();
  // Builds the candidate list in the order the matches were collected, e.g. "id1 (A), id2 (B)".
  std::string candidates;
  for (const T* m : matches) {
    if (!candidates.empty()) candidates += ", ";
    candidates += describe(*m);
  }
  throw AppError::ambiguous(kind, std::string(ref.text), std::move(candidates));
}

// Exact ids first; only when there is none, id prefixes and names.
template <typename T>
std::vector<const T*> two_tiers(const std::vector<T>& items, const Reference& ref) {
  // Example: for the reference "abcd" with ids "abcd" and "abcdef", the first loop finds "abcd"
  // alone and returns it. Without that exact id, "abcdef" and any name match are both collected.
  // Each item is pushed at most once, because prefix and name are joined with ||.
  std::vector<const T*> matches;
  for (const T& item : items)
    if (ref.is_id(item.id)) matches.push_back(&item);
  if (!matches.empty()) return matches;
  for (const T& item : items)
    if (ref.prefixes(item.id) || ref.names(item.name)) matches.push_back(&item);
  return matches;
}

template <typename T>
std::string id_and_name(const T& item) {
  return item.id + " (" + item.name + ")";
}

}  // namespace

// Accepts both uppercase and lowercase hex digits; any other length, or a dash out of place,
// returns false.
bool is_uuid_shaped(std::string_view text) noexcept {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash_place ? text[i] != '-' : !is_hex(text[i])) return false;
  }
  return true;
}

const api::Phone& match_phone(const std::vector<api::Phone>& phones, std::string_view reference) {
  const Reference ref(reference);
  return decide<api::Phone>("phone", ref, two_tiers(phones, ref), id_and_name<api::Phone>);
}

const api::ScriptSummary& match_macro(const std::vector<api::ScriptSummary>& scripts, std::string_view reference) {
  const Reference ref(reference);
  return decide<api::ScriptSummary>("macro", ref, two_tiers(scripts, ref), id_and_name<api::ScriptSummary>);
}

const api::AutomationBinding& match_binding(const std::vector<api::AutomationBinding>& bindings,
                                            std::string_view reference) {
  const Reference ref(reference);
  std::vector<const api::AutomationBinding*> matches;
  for (const auto& b : bindings) {
    // All three tests count in one tier, so an exact binding id does not hide a prefix or name
    // match on another binding. That case reports ambiguous.
    const bool by_binding = ref.is_id(b.binding_id) || ref.prefixes(b.binding_id);
    // A binding without a macro id, or without a macro name, simply skips that test.
    const bool by_script = b.script_id && (ref.is_id(*b.script_id) || ref.prefixes(*b.script_id));
    const bool by_name = b.script_name && ref.names(*b.script_name);
    if (by_binding || by_script || by_name) matches.push_back(&b);
  }
  return decide<api::AutomationBinding>("macro binding", ref, matches, [](const api::AutomationBinding& b) {
    // A binding with no macro name is listed as "unnamed".
    return b.binding_id + " (" + b.script_name.value_or("unnamed") + ")";
  });
}

// Each page's offset is the number of phones collected so far, clamped to the largest uint32. An
// ApiError from any page becomes an AppError, and pages already read are dropped.
boost::asio::awaitable<std::vector<api::Phone>> list_all_phones(const api::ApiClient& client) {
  std::vector<api::Phone> phones;
  try {
    while (true) {
      api::PhoneListQuery page;
      page.limit = kPhonePage;
      page.offset = static_cast<std::uint32_t>(
          std::min<std::size_t>(phones.size(), std::numeric_limits<std::uint32_t>::max()));
      api::ApiRequest req;
      req.path = "/phones";
      req.query = api::phone_list_query(page);
      auto answer = api::decode_answer<api::PhoneListResponse>(co_await api::send_expecting_body(client, std::move(req)));
      // An empty page ends the loop even when total claims more phones, so a shrinking list cannot
      // loop forever.
      if (answer.phones.empty()) break;
      std::move(answer.phones.begin(), answer.phones.end(), std::back_inserter(phones));
      // Stops once the count reaches the service's total. For example, with total 230, the pages
      // run at offsets 0, 100 and 200, and the third page brings the count to 230.
      if (static_cast<std::int64_t>(phones.size()) >= answer.total) break;
    }
  } catch (const api::ApiError& e) {
    throw AppError(e);
  }
  co_return phones;
}

boost::asio::awaitable<api::Phone> resolve_phone(const api::ApiClient& client, std::string reference) {
  // Trims the reference itself so that the empty check and the UUID test see the same text that is
  // sent or matched.
  const std::string ref(platform::trim_white_space(reference));
  if (ref.empty()) throw AppError::invalid_argument("which phone? pass its id or name");
  // A reference that is not UUID-shaped, including an id prefix or a name, costs a full listing of
  // the account's phones.
  if (!is_uuid_shaped(ref)) {
    const std::vector<api::Phone> phones = co_await list_all_phones(client);
    co_return match_phone(phones, ref);
  }
  api::ApiRequest req;
  // The id is path-encoded even though the UUID shape already limits it to hex digits and dashes.
  req.path = "/phones/" + api::encode_path_segment(ref);
  try {
    co_return co_await api::send_for_phone(client, std::move(req));
  } catch (const api::ApiError& e) {
    // A 404 here gives the same not_found kind the list path gives. Every other service error
    // keeps its own kind.
    if (e.kind() == api::ApiError::Kind::NotFound) throw AppError::not_found("phone", ref);
    throw AppError(e);
  }
}

boost::asio::awaitable<api::ScriptSummary> resolve_macro(const api::ApiClient& client, std::string reference) {
  // Unlike resolve_phone, there is no empty check here: an empty reference goes straight to
  // match_macro.
  const api::ScriptListResponse library = co_await lift_api_error(api::list_scripts(client));
  co_return match_macro(library.scripts, reference);
}

boost::asio::awaitable<api::AutomationBinding> resolve_binding(const api::ApiClient& client, std::string phone_id,
                                                               std::string reference) {
  // phone_id is moved into the request, so it is no longer available after this call.
  const api::AutomationListResponse list =
      co_await lift_api_error(api::list_bindings(client, std::move(phone_id)));
  co_return match_binding(list.bindings, reference);
}

}  // namespace jorvanteli::cli
