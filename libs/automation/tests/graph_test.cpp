/*
 * Checks the graph text layer: deserialize_graph reads a document into an AutomationGraph, and
 * write_graph_canonical writes it back in one fixed form. The canonical helper runs any text
 * through both, so the tests pin down key order and which keys are kept, dropped or reshaped.
 * Parameter values are checked for their ParamValueKind and for text that reads back unchanged.
 * Decode failures are checked for their messages with line and column, and the rest covers number
 * text for positions, pin-reference splitting and the failure to write unreadable raw text.
 */
#include "jorvanteli/automation/graph.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "jorvanteli/automation/registry.hpp"
#include "jorvanteli/json/error.hpp"
#include "jorvanteli/json/value.hpp"

namespace jorvanteli::automation {
namespace {

// Reads then writes, so every comparison is on canonical output whatever layout the input had.
std::string canonical(std::string_view text) { return write_graph_canonical(deserialize_graph(text)); }

// The canonical text of a one-node graph whose node has `params` as given.
std::string node_params(std::string_view params) {
  // Wraps the given JSON as the single param "v" of a value node, writes the graph canonically and
  // cuts the param text back out.
  std::string c = canonical(R"({"version":1,"nodes":[{"id":"n","type":"value","params":{"v":)" +
                            std::string(params) + "}}]}");
  // 14 is the length of "params":{"v": with its quotes, so start lands on the first byte of the
  // value.
  auto start = c.find(R"("params":{"v":)") + 14;
  // Canonical order puts "exec_edges" right after "nodes", so the node's closing "}}]," marks the
  // end of the value; this holds only while v is the node's only param.
  auto end = c.find("}}],\"exec_edges\"");
  return c.substr(start, end - start);
}

// 10.0 is written as 10. Top-level keys come in a fixed order: version, revision, nodes,
// exec_edges, data_edges, assets, then other kept keys sorted (options before variables).
TEST(GraphText, CanonicalFormOfDocuments) {
  EXPECT_EQ(canonical(R"({"version": 1, "nodes": [{"id": "a", "type": "on_start", "pos": {"x": 10.0, "y": 20.5}}],
                         "options": []})"),
            R"({"version":1,"nodes":[{"id":"a","type":"on_start","pos":{"x":10,"y":20.5}}],"exec_edges":[],)"
            R"("data_edges":[],"assets":{"bitmaps":[]},"options":[]})");
  struct Case {
    const char* text;
    const char* canonical;
  };
  const Case cases[] = {
      // revision: null is none, a number follows version
      {R"({"nodes":[],"revision":null,"version":2})",
       R"({"version":2,"nodes":[],"exec_edges":[],"data_edges":[],"assets":{"bitmaps":[]}})"},
      {R"({"nodes":[],"revision":3,"version":-2})",
       R"({"version":-2,"revision":3,"nodes":[],"exec_edges":[],"data_edges":[],"assets":{"bitmaps":[]}})"},
      // positions in array form, empty params, a param named twice, kept node keys
      {R"({"version":1,"nodes":[{"type":"log","id":"l","pos":[3,4],"params":{},"z":[1, 2],"bindings":{"b":1,"a":2}},
          {"id":"m","type":"log","params":{"text":"a","text":"b"},"pos":null}]})",
       R"({"version":1,"nodes":[{"id":"l","type":"log","pos":{"x":3,"y":4},"bindings":{"a":2,"b":1},"z":[1,2]},)"
       R"({"id":"m","type":"log","params":{"text":"b"}}],"exec_edges":[],"data_edges":[],"assets":{"bitmaps":[]}})"},
      // unknown keys of edges, assets and bitmaps are dropped; kept keys sorted after assets
      {R"({"version":1,"nodes":[],"variables":[],"options":null,"exec_edges":[{"from":"a:run","to":"b:in","label":"x"}],
          "data_edges":[["c:o","d:i"]],"assets":{"bitmaps":[["b1",1,2,"AAAA"],{"id":"b2","w":3,"h":4,"data":"","src_w":null,"src_h":5,"x":1}],"more":1}})",
       R"({"version":1,"nodes":[],"exec_edges":[{"from":"a:run","to":"b:in"}],"data_edges":[{"from":"c:o","to":"d:i"}],)"
       R"("assets":{"bitmaps":[{"id":"b1","w":1,"h":2,"data":"AAAA"},{"id":"b2","w":3,"h":4,"data":"","src_h":5}]},)"
       R"("options":null,"variables":[]})"},
      // strings keep their text, escaped minimally
      {R"({"version":1,"nodes":[{"id":"q\"\\\u00e4\t","type":"log"}]})",
       "{\"version\":1,\"nodes\":[{\"id\":\"q\\\"\\\\\xC3\xA4\\t\",\"type\":\"log\"}],\"exec_edges\":[],"
       "\"data_edges\":[],\"assets\":{\"bitmaps\":[]}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(canonical(c.text), c.canonical);
  }
}

