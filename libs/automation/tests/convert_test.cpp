/*
 * Checks convert_to_variable, which turns chosen source nodes of a graph document into declared
 * variables or setting bindings on the inputs they fed, rewriting the graph in place and reporting
 * what changed. Each test parses a JSON graph and runs the conversion through the local convert
 * helper. It then compares either a compact text of the ConversionReport or the rewritten graph
 * itself against expected JSON. Converted keeps the edited graph next to the variant result, so
 * the accessors can read both after the call. When nothing converts, the result is a ConvertError
 * whose cause is either the list of refusals or a VariablesError.
 */
#include "jorvanteli/automation/convert.hpp"

#include <gtest/gtest.h>

#include "jorvanteli/json/value.hpp"
#include "jorvanteli/json/writer.hpp"

namespace jorvanteli::automation {
namespace {

using json::Value;

// Expected graphs go through the same parser, so comparisons are made on parsed values or their
// written text, never on the raw whitespace of the literals.
Value j(std::string_view text) { return json::parse(text); }
// The expectations show object keys written in sorted order, so expected strings must list keys
// alphabetically whatever order they were inserted in.
std::string text(const Value& v) { return json::to_string(v); }

// The report as one compact line, to compare whole.
std::string report_text(const ConversionReport& r) {
  // Insertion order here does not matter: "converted" goes in first but is written after "binding"
  // and "bound".
  Value out = Value::object();
  Value converted = Value::array(), removed = Value::array(), declared = Value::array(), refused = Value::array();
  for (const auto& id : r.converted) converted.push_back(Value(id));
  for (const auto& id : r.removed) removed.push_back(Value(id));
  // variable_object gives the same object form the graph's "variables" array holds, which lets the
  // report and graph expectations share one shape.
  for (const auto& v : r.declared) declared.push_back(variable_object(v));
  // Each refusal becomes "node:reason", for example "plain:no_type".
  for (const auto& f : r.refused) refused.push_back(Value(f.node + ":" + std::string(refusal_name(f.reason))));
  out.insert("converted", std::move(converted));
  out.insert("removed", std::move(removed));
  out.insert("bound", Value(r.bound));
  out.insert("binding", binding_value(r.binding));
  out.insert("declared", std::move(declared));
  out.insert("refused", std::move(refused));
  return text(out);
}

// Space-joined, with no leading space; an empty vector gives "", which NothingConverts relies on.
std::string refusals_text(const std::vector<Refusal>& refusals) {
  std::string out;
  for (const auto& f : refusals) out += (out.empty() ? "" : " ") + f.node + ":" + std::string(refusal_name(f.reason));
  return out;
}

// graph is the document after convert_to_variable has edited it in place; result holds either the
// report or the error.
struct Converted {
  Value graph;
  std::variant<ConversionReport, ConvertError> result;
  // std::get throws bad_variant_access when the call failed, so a test that expects success fails
  // loudly instead of reading garbage.
  const ConversionReport& report() const { return std::get<ConversionReport>(result); }
  std::string refused() const {
    // Requires an error whose cause is the refusal list; a VariablesError cause makes std::get
    // throw.
    return refusals_text(std::get<std::vector<Refusal>>(std::get<ConvertError>(result).cause));
  }
  // The id must be present: find_node's result is dereferenced without a check.
  const Value& node(std::string_view id) const { return *find_node(graph, id); }
  // Requires a "data_edges" key in the rewritten graph.
  std::string edges() const { return text(*graph.find("data_edges")); }
};

Converted convert(std::string_view graph, std::vector<std::string> ids) {
  // The variant needs an initial value, so an empty ConvertError stands there until the real
  // result replaces it on the next line.
  Converted r{j(graph), ConvertError{}};
  // The graph is parsed into r first, because the conversion edits r.graph itself and the tests
  // inspect that edited copy.
  r.result = convert_to_variable(r.graph, ids);
  return r;
}

// The pin name duration_ms becomes the variable name, and the literal gives its type and default.
// The value node and its three edges go. sw's own duration_ms param of 300 gives way to the
// binding, and the emptied params object is not written. Unrelated keys (pos, extra) stay, and a
// "variables" array is added.
TEST(Convert, ValueFeedingThreeInputsBecomesOneVariable) {
  const Converted r = convert(R"({"version": 1, "nodes": [
      {"id": "ms", "type": "value", "params": {"value": {"type": "int", "value": 500}}, "pos": {"x": 1, "y": 2}},
      {"id": "d1", "type": "delay", "pos": {"x": 3, "y": 4}},
      {"id": "d2", "type": "delay"},
      {"id": "sw", "type": "send_swipe", "params": {"duration_ms": 300}}
    ], "data_edges": [
      {"from": "ms:value", "to": "d1:duration_ms"},
      {"from": "ms:value", "to": "sw:duration_ms"},
      {"from": "ms:value", "to": "d2:duration_ms"}
    ], "exec_edges": [], "extra": {"kept": true}})",
                        {"ms"});
  EXPECT_EQ(report_text(r.report()),
            R"({"binding":{"var":"duration_ms"},"bound":3,"converted":["ms"],)"
            R"("declared":[{"default":500,"name":"duration_ms","persist":false,"type":"int"}],"refused":[],"removed":["ms"]})");
  EXPECT_EQ(text(r.graph), text(j(R"({"version": 1, "nodes": [
      {"id": "d1", "type": "delay", "pos": {"x": 3, "y": 4}, "bindings": {"duration_ms": {"var": "duration_ms"}}},
      {"id": "d2", "type": "delay", "bindings": {"duration_ms": {"var": "duration_ms"}}},
      {"id": "sw", "type": "send_swipe", "bindings": {"duration_ms": {"var": "duration_ms"}}}
    ], "data_edges": [], "exec_edges": [], "extra": {"kept": true},
    "variables": [{"name": "duration_ms", "type": "int", "default": 500, "persist": false}]})")));
}

