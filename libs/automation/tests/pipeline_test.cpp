// The graph text pipeline reads a text once when it can: these hold that
// shortcut to the staged order (syntax, shape, typed read, rules) and the
// measured canonical text to the written one.
#include <gtest/gtest.h>

#include <string>

#include "jorvanteli/automation/errors.hpp"
#include "jorvanteli/automation/graph.hpp"
#include "jorvanteli/automation/validate.hpp"
#include "jorvanteli/json/error.hpp"
#include "jorvanteli/json/value.hpp"
#include "jorvanteli/json/writer.hpp"

namespace jorvanteli::automation {
namespace {

// Returns "ok" or the GraphError text, so each case compares one string. Any other exception
// escapes and fails the test.
std::string outcome(std::string_view text) {
  try {
    parse_graph_text(text);
    return "ok";
  } catch (const GraphError& e) {
    return e.what();
  }
}

// Wraps inner in `levels` brackets on each side, so nested(2) gives [[1]]. The tests use it to
// reach the parser's nesting limit.
std::string nested(int levels, std::string_view inner = "1") {
  return std::string(static_cast<std::size_t>(levels), '[') + std::string(inner) +
         std::string(static_cast<std::size_t>(levels), ']');
}

TEST(GraphPipeline, ShapeFaultsRankBeforeTheTypedRead) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The shape check ranks first and reads the last of repeated members. With version 1.5 then 1,
  // the shape passes and the typed read stops at 1.5. With 1 then 1, the typed read reports the
  // duplicate. With 1 then 1.5, the shape already refuses the version. A syntax error later in the
  // text still outranks both.
  const Case cases[] = {
      // The node fails the typed read first in the text, but the shape ranks first.
      {R"({"nodes":[{"id":5}],"version":"1"})", "automation graph rejected: automation graph 'version' must be an integer"},
      {R"({"nodes":[{"id":5}]})", "automation graph rejected: automation graph is missing 'version'"},
      {R"({"version":1,"nodes":[{"id":5}],"nodes":{}})",
       "automation graph rejected: automation graph 'nodes' must be an array"},
      // A repeated member: the typed read refuses it, the shape reads the last.
      {R"({"version":1.5,"version":1,"nodes":[]})",
       "automation graph is not valid JSON: invalid type: floating point `1.5`, expected i64 at line 1 column 15"},
      {R"({"version":1,"version":1,"nodes":[]})",
       "automation graph is not valid JSON: duplicate field `version` at line 1 column 23"},
      {R"({"version":1,"version":1.5,"nodes":[]})",
       "automation graph rejected: automation graph 'version' must be an integer"},
      // A syntax fault after a typed-read fault is still the syntax fault.
      {R"({"version":1,"nodes":[{"id":5}]]})", "automation graph is not valid JSON: expected `,` or `}` at line 1 column 32"},
      {"[1,2", "automation graph is not valid JSON: EOF while parsing a list at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.error) << c.text;
}

TEST(GraphPipeline, MembersNotKeptAreHeldToTheParsersLimits) {
  // Unknown members of edges, positions, bitmaps and assets are not kept, but
  // a text that json::parse refuses is refused here too.
  const std::string deep = nested(126);
  const std::string edge = R"({"version":1,"nodes":[],"exec_edges":[{"from":"a:b","to":"c:d","x":)";
  // Under the root, the edge list and the edge object, 124 levels of brackets read like a plain 1,
  // and one level more is refused at the limit.
  EXPECT_EQ(outcome(edge + nested(124) + "}]}"), outcome(edge + "1}]}"));
  EXPECT_EQ(outcome(edge + nested(125) + "}]}"),
            "automation graph is not valid JSON: recursion limit exceeded at line 1 column 192");
  // A number beyond a double's range is refused even in a member that is not kept.
  EXPECT_EQ(outcome(edge + "1e999}]}"), "automation graph is not valid JSON: number out of range at line 1 column 72");
  EXPECT_EQ(outcome(R"({"version":1,"nodes":[{"id":"s","type":"on_start","pos":{"x":1,"y":2,"z":-1e400}}]})"),
            "automation graph is not valid JSON: number out of range at line 1 column 79");
  // Two enclosing objects plus 126 levels reach the same depth as 125 levels under an edge.
  EXPECT_EQ(outcome(R"({"version":1,"nodes":[],"assets":{"bitmaps":[],"more":)" + deep + "}}"),
            "automation graph is not valid JSON: recursion limit exceeded at line 1 column 180");
  EXPECT_EQ(
      outcome(R"({"version":1,"nodes":[],"assets":{"bitmaps":[{"id":"b","w":1,"h":1,"data":"AAAAAA==","q":1e500}]}})"),
      "automation graph is not valid JSON: number out of range at line 1 column 94");
}

AutomationGraph read(std::string_view text) { return deserialize_graph(text); }

TEST(GraphPipeline, CanonicalTextMeasuredAndReadWithoutWriting) {
  // The texts mix forms: a position as an array and as an object, and 9007199254740993, which is 2
  // to the 53rd plus one and not exact as a double. They also hold the uint64 maximum, edges and
  // bitmaps as arrays, members out of order, and unknown members.
  const char* texts[] = {
      R"({"version":0,"nodes":[]})",
      R"({"version":-3,"revision":12,"nodes":[{"id":"é\u0001\"","type":"t","pos":[-0.0,1e300]},
          {"id":"b","type":"u","pos":{"x":9007199254740993,"y":-2.5},"params":{"n":-7,"f":0.1,"big":18446744073709551615,
          "s":"a\\b","l":{"type":"color","value":[1,2.5,3,4]},"p":{"type":"position","value":{"x":1,"y":-1}},
          "bb":["bbox",{"x":1,"y":2,"w":3,"h":1e-7}],"raw":[{"b":1,"a":[true,null]}],"o":{"$option":"k"},
          "e":{},"t":true,"z":null}}],
        "exec_edges":[["a:b","c:d"]],"data_edges":[{"from":"x","to":"y:z"},{"to":"q","from":"r"}],
        "assets":{"bitmaps":[{"id":"m","w":1,"h":2,"data":"AAAA","src_w":3,"src_h":4},["n",5,6,"",null,7]]},
        "variables":[{"name":"v","type":"int","default":1}],"options":[],"zz":"last"})",
      R"({"nodes":[{"type":"x","id":"y","bindings":{"pin":{"var":"v"}},"aa":[[[]]]}],"version":7,"exec_edges":[]})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const AutomationGraph g = read(text);
    const std::string written = write_graph_canonical(g);
    // The measured size must match the written length without writing. The value built directly
    // must equal the written text parsed, both as values and serialized.
    EXPECT_EQ(canonical_graph_size(g), written.size());
    const json::Value value = canonical_graph_value(g);
    EXPECT_EQ(value, json::parse(written));
    EXPECT_EQ(json::to_string(value), json::to_string(json::parse(written)));
  }
}

