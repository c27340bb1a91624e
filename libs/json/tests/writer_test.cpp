/*
 * Tests the JSON output side: float text that parses back to the same double, string escaping,
 * compact and pretty printing, the streaming Writer, splicing raw JSON into a Writer, and building
 * and comparing Values. A Value, whether parsed or built, prints its object keys in byte order,
 * while the Writer keeps members in the order the caller emits them. Each test writes into its own
 * fresh string, so no state passes between tests.
 */
#include "jorvanteli/json/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "jorvanteli/json/kept_text.hpp"
#include "jorvanteli/json/value.hpp"

namespace json = jorvanteli::json;

namespace {

// Whole-number doubles keep ".0" so they read back as floats rather than integers; 1e16 takes
// exponent form while 9007199254740994.0 stays positional. NaN and infinities have no JSON form
// and become null.
TEST(Writer, FloatsAreShortestWithFractionOrExponent) {
  const std::pair<double, const char*> cases[] = {
      {3.0, "3.0"},
      {1.5, "1.5"},
      {1e100, "1e100"},
      {100.0, "100.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {0.0001, "0.0001"},
      {1e-7, "1e-7"},
      {1.25e-7, "1.25e-7"},
      {1e16, "1e16"},
      {9007199254740994.0, "9007199254740994.0"},
      {1.2345678901234568e20, "1.2345678901234568e20"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {std::nan(""), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [d, text] : cases) {
    EXPECT_EQ(json::double_text(d), text);
  }
}

// Random 64-bit patterns read as doubles reach subnormals and extreme exponents; the fixed seed
// keeps runs repeatable.
TEST(Writer, FloatsReadBackExactly) {
  std::mt19937_64 rng(42);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    // Non-finite patterns are skipped because they are written as null, which would not parse back
    // as a float.
    if (!std::isfinite(d)) continue;
    std::string t = json::double_text(d);
    json::Value v = json::parse(t);
    ASSERT_TRUE(v.is_float()) << t;
    // Exact equality: the text must give back the very same double.
    ASSERT_EQ(*v.as_f64(), d) << t;
  }
}

TEST(Writer, StringEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain / text", "\"plain / text\""},
      {"\"\\", "\"\\\"\\\\\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\0\x01\x0b\x1f", 4), "\"\\u0000\\u0001\\u000b\\u001f\""},
      {"\x7f\xc3\xa9\xf0\x9f\x98\x80", "\"\x7f\xc3\xa9\xf0\x9f\x98\x80\""},
      // Bytes that are not UTF-8 never reach the output.
      {"a\xff" "b\xc3", "\"a\xef\xbf\xbd" "b\xef\xbf\xbd\""},
  };
  for (const auto& [in, want] : cases) {
    std::string out;
    json::write_string(out, in);
    EXPECT_EQ(out, want);
  }
}

TEST(Writer, PrettyAndCompactValues) {
  // Keys arrive out of order, and "e": 7.0 checks that the float kind survives.
  json::Value v = json::parse(R"({"b": 1, "a": [], "c": {"y": [1, {"z": null}], "x": {}}, "d": -7, "e": 7.0})");
  EXPECT_EQ(json::to_string(v), R"({"a":[],"b":1,"c":{"x":{},"y":[1,{"z":null}]},"d":-7,"e":7.0})");
  EXPECT_EQ(json::to_pretty(v),
            "{\n"
            "  \"a\": [],\n"
            "  \"b\": 1,\n"
            "  \"c\": {\n"
            "    \"x\": {},\n"
            "    \"y\": [\n"
            "      1,\n"
            "      {\n"
            "        \"z\": null\n"
            "      }\n"
            "    ]\n"
            "  },\n"
            "  \"d\": -7,\n"
            "  \"e\": 7.0\n"
            "}");
  // Empty containers stay on one line in pretty mode too.
  EXPECT_EQ(json::to_pretty(json::Value::array()), "[]");
  EXPECT_EQ(json::to_pretty("x"), "\"x\"");
}

