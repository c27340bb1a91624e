// Redacts one secret from texts full of its spellings, whole, cut short and
// mixed, and holds the result to a slow and plain matcher over the same
// spellings: every start tried with every spelling of every character. Any
// difference, and any sanitizer report, is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "jorvanteli/api/secrets.hpp"
#include "secret_spellings.hpp"

namespace api = jorvanteli::api;
using jorvanteli::api::detail::ByteClass;
using jorvanteli::api::detail::SecretSpellings;
using jorvanteli::api::detail::Spelling;

namespace {

bool spelled_at(std::string_view text, std::size_t at, const Spelling& s) {
  if (at + s.size() > text.size()) return false;
  for (std::size_t k = 0; k < s.size(); ++k)
    if (!s[k].holds(static_cast<unsigned char>(text[at + k]))) return false;
  return true;
}

std::string reference_redact(std::string_view text, const SecretSpellings& units, bool& holds) {
  std::vector<std::size_t> markers;
  for (auto m = text.find(api::kRedacted); m != std::string_view::npos; m = text.find(api::kRedacted, m + 1))
    markers.push_back(m);
  std::vector<bool> hidden(text.size(), false);
  holds = false;
  for (std::size_t start = 0; start < text.size(); ++start) {
    std::vector<std::size_t> at{start};
    for (std::size_t u = 0; u < units.units(); ++u) {
      std::vector<std::size_t> next;
      for (std::size_t p : at)
        for (const Spelling& s : units.unit(u))
          if (spelled_at(text, p, s)) next.push_back(p + s.size());
      std::sort(next.begin(), next.end());
      next.erase(std::unique(next.begin(), next.end()), next.end());
      at = std::move(next);
    }
    for (std::size_t end : at) {
      bool within = false;
      for (std::size_t m : markers) within = within || (m <= start && end <= m + api::kRedacted.size());
      if (within) continue;
      holds = true;
      for (std::size_t p = start; p < end; ++p) hidden[p] = true;
    }
  }
  std::string out;
  for (std::size_t p = 0; p < text.size();) {
    if (!hidden[p]) {
      out += text[p++];
      continue;
    }
    out += api::kRedacted;
    while (p < text.size() && hidden[p]) ++p;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t secret_size = api::kShortestSecret + data[0] % 160;  // up to three words of units
  if (size < 1 + secret_size) return 0;
  const std::string_view secret(reinterpret_cast<const char*>(data) + 1, secret_size);
  const SecretSpellings units(secret);
  // The rest writes the text: a byte below 8 writes the secret's first units
  // (all of them for 0), each in the spelling the next byte picks; 8 writes
  // "<redacted>"; any other byte is itself.
  std::string text;
  for (std::size_t i = 1 + secret_size; i < size && text.size() < 2048; ++i) {
    const std::uint8_t b = data[i];
    if (b < 8) {
      const std::size_t count = b == 0 ? units.units() : std::min<std::size_t>(b, units.units());
      for (std::size_t u = 0; u < count; ++u) {
        const std::uint8_t pick = i + 1 < size ? data[++i] : 0;
        const Spelling& s = units.unit(u)[pick % units.unit(u).size()];
        for (const ByteClass& accepted : s) text += static_cast<char>((pick & 0x80) != 0 ? accepted.other : accepted.one);
      }
    } else if (b == 8) {
      text += api::kRedacted;
    } else {
      text += static_cast<char>(b);
    }
  }
  api::Secrets secrets;
  secrets.add(secret);
  bool holds = false;
  const std::string expected = reference_redact(text, units, holds);
  if (secrets.redact(text) != expected || secrets.holds(text) != holds) std::abort();
  return 0;
}