TEST(GraphPipeline, KeptTextThatDoesNotReadFailsAsTheWriteDoes) {
  AutomationGraph g = read(R"({"version":1,"nodes":[{"id":"a","type":"log"}]})");
  g.nodes[0].params.emplace("b", RawJson{"[1,"});
  g.nodes[0].params.emplace("a", RawJson{"{\"k\""});
  // The expected error belongs to the text under key a, though it was inserted second, so params
  // are written in key order.
  g.nodes[0].params.emplace("c", RawJson{"tru"});
  std::string written, measured;
  try {
    write_graph_canonical(g);
  } catch (const json::DecodeError& e) {
    written = e.display();
  }
  try {
    canonical_graph_size(g);
  } catch (const json::DecodeError& e) {
    measured = e.display();
  }
  EXPECT_EQ(written, "EOF while parsing an object at line 1 column 4");
  EXPECT_EQ(measured, written);
  // check_graph_core reports the same decode error, wrapped as invalid JSON.
  ASSERT_TRUE(check_graph_core(g));
  EXPECT_EQ(std::string(check_graph_core(g)->what()), "automation graph is not valid JSON: " + written);
}

TEST(GraphPipeline, BindingCheckSkipsACanonicalTextTooDeepToRead) {
  // A kept value 125 levels deep inside a node (3 levels) cannot be read back.
  const std::string unbound = R"({"version":1,"nodes":[{"id":"l","type":"log","bindings":{"text":{"var":"q"}}}],"variables":[]})";
  AutomationGraph g = read(unbound);
  ASSERT_TRUE(check_graph_core(g));
  // The unbound variable is reported while the extra member can still be read back.
  EXPECT_EQ(check_graph_core(g)->issues().at(0).kind, IssueKind::BadVariables);
  g.nodes[0].extra.emplace("deep", RawJson{nested(124)});
  EXPECT_EQ(check_graph_core(g)->issues().at(0).kind, IssueKind::BadVariables);
  g.nodes[0].extra["deep"] = RawJson{nested(125)};
  // At 125 levels the canonical text cannot be read back. The binding check is then skipped,
  // giving no report rather than a decode error.
  EXPECT_FALSE(check_graph_core(g));
}

}  // namespace
}  // namespace jorvanteli::automation