// key() pairs the key with whatever value call follows it, here null() or begin_object(). A whole
// Value given to value() still prints its keys sorted, as {"a":2,"b":1} shows.
TEST(Writer, StreamsMembersInTheCallersOrder) {
  std::string line;
  json::Writer w(line);
  w.begin_object()
      .member("status", "logged_in")
      .key("user")
      .begin_object()
      .member("id", "u1")
      .member("email", "a@b")
      .key("name")
      .null()
      .end_object()
      .member("expires_in", std::int64_t{-5})
      .member("n", 3u)
      .member("ratio", 0.5)
      .key("list")
      .begin_array()
      .value(true)
      .value(json::Value::object({{"b", 1}, {"a", 2}}))
      .end_array()
      .end_object();
  EXPECT_EQ(line,
            R"({"status":"logged_in","user":{"id":"u1","email":"a@b","name":null},"expires_in":-5,"n":3,"ratio":0.5,"list":[true,{"a":2,"b":1}]})");

  std::string pretty;
  json::Writer p(pretty, json::Style::Pretty);
  p.begin_object().member("z", 1).key("a").begin_array().end_array().end_object();
  EXPECT_EQ(pretty, "{\n  \"z\": 1,\n  \"a\": []\n}");
}

TEST(KeptText, RawJsonInRequestBodies) {
  std::string body;
  json::Writer w(body);
  w.begin_object().key("values");
  json::write_raw_json(" { \"b\" : [1.50, 2], \"a\": \"\\u00e9\" } \n", w);
  w.member("expected_revision", -1).end_object();
  EXPECT_EQ(body, "{\"values\":{\"a\":\"\xc3\xa9\",\"b\":[1.5,2]},\"expected_revision\":-1}");

  std::string bad;
  json::Writer w2(bad);
  w2.begin_object().key("graph");
  const std::size_t before = bad.size();
  EXPECT_THROW(json::write_raw_json("{\"a\":1,}", w2), json::DecodeError);
  // The trailing comma fails the parse before anything is appended, so the body keeps its earlier
  // size.
  EXPECT_EQ(bad.size(), before);
}

TEST(KeptText, TextToValue) {
  // An absent optional yields null rather than a parse error.
  EXPECT_TRUE(json::json_text_to_value(std::optional<std::string>()).is_null());
  EXPECT_EQ(json::json_text_to_value(std::string_view("[1] \n")), json::Value::array({1}));
  EXPECT_EQ(json::json_text_to_value(std::string("\"x\"")), json::Value("x"));
  EXPECT_EQ(json::json_text_to_value(std::optional<std::string>("true")), json::Value(true));
  try {
    json::json_text_to_value(std::string_view("{} x"));
    FAIL();
  } catch (const json::DecodeError& e) {
    // Column 4 is the 'x' after "{} ", counting from 1.
    EXPECT_STREQ(e.what(), "trailing characters at line 1 column 4");
  }
}

TEST(Value, BuildingAndReading) {
  json::Value v = json::Value::object({{"name", "p"}, {"count", 3}, {"ok", true}, {"none", nullptr}});
  // operator[] on a missing key creates a member that push_back turns into an array; chained []
  // creates objects on the way.
  v["list"].push_back(1);
  v["list"].push_back("two");
  v["nested"]["deep"] = 2.5;
  // insert replaces the earlier 3, and the unsigned 4 still reads through as_i64.
  v.insert("count", std::uint64_t{4});
  EXPECT_EQ(json::to_string(v),
            R"({"count":4,"list":[1,"two"],"name":"p","nested":{"deep":2.5},"none":null,"ok":true})");
  EXPECT_EQ(*v.find("count")->as_i64(), 4);
  EXPECT_EQ(v.find("missing"), nullptr);
  // Indexing into a string value throws instead of converting it.
  EXPECT_THROW(v["name"]["x"], std::logic_error);

  std::optional<std::string> absent;
  EXPECT_TRUE(json::Value(absent).is_null());
  EXPECT_EQ(json::Value(std::optional<int>(5)), json::Value(5));

  // Integers compare by value whatever their kind; floats are their own kind.
  EXPECT_EQ(json::parse("5"), json::Value(5));
  EXPECT_NE(json::parse("5.0"), json::Value(5));
  EXPECT_EQ(json::parse("-1"), json::Value(-1));
  // -1 has no u64 form and 2^64-1 no i64 form, so those accessors give none.
  EXPECT_FALSE(json::parse("-1").as_u64());
  EXPECT_FALSE(json::parse("18446744073709551615").as_i64());

  // Keys are ordered by bytes; a repeated key keeps its last value.
  json::Value o = json::parse(R"({"b":1,"B":2,"\u00e9":3,"a":4,"a":5})");
  // Byte order puts "B" (0x42) before "a" (0x61) and é's lead byte 0xc3 last; the later "a":5
  // replaced "a":4.
  EXPECT_EQ(json::to_string(o), "{\"B\":2,\"a\":5,\"b\":1,\"\xc3\xa9\":3}");
}

}  // namespace
