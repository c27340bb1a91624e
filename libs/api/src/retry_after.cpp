// The pure parts of reading a refused answer: Retry-After, HTTP dates, the
// status phrases and the limit count found in a message.
#include <array>
#include <cctype>
#include <charconv>
#include <limits>
#include <vector>

#include "jorvanteli/api/response_error.hpp"

namespace jorvanteli::api {
namespace {

// Ceiling for every millisecond value here: retry_after_ms saturates to it when a second count
// would overflow, and parse_http_date_ms refuses any result that would pass it.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Only these six ASCII bytes count as space; any other byte, including one of a multi-byte UTF-8
// sequence, belongs to a word.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// An empty string is not all digits, and a sign is rejected, so callers must strip any '+' first.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// from_chars reports result_out_of_range past 18446744073709551615, so a count of 20 or more
// digits that is too large is refused rather than wrapped.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
  if (!all_digits(s)) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Runs of space separate words and no empty word is produced: several spaces between fields give
// one boundary, and leading or trailing space adds nothing.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    std::size_t start = i;
    while (i < s.size() && !is_space(s[i])) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// Three shapes are told apart by word count and a comma on the first word: six words (weekday,
// day, month, year, time, zone), four words whose second joins day, month and year with hyphens,
// and five words starting with a bare three-letter weekday and ending with the year. The weekday
// and zone words are never checked.
std::optional<std::uint64_t> date_ms(std::string_view text) {
  auto w = words(text);
  if (w.size() == 6 && w[0].ends_with(',')) return parse_http_date_ms(w[1], w[2], w[3], w[4]);
  if (w.size() == 4 && w[0].ends_with(',')) {
    std::string_view dmy = w[1];
    auto a = dmy.find('-');
    if (a == std::string_view::npos) return std::nullopt;
    auto b = dmy.find('-', a + 1);
    if (b == std::string_view::npos) return std::nullopt;
    auto year = parse_u64(dmy.substr(b + 1));
    if (!year) return std::nullopt;
    std::uint64_t y = *year;
    // A short year is widened: 0 to 69 land in the 2000s and 70 to 99 in the 1900s, so 69 becomes
    // 2069 and 70 becomes 1970; a value of 100 or more passes as written.
    if (y <= 69) y += 2000;
    else if (y <= 99) y += 1900;
    return parse_http_date_ms(dmy.substr(0, a), dmy.substr(a + 1, b - a - 1), std::to_string(y), w[2]);
  }
  // In this shape the month comes before the day and the year is last, hence the reordered
  // arguments.
  if (w.size() == 5 && w[0].size() == 3 && w[0].find(',') == std::string_view::npos) {
    return parse_http_date_ms(w[2], w[1], w[4], w[3]);
  }
  return std::nullopt;
}

}  // namespace

// Any status not listed, such as 402, falls back to the generic phrase.
std::string_view status_phrase(std::uint16_t status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 422: return "Unprocessable Entity";
    case 426: return "Upgrade Required";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Request failed";
  }
}