// One shared document in which each source node hits a different conversion case; the "options"
// entry makes "interval" a known setting.
constexpr const char* kSources = R"({"version": 1, "nodes": [
    {"id": "a", "type": "value", "params": {"value": {"type": "int", "value": 100}}},
    {"id": "b", "type": "value", "params": {"value": {"type": "float", "value": 2.5}}},
    {"id": "c", "type": "value", "params": {"value": {"type": "int", "value": 7}}},
    {"id": "pt", "type": "screen_point"},
    {"id": "px", "type": "screen_point", "params": {"x": {"$option": "left"}, "y": 0.25}},
    {"id": "pint", "type": "screen_point", "params": {"x": 1, "y": 0.25}},
    {"id": "opt", "type": "value", "params": {"value": {"$option": "interval"}}},
    {"id": "nokey", "type": "value", "params": {"value": {"$option": "missing"}}},
    {"id": "asset", "type": "value", "params": {"value": {"type": "asset", "value": "bmp"}}},
    {"id": "unfit", "type": "value", "params": {"value": {"type": "int", "value": "seven"}}},
    {"id": "plain", "type": "value", "params": {"value": 5}},
    {"id": "whole", "type": "value", "params": {"value": {"type": "int", "value": 5.0}}},
    {"id": "tint", "type": "value", "params": {"value": {"type": "color", "value": {"r": 255.0, "g": 0, "b": 0}}}},
    {"id": "red", "type": "value", "params": {"value": {"type": "color", "value": {"r": 255, "g": 0, "b": 0, "a": 255}}}},
    {"id": "flag", "type": "value", "params": {"value": {"type": "bool", "value": true}}},
    {"id": "lonely", "type": "value", "params": {"value": {"type": "int", "value": 1}}},
    {"id": "math", "type": "math"},
    {"id": "d1", "type": "delay"}, {"id": "d2", "type": "delay"}, {"id": "d3", "type": "delay"},
    {"id": "tap", "type": "send_tap"}, {"id": "tap2", "type": "send_tap"}, {"id": "br", "type": "branch"},
    {"id": "ov", "type": "overlay_rect"}
  ], "data_edges": [
    {"from": "a:value", "to": "d1:duration_ms"},
    {"from": "b:value", "to": "d2:duration_ms"},
    {"from": "c:value", "to": "d3:duration_ms"},
    {"from": "pt:pos", "to": "tap:pos"},
    {"from": "px:pos", "to": "tap2:pos"},
    {"from": "pint:pos", "to": "br:condition"},
    {"from": "opt:value", "to": "math:a"},
    {"from": "nokey:value", "to": "math:b"},
    {"from": "asset:value", "to": "ov:key"},
    {"from": "unfit:value", "to": "ov:key"},
    {"from": "plain:value", "to": "ov:key"},
    {"from": "whole:value", "to": "ov:stroke_width"},
    {"from": "tint:value", "to": "ov:color"},
    {"from": "red:value", "to": "ov:fill"},
    {"from": "flag:value", "to": "ov:key"}
  ], "options": [{"key": "interval", "type": "float", "label": "Interval", "default": 1}]})";