// Integers within i64 stay Int, while 9223372036854775808 (one past the i64 maximum) becomes a
// Float in exponent form. Floats keep a ".0", unlike position numbers. A Literal needs a known
// lowercase type and a value of the right shape; array colors and positions become objects and
// extra keys are dropped. A three-channel color, "Int", a missing type or a string "5" stay
// RawJson, kept as written but with sorted keys. An int tagged value of 1.5 still counts as a
// Literal.
TEST(GraphText, ParamValuesRoundTripInCanonicalForm) {
  struct Case {
    const char* in;
    const char* out;
    ParamValueKind kind;
  };
  const Case cases[] = {
      {"7", "7", ParamValueKind::Int},
      {"-9223372036854775808", "-9223372036854775808", ParamValueKind::Int},
      {"9223372036854775808", "9.223372036854776e18", ParamValueKind::Float},
      {"7.0", "7.0", ParamValueKind::Float},
      {"1e3", "1000.0", ParamValueKind::Float},
      {"0.1", "0.1", ParamValueKind::Float},
      {"true", "true", ParamValueKind::Bool},
      {"null", "null", ParamValueKind::Null},
      {R"("a\"b")", R"("a\"b")", ParamValueKind::Str},
      {"[1, 2]", "[1,2]", ParamValueKind::RawJson},
      {R"({"b": 1, "a": 2})", R"({"a":2,"b":1})", ParamValueKind::RawJson},
      {"{}", "{}", ParamValueKind::RawJson},
      {R"({"$option": "interval"})", R"({"$option":"interval"})", ParamValueKind::RawJson},
      {R"({"type": "int", "value": 500})", R"({"type":"int","value":500})", ParamValueKind::Literal},
      {R"({"value": 1.5, "type": "int"})", R"({"type":"int","value":1.5})", ParamValueKind::Literal},
      {R"({"type": "float", "value": 7})", R"({"type":"float","value":7})", ParamValueKind::Literal},
      {R"({"type": "int", "value": 9223372036854775808})", R"({"type":"int","value":9.223372036854776e18})",
       ParamValueKind::Literal},
      {R"({"type": "bool", "value": true, "note": "x"})", R"({"type":"bool","value":true})", ParamValueKind::Literal},
      {R"({"type": "string", "value": "hi"})", R"({"type":"string","value":"hi"})", ParamValueKind::Literal},
      {R"({"type": "asset", "value": "dot"})", R"({"type":"asset","value":"dot"})", ParamValueKind::Literal},
      {R"({"type": "color", "value": {"a": 255, "b": 3, "g": 2, "r": 1, "x": 0}})",
       R"({"type":"color","value":{"r":1,"g":2,"b":3,"a":255}})", ParamValueKind::Literal},
      {R"({"type": "color", "value": [1, 2, 3, 4.5]})", R"({"type":"color","value":{"r":1,"g":2,"b":3,"a":4.5}})",
       ParamValueKind::Literal},
      {R"({"type": "position", "value": [10, 20]})", R"({"type":"position","value":{"x":10,"y":20}})",
       ParamValueKind::Literal},
      {R"({"type": "bbox", "value": {"y": 2, "x": 1, "h": 4, "w": 3.25}})",
       R"({"type":"bbox","value":{"x":1,"y":2,"w":3.25,"h":4}})", ParamValueKind::Literal},
      // not literals: kept as text
      {R"({"type": "color", "value": {"r": 1, "g": 2, "b": 3}})", R"({"type":"color","value":{"b":3,"g":2,"r":1}})",
       ParamValueKind::RawJson},
      {R"({"type": "Int", "value": 1})", R"({"type":"Int","value":1})", ParamValueKind::RawJson},
      {R"({"value": 1})", R"({"value":1})", ParamValueKind::RawJson},
      {R"({"type": "position", "value": [1, 2, 3]})", R"({"type":"position","value":[1,2,3]})",
       ParamValueKind::RawJson},
      {R"({"type": "int", "value": "5"})", R"({"type":"int","value":"5"})", ParamValueKind::RawJson},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(node_params(c.in), c.out);
    EXPECT_EQ(kind_of(param_value_from_json(json::parse(c.in))), c.kind);
    // The canonical text reads back to the same text.
    EXPECT_EQ(node_params(c.out), c.out);
  }
}