// Counts days from year 1970, month 1, day 1 by starting each year in March, so the leap day ends
// it, and splitting years into 400-year eras of 146097 days. For year 1970, month 1, day 1: y
// becomes 1969, era is 4, yoe is 369, doy is 306 and doe is 135080, and 4 * 146097 + 135080 -
// 719468 gives 0.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (static_cast<std::int64_t>(m) + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The month matches case-insensitively against three-letter names, and the seconds field may reach
// 60.
std::optional<std::uint64_t> parse_http_date_ms(std::string_view day, std::string_view month,
                                                std::string_view year, std::string_view time) {
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  auto d = parse_u64(day);
  auto y = parse_u64(year);
  if (!d || !y || month.size() != 3) return std::nullopt;
  unsigned m = 0;
  for (unsigned i = 0; i < kMonths.size(); ++i) {
    bool same = true;
    for (int k = 0; k < 3; ++k)
      if (std::tolower(static_cast<unsigned char>(month[k])) != kMonths[i][k]) same = false;
    if (same) m = i + 1;
  }
  if (m == 0) return std::nullopt;
  auto c1 = time.find(':');
  if (c1 == std::string_view::npos) return std::nullopt;
  auto c2 = time.find(':', c1 + 1);
  if (c2 == std::string_view::npos) return std::nullopt;
  auto hh = parse_u64(time.substr(0, c1));
  auto mm = parse_u64(time.substr(c1 + 1, c2 - c1 - 1));
  auto ss = parse_u64(time.substr(c2 + 1));
  if (!hh || !mm || !ss || *hh >= 24 || *mm >= 60 || *ss >= 61) return std::nullopt;
  // Keep the arithmetic inside 64 bits: years and days beyond these bounds overflow the result anyway.
  if (*y > 1'000'000'000'000ULL || *d > 1'000'000'000'000ULL) return std::nullopt;
  // The day is added to the first of the month. For year 1970, month jan, day 2 and time 00:00:10,
  // days is 1 and the result is 86400000 + 10000 = 86410000.
  std::int64_t days = days_from_civil(static_cast<std::int64_t>(*y), m, 1) + static_cast<std::int64_t>(*d) - 1;
  // Days before day 0 cannot be held in the unsigned result, so they are refused.
  if (days < 0) return std::nullopt;
  constexpr std::uint64_t kDayMs = 86'400'000;
  if (static_cast<std::uint64_t>(days) > kMax / kDayMs) return std::nullopt;
  const std::uint64_t day_ms = static_cast<std::uint64_t>(days) * kDayMs;
  // The time is at most 23:59:60, which is 86400000 ms, so this product cannot overflow.
  const std::uint64_t time_ms = (*hh * 3600 + *mm * 60 + *ss) * 1000;
  if (time_ms > kMax - day_ms) return std::nullopt;
  return day_ms + time_ms;
}

// A plain decimal, optionally after '+', is a delay in seconds: "120" gives 120000 ms, and a count
// above kMax / 1000 saturates to kMax. Anything else is read as an HTTP date and turned into the
// wait from now_ms, which must count milliseconds from the same origin as parse_http_date_ms. A
// date already past gives 0.
std::optional<std::uint64_t> retry_after_ms(std::string_view header, std::uint64_t now_ms) {
  std::string_view text = trim(header);
  if (text.empty()) return std::nullopt;
  std::string_view digits = text.front() == '+' ? text.substr(1) : text;
  if (all_digits(digits)) {
    // A digit string too long for 64 bits fails here and falls through to the date parser, which
    // refuses a single word, so the header yields nothing.
    if (auto secs = parse_u64(digits)) {
      if (*secs > kMax / 1000) return kMax;
      return *secs * 1000;
    }
  }
  auto instant = date_ms(text);
  if (!instant) return std::nullopt;
  return *instant > now_ms ? *instant - now_ms : 0;
}

// Searches a lowercased copy for the earlier of "maximum count" and "creatable count", then takes
// the first digit run after the next " is " or, failing that, the next ':'. For "Maximum count is
// 5 scripts", at is 0, after is 13, " is " starts at 13, rest is 17 and the result is 5.
std::optional<std::uint64_t> count_from_message(std::string_view message) {
  std::string text(message);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t from = 0;
  for (;;) {
    std::size_t a = text.find("maximum count", from);
    std::size_t b = text.find("creatable count", from);
    // npos is the largest size_t, so the minimum picks whichever phrase occurs first and is npos
    // only when neither does.
    std::size_t at = std::min(a, b);
    if (at == std::string::npos) return std::nullopt;
    // 13 and 15 are the lengths of the two phrases.
    std::size_t after = at + (at == a ? 13 : 15);
    std::size_t sep = text.find(" is ", after);
    std::size_t rest;
    if (sep != std::string::npos) {
      rest = sep + 4;
    } else if (std::size_t colon = text.find(':', after); colon != std::string::npos) {
      rest = colon + 1;
    } else {
      // Neither separator follows this phrase, so the search resumes one byte later.
      from = at + 1;
      continue;
    }
    while (rest < text.size() && (text[rest] < '0' || text[rest] > '9')) ++rest;
    std::size_t end = rest;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // A separator with no digit after it ends the search instead of trying a later phrase.
    if (end == rest) return std::nullopt;
    return parse_u64(std::string_view(text).substr(rest, end - rest));
  }
}

}  // namespace jorvanteli::api
