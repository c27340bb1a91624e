/*
 * Reads the trimmed rate text as an unsigned number and accepts it only when it equals one of the
 * listed rates.
 */
#include "ops/args/autoclicker.hpp"

#include "grammar/value.hpp"
#include "jorvanteli/platform/unicode.hpp"

namespace jorvanteli::cli {

std::variant<std::uint32_t, std::string> parse_autoclicker_rate(std::string_view text) {
  static constexpr std::uint32_t kRates[] = {1, 5, 10, 20};
  const auto read = grammar::read_u32(platform::trim_white_space(text));
  if (const auto* v = std::get_if<grammar::Value>(&read)) {
    const auto rate = static_cast<std::uint32_t>(std::get<std::uint64_t>(*v));
    for (auto allowed : kRates)
      if (rate == allowed) return rate;
  }
  // Reached both for text that does not read as a number and for a number outside the list, such
  // as 15.
  return std::string("rate must be one of 1, 5, 10, 20");
}

}  // namespace jorvanteli::cli
