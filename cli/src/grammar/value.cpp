/*
 * Turns the raw text of one argument into a typed Value, or into a Refusal whose message names the
 * accepted form. The number readers share read_decimal, which scans an optional sign and decimal
 * digits into an unsigned magnitude that stops growing once it overflows. read_unsigned and
 * read_signed then check the sign, the overflow flag and the magnitude against the type's range,
 * so a wrapped value never decides the answer.
 */
#include "grammar/value.hpp"

#include <fmt/format.h>

#include <limits>

#include "jorvanteli/json/utf8.hpp"

namespace jorvanteli::cli::grammar {
namespace {

// Reads an optional sign and decimal digits; the magnitude saturates so that
// overflow is caught by the range check that follows.
struct Decimal {
  bool ok = false;
  bool negative = false;
  bool overflow = false;
  std::uint64_t magnitude = 0;
};

Decimal read_decimal(std::string_view raw, bool allow_minus) {
  Decimal d;
  std::size_t i = 0;
  if (i < raw.size() && (raw[i] == '+' || (allow_minus && raw[i] == '-'))) {
    d.negative = raw[i] == '-';
    ++i;
  }
  // An empty string, or a sign with nothing after it, is left with ok false and is refused.
  if (i == raw.size()) return d;
  for (; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c < '0' || c > '9') return d;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying: magnitude * 10 + digit fits only while magnitude <= (max - digit)
    // / 10; after overflow the later characters are still checked as digits.
    if (d.magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      d.overflow = true;
    } else {
      d.magnitude = d.magnitude * 10 + digit;
    }
  }
  d.ok = true;
  return d;
}

ReadResult read_unsigned(std::string_view raw, std::uint64_t max) {
  const Decimal d = read_decimal(raw, false);
  if (!d.ok || d.overflow || d.magnitude > max)
    return Refusal{fmt::format("expected a whole number from 0 to {}", max)};
  return Value{d.magnitude};
}

ReadResult read_signed(std::string_view raw, std::int64_t min, std::int64_t max) {
  const Decimal d = read_decimal(raw, true);
  const auto refuse = [&] {
    return Refusal{fmt::format("expected a whole number from {} to {}", min, max)};
  };
  if (!d.ok || d.overflow) return refuse();
  // "-0" takes this branch with magnitude 0 and yields 0.
  if (d.negative) {
    // |min| computed without overflow: -(min + 1) + 1.
    const auto limit = static_cast<std::uint64_t>(-(min + 1)) + 1;
    if (d.magnitude > limit) return refuse();
    // For int64 min, limit is 9223372036854775808, which no int64 can hold, so the exact minimum
    // is returned directly instead of negating the magnitude; for int32 the limit is 2147483648.
    if (d.magnitude == limit) return Value{min};
    return Value{-static_cast<std::int64_t>(d.magnitude)};
  }
  if (d.magnitude > static_cast<std::uint64_t>(max)) return refuse();
  return Value{static_cast<std::int64_t>(d.magnitude)};
}

}  // namespace

ReadResult read_text(std::string_view raw) {
  if (!json::is_valid_utf8(raw)) return Refusal{"not valid UTF-8"};
  return Value{std::string(raw)};
}

// Accepts any bytes, including an empty string; no refusal is possible.
ReadResult read_path(std::string_view raw) {
  return Value{std::filesystem::path(std::string(raw))};
}

ReadResult read_u8(std::string_view raw) { return read_unsigned(raw, 255); }
ReadResult read_u32(std::string_view raw) { return read_unsigned(raw, 4294967295u); }
ReadResult read_u64(std::string_view raw) {
  return read_unsigned(raw, std::numeric_limits<std::uint64_t>::max());
}
ReadResult read_i32(std::string_view raw) {
  return read_signed(raw, std::numeric_limits<std::int32_t>::min(),
                     std::numeric_limits<std::int32_t>::max());
}
ReadResult read_i64(std::string_view raw) {
  return read_signed(raw, std::numeric_limits<std::int64_t>::min(),
                     std::numeric_limits<std::int64_t>::max());
}

ReadResult read_bool(std::string_view raw) {
  if (raw == "true") return Value{true};
  if (raw == "false") return Value{false};
  return Refusal{"expected true or false"};
}

}  // namespace jorvanteli::cli::grammar
