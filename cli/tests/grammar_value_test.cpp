// The value readers: decimal only, full range of each type, nothing else.
#include <gtest/gtest.h>

#include "cli.hpp"
#include "grammar/value.hpp"

namespace jorvanteli::cli {
namespace {

using grammar::Reader;
using grammar::Value;

// A reader returns either a Value or a Refusal; an unset expected means the row must be refused.
struct Case {
  Reader reader;
  std::string raw;
  std::optional<Value> expected;  // none: refused
};

// Unsigned results compare as uint64 and signed ones as int64, so each row also checks which
// alternative the reader picks. Bounds are exact: u8 takes 255 but not 256, and i32 takes
// -2147483648 but not -2147483649. Leading zeros stay decimal, only "+" may sign unsigned input,
// and blanks, hex, fractions and exponents are refused. read_text requires valid UTF-8, while
// read_path accepts any bytes.
TEST(ValueReaders, IntegersAreDecimalWithinTheirType) {
  using namespace grammar;
  const std::vector<Case> cases = {
      {read_u8, "255", Value{std::uint64_t{255}}},
      {read_u8, "256", {}},
      {read_u8, "010", Value{std::uint64_t{10}}},  // never octal
      {read_u8, "+0", Value{std::uint64_t{0}}},
      {read_u8, "-0", {}},  // no sign but "+" for unsigned types
      {read_u8, "0x10", {}},
      {read_u8, "", {}},
      {read_u8, "+", {}},
      {read_u8, " 1", {}},
      {read_u32, "4294967295", Value{std::uint64_t{4294967295u}}},
      {read_u32, "4294967296", {}},
      {read_u64, "18446744073709551615", Value{std::uint64_t{18446744073709551615u}}},
      {read_u64, "18446744073709551616", {}},
      {read_u64, "99999999999999999999999999", {}},
      {read_u64, "00000000000000000000000000042", Value{std::uint64_t{42}}},
      {read_i32, "-2147483648", Value{std::int64_t{-2147483648LL}}},
      {read_i32, "-2147483649", {}},
      {read_i32, "2147483647", Value{std::int64_t{2147483647}}},
      {read_i32, "2147483648", {}},
      {read_i32, "1.0", {}},
      {read_i32, "1e3", {}},
      {read_i64, "-9223372036854775808", Value{INT64_MIN}},
      {read_i64, "-9223372036854775809", {}},
      {read_i64, "9223372036854775807", Value{INT64_MAX}},
      {read_i64, "9223372036854775808", {}},
      {read_i64, "--1", {}},
      {read_bool, "true", Value{true}},
      {read_bool, "True", {}},
      {read_text, "caf\xC3\xA9", Value{std::string("caf\xC3\xA9")}},
      {read_text, "\xC3", {}},
      {read_text, "\xED\xA0\x80", {}},  // a surrogate
      {read_text, "\xC0\xAF", {}},      // overlong
      {read_path, "\xff", Value{std::filesystem::path("\xff")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    const auto r = c.reader(c.raw);
    if (c.expected) {
      // An unexpected refusal prints its message, so the failing row explains itself.
      ASSERT_TRUE(std::holds_alternative<Value>(r)) << std::get<grammar::Refusal>(r).message;
      EXPECT_TRUE(std::get<Value>(r) == *c.expected);
    } else {
      EXPECT_TRUE(std::holds_alternative<grammar::Refusal>(r));
    }
  }
}

// Rates trim surrounding blanks, including non-ASCII spaces, and accept "+" and leading zeros, but
// only 1, 5, 10 or 20 pass. 4294967301 is 2^32 + 5, so refusing it shows the value does not wrap
// around to the allowed 5.
TEST(ValueReaders, RateAndFraction) {
  const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> rates = {
      {"1", 1}, {"05", 5}, {" 20\t", 20}, {"\xC2\xA0" "10\xE3\x80\x80", 10}, {"+10", 10},
      {"2", {}}, {"-5", {}}, {"+", {}}, {"", {}}, {"4294967301", {}}, {"1 0", {}}};
  for (const auto& [text, expected] : rates) {
    SCOPED_TRACE(text);
    const auto r = parse_autoclicker_rate(text);
    if (expected) {
      EXPECT_EQ(std::get<std::uint32_t>(r), *expected);
    } else {
      EXPECT_EQ(std::get<std::string>(r), "rate must be one of 1, 5, 10, 20");
    }
  }
  // Fractions run from 0 to 1 inclusive, with blanks trimmed and exponents allowed; a minus sign,
  // NaN, infinity and trailing text are all refused.
  const std::vector<std::pair<std::string, std::optional<double>>> fractions = {
      {"0", 0.0}, {"1", 1.0}, {" 0.5 ", 0.5}, {"+.25", 0.25}, {"1e-1", 0.1}, {"1.0001", {}},
      {"-0.1", {}}, {"NaN", {}}, {"inf", {}}, {"half", {}}, {"", {}}, {"+-0.5", {}}, {"0.5x", {}},
      // Too small for a double: a standard reader rounds it to 0; too large stays refused.
      {"1e-400", 0.0}, {"1e400", {}}};
  for (const auto& [text, expected] : fractions) {
    SCOPED_TRACE(text);
    const auto r = parse_fraction(text);
    if (expected) {
      EXPECT_DOUBLE_EQ(std::get<double>(r), *expected);
    } else {
      EXPECT_EQ(std::get<std::string>(r), "must be a number from 0 to 1");
    }
  }
}

}  // namespace
}  // namespace jorvanteli::cli
