#include "jorvanteli/api/endpoints/credits.hpp"

namespace jorvanteli::api {
namespace {

// Length of the Unicode white-space character at the start of `s`, or 0.
std::size_t space_prefix(std::string_view s) {
  if (s.empty()) return 0;
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  if (s.size() >= 2 && c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (s.size() >= 3) {
    unsigned cp = ((c & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    if ((c & 0xF0) == 0xE0 && (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80 &&
        (cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000)) {
      return 3;
    }
  }
  return 0;
}

std::size_t space_suffix(std::string_view s) {
  for (std::size_t n : {1, 2, 3}) {
    if (s.size() >= n && space_prefix(s.substr(s.size() - n)) == n) return n;
  }
  return 0;
}

std::string_view unicode_trim(std::string_view s) {
  while (std::size_t n = space_prefix(s)) s.remove_prefix(n);
  while (std::size_t n = space_suffix(s)) s.remove_suffix(n);
  return s;
}

}  // namespace

boost::asio::awaitable<CreditsInfo> get_credits(const ApiClient& client) {
  ApiRequest req;
  req.path = "/credits";
  co_return decode_answer<CreditsInfo>(co_await send_expecting_body(client, std::move(req)));
}

QueryList ledger_query(std::optional<std::uint32_t> limit, const std::optional<std::string>& cursor) {
  QueryList pairs;
  pairs.reserve(2);
  if (limit) pairs.emplace_back("limit", std::to_string(*limit));
  if (cursor) pairs.emplace_back("before", *cursor);
  return pairs;
}

std::string voucher_code_from_link(std::string_view text) {
  std::string_view trimmed = unicode_trim(text);
  constexpr std::string_view kKey = "invite=";
  for (std::size_t at = trimmed.find(kKey); at != std::string_view::npos; at = trimmed.find(kKey, at + 1)) {
    if (at != 0 && trimmed[at - 1] != '?' && trimmed[at - 1] != '&') continue;
    std::string_view value = trimmed.substr(at + kKey.size());
    value = value.substr(0, value.find_first_of("&#"));
    value = unicode_trim(value);
    if (!value.empty()) return std::string(value);
    break;
  }
  return std::string(trimmed);
}

}  // namespace jorvanteli::api