// One case per source kind. a, b and c all feed duration_ms, so they get duration_ms,
// duration_ms_2 and duration_ms_3. "binding" shows the first conversion's binding while "bound"
// counts all three edges. pt has no params and defaults to the position {0.5, 0.5}. opt names a
// known option and binds to the setting, declaring nothing. The last case expects every listed
// node refused, in input order, with reasons like computed_point for px's $option coordinate and
// type_conflict for pint's position feeding a condition.
TEST(Convert, EachSourceKind) {
  struct Case {
    std::vector<std::string> ids;
    const char* report;  // nullptr: `refused` is the whole answer
    const char* refused;
  };
  const std::vector<Case> cases = {
      {{"a", "b", "c"},
       R"({"binding":{"var":"duration_ms"},"bound":3,"converted":["a","b","c"],"declared":[)"
       R"({"default":100,"name":"duration_ms","persist":false,"type":"int"},)"
       R"({"default":2.5,"name":"duration_ms_2","persist":false,"type":"float"},)"
       R"({"default":7,"name":"duration_ms_3","persist":false,"type":"int"}],"refused":[],"removed":["a","b","c"]})",
       nullptr},
      {{"pt"},
       R"({"binding":{"var":"pos"},"bound":1,"converted":["pt"],"declared":[)"
       R"({"default":{"x":0.5,"y":0.5},"name":"pos","persist":false,"type":"position"}],"refused":[],"removed":["pt"]})",
       nullptr},
      {{"opt"},
       R"({"binding":{"setting":"interval"},"bound":1,"converted":["opt"],"declared":[],"refused":[],"removed":["opt"]})",
       nullptr},
      // A Value's readers are not checked against its type.
      {{"flag"},
       R"({"binding":{"var":"key"},"bound":1,"converted":["flag"],"declared":[)"
       R"({"default":true,"name":"key","persist":false,"type":"bool"}],"refused":[],"removed":["flag"]})",
       nullptr},
      {{"red"},
       R"({"binding":{"var":"fill"},"bound":1,"converted":["red"],"declared":[)"
       R"({"default":{"a":255,"b":0,"g":0,"r":255},"name":"fill","persist":false,"type":"color"}],"refused":[],"removed":["red"]})",
       nullptr},
      {{"nokey", "asset", "unfit", "plain", "whole", "tint", "px", "pint", "lonely", "math"}, nullptr,
       "nokey:unknown_setting asset:no_type unfit:no_type plain:no_type whole:no_type tint:no_type "
       "px:computed_point pint:type_conflict lonely:no_wires math:not_source"},
  };
  // Each case parses kSources afresh, so no case sees another's edits.
  for (const auto& c : cases) {
    // Labels a failure with the case's first id.
    SCOPED_TRACE(c.ids.front());
    const Converted r = convert(kSources, c.ids);
    if (c.report) {
      EXPECT_EQ(report_text(r.report()), c.report);
    } else {
      EXPECT_EQ(r.refused(), c.refused);
      // When every id is refused, the graph must compare equal to the unedited document.
      EXPECT_EQ(r.graph, j(kSources));
    }
  }
}