TEST(GraphText, DecodeFailuresWithPositions) {
  struct Case {
    std::string text;
    std::string message;
    std::string stop;  // the text before the byte where the reader stood
  };
  // Common prefix up to the start of the first node.
  const std::string n = R"({"version":1,"nodes":[)";
  const std::vector<Case> cases = {
      {R"({"version":1,"nodes":[],"nodes":[]})", "duplicate field `nodes`", R"({"version":1,"nodes":[],"nodes")"},
      {n + R"({"id":"a","type":"on_start","pos":{"x":1}}]})", "missing field `y`",
       n + R"({"id":"a","type":"on_start","pos":{"x":1})"},
      {n + R"({"type":"t"}]})", "missing field `id`", n + R"({"type":"t"})"},
      {n + R"({"id":"a","type":"t","params":null}]})", "invalid type: null, expected a map",
       n + R"({"id":"a","type":"t","params":null)"},
      {n + R"(5]})", "invalid type: integer `5`, expected struct GraphNode", n + "5"},
      {n + R"(["a","t"]]})", "invalid type: sequence, expected struct GraphNode", n},
      {n + R"({"id":7,"type":"t"}]})", "invalid type: integer `7`, expected a string", n + R"({"id":7)"},
      {R"({"version":9223372036854775808,"nodes":[]})",
       "invalid value: integer `9223372036854775808`, expected i64", R"({"version":9223372036854775808)"},
      {R"({"version":1.0,"nodes":[]})", "invalid type: floating point `1.0`, expected i64", R"({"version":1.0)"},
      {R"({"version":1,"nodes":[],"exec_edges":[["a:b"]]})",
       "invalid length 1, expected struct GraphEdge with 2 elements", R"({"version":1,"nodes":[],"exec_edges":[["a:b"])"},
      {R"({"version":1,"nodes":[],"data_edges":[{"to":"a:b"}]})", "missing field `from`",
       R"({"version":1,"nodes":[],"data_edges":[{"to":"a:b"})"},
      {R"({"version":1,"nodes":[],"assets":{"bitmaps":{}}})", "invalid type: map, expected a sequence",
       R"({"version":1,"nodes":[],"assets":{"bitmaps":)"},
      {R"({"version":1,"nodes":[],"assets":null})", "invalid type: null, expected struct AutomationAssets",
       R"({"version":1,"nodes":[],"assets":null)"},
      {R"({"version":1,"nodes":[],"assets":{"bitmaps":[{"id":"b","w":-1,"h":1,"data":""}]}})",
       "invalid value: integer `-1`, expected u32", R"({"version":1,"nodes":[],"assets":{"bitmaps":[{"id":"b","w":-1)"},
      {R"({"version":1,"nodes":[],"assets":{"bitmaps":[{"id":"b","w":4294967296,"h":1,"data":""}]}})",
       "invalid value: integer `4294967296`, expected u32",
       R"({"version":1,"nodes":[],"assets":{"bitmaps":[{"id":"b","w":4294967296)"},
      {R"({"version":1,"nodes":[],"assets":{"bitmaps":[{"id":"b","w":1.5,"h":1,"data":""}]}})",
       "invalid type: floating point `1.5`, expected u32", R"({"version":1,"nodes":[],"assets":{"bitmaps":[{"id":"b","w":1.5)"},
      {R"({"version":1,"nodes":[],"assets":{"bitmaps":[["b",2]]}})",
       "invalid length 2, expected struct AutomationBitmap with 6 elements",
       R"({"version":1,"nodes":[],"assets":{"bitmaps":[["b",2])"},
      {R"({"version":1,"nodes":[],"assets":{"bitmaps":[{"id":"b","w":1,"w":2}]}})", "duplicate field `w`",
       R"({"version":1,"nodes":[],"assets":{"bitmaps":[{"id":"b","w":1,"w")"},
      {R"({"version":1,"nodes":[]} x)", "trailing characters", R"({"version":1,"nodes":[]} )"},
      {"[]", "invalid type: sequence, expected struct AutomationGraph", ""},
      {"", "EOF while parsing a value", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      deserialize_graph(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const json::DecodeError& e) {
      EXPECT_EQ(e.message(), c.message);
      // Every input here is one line.
      EXPECT_EQ(e.line(), 1u);
      // The column names the byte where the reader stood, counted from 1
      // (the last byte at the end of the input).
      EXPECT_EQ(e.column(), std::min(c.stop.size() + 1, c.text.size()));
    }
  }
  // Nesting deeper than the reader allows, inside a kept key.
  std::string deep = R"({"version":1,"nodes":[],"x":)" + std::string(200, '[') + std::string(200, ']') + "}";
  try {
    deserialize_graph(deep);
    ADD_FAILURE() << "accepted";
  } catch (const json::DecodeError& e) {
    EXPECT_EQ(e.message(), "recursion limit exceeded");
  }
  // A second line moves the position.
  try {
    deserialize_graph("{\"version\":1,\n\"nodes\":[{}]}");
    ADD_FAILURE() << "accepted";
  } catch (const json::DecodeError& e) {
    EXPECT_EQ(e.display(), "missing field `id` at line 2 column 12");
  }
}

// Integral values are written without a fraction up to 2^53 in size and -0.0 as "0", while
// 9007199254740994, just above 2^53, keeps ".0". 1e16 uses exponent form, and NaN and infinity
// become null.
TEST(GraphText, PositionNumbersAndPinReferences) {
  struct Case {
    double x;
    const char* text;
  };
  const Case cases[] = {
      {10.0, "10"}, {-3.0, "-3"}, {20.5, "20.5"}, {0.5, "0.5"}, {-0.0, "0"},
      {9007199254740992.0, "9007199254740992"}, {-9007199254740992.0, "-9007199254740992"},
      {9007199254740994.0, "9007199254740994.0"}, {1e16, "1e16"}, {1e300, "1e300"},
      {std::numeric_limits<double>::quiet_NaN(), "null"}, {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    write_json_number(out, c.x);
    EXPECT_EQ(out, c.text);
  }
  using P = std::pair<std::string_view, std::string_view>;
  // Splits at the first colon only; with no colon the pin part is empty.
  EXPECT_EQ(split_pin_ref("repeat_1:run"), P("repeat_1", "run"));
  EXPECT_EQ(split_pin_ref("tap_1"), P("tap_1", ""));
  EXPECT_EQ(split_pin_ref("a:b:c"), P("a", "b:c"));
  EXPECT_EQ(split_pin_ref(":x"), P("", "x"));
}

// Raw text kept under an extra key is parsed again when written, so text that does not read makes
// the canonical write throw DecodeError.
TEST(GraphText, RawTextThatDoesNotReadFailsTheWrite) {
  AutomationGraph g;
  g.extra.emplace("broken", RawJson{"[1,"});
  EXPECT_THROW(write_graph_canonical(g), json::DecodeError);
  // Conversions to JSON log and give null instead.
  EXPECT_TRUE(param_value_to_json(RawJson{"{"}).is_null());
  EXPECT_TRUE(param_value_to_json(std::numeric_limits<double>::infinity()).is_null());
}

}  // namespace
}  // namespace jorvanteli::automation
