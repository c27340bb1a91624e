/*
 * Parses release version text and orders versions by semantic-version precedence. parse_version
 * trims the text, drops a leading "v" and any build metadata, then splits a three-number core from
 * dot-separated pre-release identifiers. compare_precedence compares the core numbers and then the
 * identifier lists, using compare_identifiers for each pair. version_newer joins the two and
 * counts any text that fails to parse as not newer.
 */
#include "update/version.hpp"

#include <algorithm>
#include <charconv>

#include "jorvanteli/platform/unicode.hpp"

namespace jorvanteli::cli::update {
namespace {

std::optional<std::uint64_t> parse_u64(std::string_view digits) {
  // The digit test refuses empty text and any sign before from_chars runs; leading zeros pass, so
  // "007" reads as 7.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                     [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // An error code here means a value above 18446744073709551615, which is refused rather than
  // wrapped.
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

int compare_identifiers(const std::string& a, const std::string& b) {
  auto na = parse_u64(a);
  auto nb = parse_u64(b);
  // Numeric pairs compare by value: "2" ranks below "10", though as text it would rank above.
  if (na && nb) return *na < *nb ? -1 : (*na > *nb ? 1 : 0);
  if (na) return -1;  // numeric identifiers sort below alphanumeric ones
  if (nb) return 1;
  int c = std::string_view(a).compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::optional<ReleaseVersion> parse_version(std::string_view text) {
  text = platform::trim_white_space(text);
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  // Metadata goes before the "-" search, so "1.0.0+b-1" has no pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);

  std::string_view core = text;
  std::optional<std::string_view> pre;
  // The first "-" splits, so "1.2.3-rc-1" gives the single identifier "rc-1".
  if (auto minus = text.find('-'); minus != std::string_view::npos) {
    core = text.substr(0, minus);
    pre = text.substr(minus + 1);
  }

  ReleaseVersion v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = core.find('.');
    std::string_view piece = i < 2 ? core.substr(0, dot) : core;
    if (i < 2 && dot == std::string_view::npos) return std::nullopt;
    auto n = parse_u64(piece);
    if (!n) return std::nullopt;
    *parts[i] = *n;
    if (i < 2) core.remove_prefix(dot + 1);
  }

  if (pre) {
    std::string_view rest = *pre;
    for (;;) {
      auto dot = rest.find('.');
      std::string_view id = rest.substr(0, dot);
      // Refuses "1.0.0-" and "1.0.0-a..b", keeping every stored identifier non-empty.
      if (id.empty()) return std::nullopt;
      v.pre_release.emplace_back(id);
      if (dot == std::string_view::npos) break;
      rest.remove_prefix(dot + 1);
    }
  }
  return v;
}

int compare_precedence(const ReleaseVersion& a, const ReleaseVersion& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A release ranks above any of its pre-releases.
  if (a.pre_release.empty() || b.pre_release.empty())
    return a.pre_release.empty() == b.pre_release.empty() ? 0 : (a.pre_release.empty() ? 1 : -1);
  std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i)
    if (int c = compare_identifiers(a.pre_release[i], b.pre_release[i])) return c;
  // All shared identifiers equal: the longer list ranks higher, so "1.0.0-rc" is below
  // "1.0.0-rc.1".
  if (a.pre_release.size() == b.pre_release.size()) return 0;
  return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

bool version_newer(std::string_view a, std::string_view b) {
  auto va = parse_version(a);
  auto vb = parse_version(b);
  return va && vb && compare_precedence(*va, *vb) > 0;
}

}  // namespace jorvanteli::cli::update
