#include "jorvanteli/automation/tidy_splice.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace jorvanteli::automation {
namespace {

struct Spliced {
  std::string text;
  std::size_t edits = 0;
  std::string error;
};

Spliced splice(std::string_view text, const std::vector<PositionMove>& moves) {
  auto r = splice_positions(text, moves);
  if (auto* e = std::get_if<std::string>(&r)) return {"", 0, *e};
  auto& ok = std::get<SpliceResult>(r);
  return {ok.text, ok.edits, ""};
}

TEST(TidySplice, ReplacesSkipsAndInserts) {
  struct Case {
    std::string text;
    std::vector<PositionMove> moves;
    std::string out;
    std::size_t edits;
  };
  const std::vector<Case> cases = {
      // Replaced whole, whatever its spelling; the blank before it stays.
      {R"({"nodes":[{"id":"a","pos": { "y" : 5 , "x" : 1 },"type":"t"}]})", {{"a", 90, 36}},
       R"({"nodes":[{"id":"a","pos": {"x":90,"y":36},"type":"t"}]})", 1},
      // Already there (10.0 reads as 10): no edit.
      {R"({"nodes":[{"pos":{"x":10.0,"y":-0},"id":"a"}]})", {{"a", 10, 0}},
       R"({"nodes":[{"pos":{"x":10.0,"y":-0},"id":"a"}]})", 0},
      // A string, or an object without y, is replaced.
      {R"({"nodes":[{"id":"a","pos":"here"},{"id":"b","pos":{"x":1}}]})", {{"a", 1, 2}, {"b", 1, 2}},
       R"({"nodes":[{"id":"a","pos":{"x":1,"y":2}},{"id":"b","pos":{"x":1,"y":2}}]})", 2},
      // Inserted right after the last value, before the line break.
      {"{\"nodes\": [\n  {\n    \"id\": \"a\",\n    \"type\": \"delay\"\n  }\n]}", {{"a", -0.5, 1e21}},
       "{\"nodes\": [\n  {\n    \"id\": \"a\",\n    \"type\": \"delay\",\"pos\":{\"x\":-0.5,\"y\":1e+21}\n  }\n]}", 1},
      // Empty nodes, ids that are not strings, unknown ids: untouched.
      {R"({"nodes":[{},{"id":7},{"id":"zz"},5,[1]]})", {{"a", 1, 1}, {"7", 1, 1}},
       R"({"nodes":[{},{"id":7},{"id":"zz"},5,[1]]})", 0},
      // Two nodes of one id: both edited. The later move of an id wins.
      {R"({"nodes":[{"id":"a"},{"id":"a","pos":null}]})", {{"a", 1, 1}, {"a", 2, 3}},
       R"({"nodes":[{"id":"a","pos":{"x":2,"y":3}},{"id":"a","pos":{"x":2,"y":3}}]})", 2},
      // Keys are compared decoded; a later id or pos wins; other members are kept.
      {R"({"meta":{"nodes":[{"id":"a"}]},"n\u006fdes":[{"\u0069d":"b","id":"a","p\u006fs":1,"pos":{"x":1,"y":1}}]})",
       {{"a", 1, 1}},
       R"({"meta":{"nodes":[{"id":"a"}]},"n\u006fdes":[{"\u0069d":"b","id":"a","p\u006fs":1,"pos":{"x":1,"y":1}}]})", 0},
      // A top-level nodes that is not an array is passed over; scalars are
      // not checked; whitespace and CRLF survive.
      {"\r\n{ \"nodes\" : 1E2 ,\t\"x\": tru }\r\n", {{"a", 1, 1}}, "\r\n{ \"nodes\" : 1E2 ,\t\"x\": tru }\r\n", 0},
      {"{}", {{"a", 1, 1}}, "{}", 0},
      {R"({"nodes":[]})", {}, R"({"nodes":[]})", 0},
  };
  for (const Case& c : cases) {
    const Spliced r = splice(c.text, c.moves);
    EXPECT_EQ(r.error, "") << c.text;
    EXPECT_EQ(r.text, c.out) << c.text;
    EXPECT_EQ(r.edits, c.edits) << c.text;
  }
}

TEST(TidySplice, Errors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "expected '{' at byte 0"},
      {"  [1]", "expected '{' at byte 2"},
      {R"({"nodes":[{"id":"a"},]})", "unexpected byte 21"},
      {R"({"nodes":[{"id":"a",}]})", "expected a string at byte 20"},
      {R"({"nodes":[{"id":"a"}]} x)", "trailing characters after the graph"},
      {R"({"nodes":[{"id" 1}]})", "expected ':' at byte 16"},
      {R"({"nodes":[{"id":"a" "x":1}]})", "expected '}' at byte 20"},
      {R"({"nodes":[{"id":"a"} {}]})", "expected ']' at byte 21"},
      {R"({"a":[1 2]})", "expected ']' at byte 8"},
      {R"({"a":{"b":1 "c":2}})", "expected '}' at byte 12"},
      {R"({"a":"open)", "unterminated string"},
      {R"({"a":"\)", "unterminated string"},
      {R"({"a":)", "unexpected end"},
      {R"({"a":[)", "unexpected end"},
      {R"({"a":{)", "expected a string at byte 6"},
      {R"({"a":[1,)", "unexpected end"},
      {R"({"a":)" "\n ]", "unexpected byte 7"},
      {R"({"a" )", "expected ':' at byte 5"},
      {R"({"a":1)", "expected '}' at byte 6"},
      {"{\"a\":\"\\q\"}", "invalid escape at line 1 column 3"},
      {"{\"a\":\"\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(splice(text, {{"a", 1, 1}}).error, message) << text;
}

TEST(TidySplice, RefusesPositionsThatAreNotFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(splice(R"({"nodes":[{"id":"a"}]})", {{"a", nan, 1}}).error,
            "the new position of node a is not a finite number");
  EXPECT_EQ(splice(R"({"nodes":[{"id":"a"}]})", {{"a", nan, 1}, {"a", 1, 1}}).edits, 1u);
}

TEST(TidySplice, DeepValuesNeedNoCallStack) {
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  const std::string text = R"({"nodes":[{"id":"a","x":)" + deep + "}]}";
  const Spliced r = splice(text, {{"a", 1, 2}});
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.edits, 1u);
  EXPECT_TRUE(r.text.ends_with(R"(]]],"pos":{"x":1,"y":2}}]})"));
}

}  // namespace
}  // namespace jorvanteli::automation
