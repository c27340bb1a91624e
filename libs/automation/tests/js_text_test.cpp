/*
 * Checks JavaScript-style number text: format_js_number must print a double as String(x) would,
 * and write_js_json writes compact JSON with sorted keys and numbers in that style.
 */
#include "jorvanteli/automation/js_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>

#include "jorvanteli/json/value.hpp"

namespace jorvanteli::automation {
namespace {

TEST(JsNumber, Table) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {100.0, "100"},
      {1234.5, "1234.5"},
      {1.2345678901234568e20, "123456789012345680000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {1e-6, "0.000001"},
      {1.5e-6, "0.0000015"},
      {1e-7, "1e-7"},
      {1.25e-7, "1.25e-7"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
  };
  // The cases cover -0 as "0", plain digits up to 1e21 and exponent form from there, and decimals
  // down to 1e-6 with exponent form below it.
  for (const auto& [x, text] : cases) EXPECT_EQ(format_js_number(x), text) << text;
}

// js_number_golden.tsv: bits and String(x) as node printed them.
TEST(JsNumber, MatchesTheJavaScriptTable) {
  std::ifstream in(std::string(JV_TEST_DATA_DIR) + "/js_number_golden.tsv");
  ASSERT_TRUE(in) << "missing golden table";
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    // Each line holds the double's bits in hex, a tab, then the expected text; bit_cast reads the
    // bits back as the double itself.
    const auto bits = std::stoull(line.substr(0, tab), nullptr, 16);
    const std::string expected = line.substr(tab + 1);
    ASSERT_EQ(format_js_number(std::bit_cast<double>(static_cast<std::uint64_t>(bits))), expected) << line;
    ++checked;
  }
  // Guards against a short or empty table passing silently.
  EXPECT_GT(checked, 4000);
}

TEST(JsJson, CompactWithEditorNumbers) {
  // Integers too big for a double come out rounded, as in 9007199254740993 to ...992 and the u64
  // maximum to 18446744073709552000.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"9007199254740993", "9007199254740992"},
      {"1000000000000000000000", "1e+21"},
      {R"({"b": 1, "a": [true, null, 2.50]})", R"({"a":[true,null,2.5],"b":1})"},
      {R"("line\nbreak\u0001\u000b\"\\/é")", R"("line\nbreak\u0001\u000b\"\\/é")"},
      {R"([{}, []])", "[{},[]]"},
      {R"({"x": -0.0, "y": 1e-7})", R"({"x":0,"y":1e-7})"},
      {"18446744073709551615", "18446744073709552000"},
  };
  for (const auto& [source, text] : cases) EXPECT_EQ(write_js_json(json::parse(source)), text) << source;
}

}  // namespace
}  // namespace jorvanteli::automation