// A refusal beside a success still yields a report. "nope" names no node and the second "a" comes
// after its node is gone; neither appears in "refused".
TEST(Convert, RefusalsBesideAConversion) {
  const Converted r = convert(kSources, {"plain", "a", "nope", "a"});
  EXPECT_EQ(report_text(r.report()),
            R"({"binding":{"var":"duration_ms"},"bound":1,"converted":["a"],"declared":[)"
            R"({"default":100,"name":"duration_ms","persist":false,"type":"int"}],"refused":["plain:no_type"],"removed":["a"]})");
  EXPECT_FALSE(find_node(r.graph, "a"));
  EXPECT_EQ(text(r.node("d1")), R"({"bindings":{"duration_ms":{"var":"duration_ms"}},"id":"d1","type":"delay"})");
  EXPECT_EQ(text(*r.graph.find("variables")),
            R"([{"default":100,"name":"duration_ms","persist":false,"type":"int"}])");
}

// g names the already declared "speed", so it binds without a new declaration. In the second call
// bound is 3: t1 feeds m:b and ws:value, and t2 feeds d2. gb's bool into duration_ms is a
// type_conflict, a blank name is no_name, and a missing type is no_type.
TEST(Convert, GetVariableNodes) {
  constexpr const char* graph = R"({"nodes": [
      {"id": "g", "type": "get_variable", "params": {"name": "speed", "type": "float"}},
      {"id": "gb", "type": "get_variable", "params": {"name": "flag", "type": "bool"}},
      {"id": "t1", "type": "get_variable", "params": {"name": "Tap Count", "type": "int"}},
      {"id": "t2", "type": "get_variable", "params": {"name": "Tap Count", "type": "int"}},
      {"id": "ws", "type": "set_variable", "params": {"name": "Tap Count", "persist": true}},
      {"id": "blank", "type": "get_variable", "params": {"name": "  ", "type": "int"}},
      {"id": "untyped", "type": "get_variable", "params": {"name": "free"}},
      {"id": "m", "type": "math"}, {"id": "d", "type": "delay"}, {"id": "d2", "type": "delay"},
      {"id": "l", "type": "log", "bindings": {"text": {"var": "Tap Count"}}}
    ], "data_edges": [
      {"from": "g:value", "to": "m:a"},
      {"from": "gb:value", "to": "d:duration_ms"},
      {"from": "t1:value", "to": "m:b"},
      {"from": "t2:value", "to": "d2:duration_ms"},
      {"from": "t1:value", "to": "ws:value"},
      {"from": "blank:value", "to": "m:b"},
      {"from": "untyped:value", "to": "m:b"}
    ], "variables": [{"name": "speed", "type": "float", "default": 1.5}, {"name": "flag", "type": "bool", "default": false}]})";
  const Converted declared = convert(graph, {"g"});
  EXPECT_EQ(report_text(declared.report()),
            R"({"binding":{"var":"speed"},"bound":1,"converted":["g"],"declared":[],"refused":[],"removed":["g"]})");
  EXPECT_EQ(text(declared.node("m")), R"({"bindings":{"a":{"var":"speed"}},"id":"m","type":"math"})");

  // The first declares tap_count and renames every use of the old name, so
  // the second finds it declared; the persist comes from the Set Variable.
  const Converted renamed = convert(graph, {"gb", "t1", "t2", "blank", "untyped"});
  EXPECT_EQ(report_text(renamed.report()),
            R"({"binding":{"var":"tap_count"},"bound":3,"converted":["t1","t2"],"declared":[)"
            R"({"default":0,"name":"tap_count","persist":true,"type":"int"}],)"
            R"("refused":["gb:type_conflict","blank:no_name","untyped:no_type"],"removed":["t1","t2"]})");
  EXPECT_EQ(text(renamed.node("ws")),
            R"({"bindings":{"value":{"var":"tap_count"}},"id":"ws","params":{"name":"tap_count","persist":true},"type":"set_variable"})");
  EXPECT_EQ(text(renamed.node("l")), R"({"bindings":{"text":{"var":"tap_count"}},"id":"l","type":"log"})");
  EXPECT_EQ(text(renamed.node("d2")), R"({"bindings":{"duration_ms":{"var":"tap_count"}},"id":"d2","type":"delay"})");

  // Without the Set Variable, persist is false; a valid name is kept as it is.
  const Converted valid = convert(R"({"nodes": [{"id": "g", "type": "get_variable", "params": {"name": "hits", "type": "string"}},
      {"id": "l", "type": "log"}], "data_edges": [{"from": "g:value", "to": "l:text"}]})",
                            {"g"});
  EXPECT_EQ(report_text(valid.report()),
            R"({"binding":{"var":"hits"},"bound":1,"converted":["g"],"declared":[)"
            R"({"default":"","name":"hits","persist":false,"type":"string"}],"refused":[],"removed":["g"]})");
}

// o binds its value output to the setting "interval". A key fed by a wire, held in a binding or
// written as an $option is computed_key. An empty key is no_name, and the string setting "name"
// feeding duration_ms is type_conflict.
TEST(Convert, GetSettingNodes) {
  constexpr const char* graph = R"({"nodes": [
      {"id": "o", "type": "option_get", "params": {"key": "interval", "type": "float"}},
      {"id": "wired", "type": "option_get", "params": {"key": "interval"}},
      {"id": "bound", "type": "option_get", "params": {}, "bindings": {"key": {"var": "k"}}},
      {"id": "ref", "type": "option_get", "params": {"key": {"$option": "interval"}}},
      {"id": "empty", "type": "option_get", "params": {"key": ""}},
      {"id": "name", "type": "option_get", "params": {"key": "name"}},
      {"id": "src", "type": "value", "params": {"value": {"type": "string", "value": "interval"}}},
      {"id": "m", "type": "math"}, {"id": "br", "type": "branch"}, {"id": "d", "type": "delay"}, {"id": "l", "type": "log"}
    ], "data_edges": [
      {"from": "o:value", "to": "m:a"},
      {"from": "o:found", "to": "br:condition"},
      {"from": "src:value", "to": "wired:key"},
      {"from": "wired:value", "to": "m:b"},
      {"from": "bound:value", "to": "m:b"},
      {"from": "ref:value", "to": "m:b"},
      {"from": "empty:value", "to": "m:b"},
      {"from": "name:value", "to": "d:duration_ms"}
    ], "options": [{"key": "interval", "type": "float", "label": "I", "default": 1},
                   {"key": "name", "type": "string", "label": "N", "default": "x"}]})";
  // The found output still reads the node: it stays, and a second try has
  // nothing left to convert.
  const Converted r = convert(graph, {"o", "wired", "bound", "ref", "empty", "name", "o"});
  EXPECT_EQ(report_text(r.report()),
            R"({"binding":{"setting":"interval"},"bound":1,"converted":["o"],"declared":[],)"
            R"("refused":["wired:computed_key","bound:computed_key","ref:computed_key","empty:no_name",)"
            R"("name:type_conflict","o:no_wires"],"removed":[]})");
  EXPECT_TRUE(find_node(r.graph, "o"));
  EXPECT_EQ(text(r.node("m")), R"({"bindings":{"a":{"setting":"interval"}},"id":"m","type":"math"})");
  // A setting binding declares nothing, so no "variables" key is added.
  EXPECT_FALSE(r.graph.find("variables"));
}

// v's two identical edges and w's one give bound 3.
TEST(Convert, WiresAndRemoval) {
  // Duplicate wires both go and count twice; a removed node takes the edges
  // into it along; an id repeated after its node went is skipped silently.
  const Converted r = convert(R"({"nodes": [
      {"id": "v", "type": "value", "params": {"value": {"type": "int", "value": 3}}},
      {"id": "w", "type": "value", "params": {"value": {"type": "int", "value": 4}}},
      {"id": "d", "type": "delay"}, {"id": "s", "type": "on_start"}
    ], "exec_edges": [{"from": "s:start", "to": "v:in"}, {"from": "s:start", "to": "d:in"}],
    "data_edges": [
      {"from": "v:value", "to": "d:duration_ms"}, {"from": "x:y", "to": "v:z"},
      {"from": "v:value", "to": "d:duration_ms"}, {"from": "w:value", "to": "d:duration_ms"}, 7
    ]})",
                        {"v", "w", "v"});
  EXPECT_EQ(report_text(r.report()),
            R"({"binding":{"var":"duration_ms"},"bound":3,"converted":["v","w"],"declared":[)"
            R"({"default":3,"name":"duration_ms","persist":false,"type":"int"},)"
            R"({"default":4,"name":"duration_ms_2","persist":false,"type":"int"}],"refused":[],"removed":["v","w"]})");
  // Two conversions feeding one input: the later binding wins.
  EXPECT_EQ(text(r.node("d")), R"({"bindings":{"duration_ms":{"var":"duration_ms_2"}},"id":"d","type":"delay"})");
  // The non-object entry 7 stays, while the edge "x:y" into v:z goes with v.
  EXPECT_EQ(r.edges(), "[7]");
  // Exec edges into a removed node go as well; s's edge to d stays.
  EXPECT_EQ(text(*r.graph.find("exec_edges")), R"([{"from":"s:start","to":"d:in"}])");
}

TEST(Convert, NewNamesAvoidNamesInUse) {
  // An undeclared name that a Get or Set Variable node or a binding uses is taken:
  // a new constant must not merge with a variable of the running macro.
  const Converted r = convert(R"({"nodes": [
      {"id": "v", "type": "value", "params": {"value": {"type": "int", "value": 3}}},
      {"id": "p", "type": "screen_point", "params": {"x": 0.1, "y": 0.2}},
      {"id": "g", "type": "get_variable", "params": {"name": "duration_ms", "type": "int"}},
      {"id": "t", "type": "send_tap", "bindings": {"pos": {"var": "pos"}}},
      {"id": "sv", "type": "set_variable", "params": {"name": "text"}},
      {"id": "s", "type": "value", "params": {"value": {"type": "string", "value": "hi"}}},
      {"id": "d", "type": "delay"}, {"id": "t2", "type": "send_tap"}, {"id": "l", "type": "log"}
    ], "data_edges": [{"from": "v:value", "to": "d:duration_ms"}, {"from": "p:pos", "to": "t2:pos"},
                      {"from": "s:value", "to": "l:text"}]})",
                        {"v", "p", "s"});
  // Each base name is already taken: duration_ms by Get Variable g, pos by t's binding and text by
  // Set Variable sv. Each new variable therefore takes the suffix _2.
  ASSERT_EQ(r.report().declared.size(), 3u);
  EXPECT_EQ(r.report().declared[0].name, "duration_ms_2");
  EXPECT_EQ(r.report().declared[1].name, "pos_2");
  EXPECT_EQ(r.report().declared[2].name, "text_2");
}

// Two nodes share the id v; only the value node that was converted goes, and the delay named v
// stays first.
TEST(Convert, RemovesOnlyTheConvertedElementOfARepeatedId) {
  const Converted r = convert(R"({"nodes": [
      {"id": "v", "type": "value", "params": {"value": {"type": "int", "value": 3}}},
      {"id": "v", "type": "delay"},
      {"id": "d", "type": "delay"}
    ], "data_edges": [{"from": "v:value", "to": "d:duration_ms"}]})",
                        {"v"});
  EXPECT_EQ(r.report().removed, std::vector<std::string>{"v"});
  EXPECT_EQ(text(*r.graph.find("nodes")),
            R"([{"id":"v","type":"delay"},{"bindings":{"duration_ms":{"var":"duration_ms"}},"id":"d","type":"delay"}])");
}

// An invalid name in the existing "variables" makes the whole call fail with a VariablesError
// instead of a list of refusals.
TEST(Convert, NothingConverts) {
  const Converted bad = convert(R"({"nodes": [], "variables": [{"name": "Bad", "type": "int", "default": 0}]})", {"x"});
  const auto& cause = std::get<ConvertError>(bad.result).cause;
  ASSERT_TRUE(std::holds_alternative<VariablesError>(cause));
  EXPECT_EQ(std::get<VariablesError>(cause).reason, VariablesErrorReason::VariableNameInvalid);

  // An empty id list, like a document that is not an object, ends in an error with no refusals, so
  // refused() is "".
  EXPECT_EQ(convert(R"({"nodes": []})", {}).refused(), "");
  EXPECT_EQ(convert(R"([1, 2])", {"a"}).refused(), "");
  // "a" is refused as not_source, while the absent "b" is skipped without a refusal.
  EXPECT_EQ(convert(R"({"nodes": [{"id": "a", "type": "log"}]})", {"a", "b"}).refused(), "a:not_source");
}

}  // namespace
}  // namespace jorvanteli::automation
