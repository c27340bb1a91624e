/*
 * Tests the binding edits made on automation graphs stored as JSON: setting or clearing one pin's
 * binding on a node, replacing the wires into a pin with a binding, and clearing every binding to
 * a variable. Each test parses JSON text, calls the edit, then checks the return value and the
 * re-serialized node or graph. Where an edit must be refused or must change nothing, the test
 * compares against a fresh parse or the earlier text, so any partial write fails.
 */
#include "jorvanteli/automation/binding_edits.hpp"

#include <gtest/gtest.h>

#include "jorvanteli/automation/errors.hpp"
#include "jorvanteli/json/value.hpp"
#include "jorvanteli/json/writer.hpp"

namespace jorvanteli::automation {
namespace {

using json::Value;

Value j(std::string_view text) { return json::parse(text); }
std::string text(const Value& v) { return json::to_string(v); }
// Dereferences find and as_array without checks, so callers pass only keys that exist and hold
// arrays.
const Value& at(const Value& graph, std::string_view key, std::size_t i) { return graph.find(key)->as_array()->at(i); }

TEST(BindingEdits, SetPinBinding) {
  // Wraps a var binding in an optional so cases can mix it with none, which means unbind.
  const auto var = [](const char* n) { return std::optional(PinBinding::var(n)); };
  const std::optional<PinBinding> none;
  struct Case {
    const char* name;
    const char* node;
    const char* pin;
    std::optional<PinBinding> binding;
    bool changed;
    // Expected JSON after the edit, in any key order, because the loop re-serializes it.
    const char* after;  // nullptr: unchanged
  };
  const std::vector<Case> cases = {
      {"the same binding again, literal param kept as it was",
       R"({"id":"w","type":"delay","params":{"duration_ms":5},"bindings":{"duration_ms":{"var":"ms"}}})",
       "duration_ms", var("ms"), false, nullptr},
      {"a malformed entry is replaced", R"({"id":"w","type":"delay","bindings":{"duration_ms":{"var":5}}})",
       "duration_ms", var("ms"), true, R"({"bindings":{"duration_ms":{"var":"ms"}},"id":"w","type":"delay"})"},
      {"binding drops the pin's param; the last param takes params with it",
       R"({"id":"l","type":"log","params":{"text":"hi"}})", "text", std::optional(PinBinding::setting("greet")), true,
       R"({"bindings":{"text":{"setting":"greet"}},"id":"l","type":"log"})"},
      {"binding keeps the other params", R"({"id":"k","type":"key_input","params":{"action":"press","key":"KeyW"}})",
       "key", var("k"), true, R"({"bindings":{"key":{"var":"k"}},"id":"k","params":{"action":"press"},"type":"key_input"})"},
      {"unbinding puts the param's default back, creating params",
       R"({"id":"l","type":"log","bindings":{"text":{"var":"t"}}})", "text", none, true,
       R"({"id":"l","params":{"text":""},"type":"log"})"},
      {"unbinding a float param without a declared default gives its zero value",
       R"({"id":"f","type":"find_bitmap","bindings":{"fallback_x":{"var":"x"},"region":{"var":"r"}}})", "fallback_x",
       none, true, R"({"bindings":{"region":{"var":"r"}},"id":"f","params":{"fallback_x":0.0},"type":"find_bitmap"})"},
      {"unbinding an input without a same-named param adds no param",
       R"({"id":"d","type":"delay","bindings":{"duration_ms":{"var":"ms"}}})", "duration_ms", none, true,
       R"({"id":"d","type":"delay"})"},
      {"unbinding a pin without an entry", R"({"id":"d","type":"delay","bindings":{"x":{"var":"ms"}}})",
       "duration_ms", none, false, nullptr},
      {"unbinding without bindings at all", R"({"id":"d","type":"delay","params":{}})", "duration_ms", none, false,
       nullptr},
      {"an unknown type still binds and unbinds", R"({"id":"u","type":"nope","params":{"p":1},"bindings":{"p":{"var":"a"}}})",
       "p", none, true, R"({"id":"u","params":{"p":1},"type":"nope"})"},
  };
  // SCOPED_TRACE tags any failure with the case name, since every case runs in one test.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Value node = j(c.node);
    // Captured before the call, so a case with a null after proves the node stayed byte-for-byte
    // the same.
    const std::string before = text(node);
    EXPECT_EQ(set_pin_binding(node, c.pin, c.binding), c.changed);
    // Parsing and writing the expected text makes key order irrelevant: "id","type" in the literal
    // still matches "bindings","id" from the writer.
    EXPECT_EQ(text(node), c.after ? text(j(c.after)) : before);
  }
}

// Two edges feed d:duration_ms, one comes from a node "x" that is not in nodes, and "junk" is not
// an object; the edit must drop only the two d edges.
constexpr const char* kWired = R"({
  "nodes": [
    {"id": "a", "type": "value", "params": {"value": {"type": "int", "value": 5}}},
    {"id": "d", "type": "delay"},
    {"id": "f", "type": "find_bitmap"},
    {"id": "u", "type": "mystery"}
  ],
  "data_edges": [
    {"from": "a:value", "to": "d:duration_ms"},
    {"from": "x:y", "to": "f:accuracy"},
    {"from": "b:value", "to": "d:duration_ms"},
    "junk"
  ]
})";

TEST(BindingEdits, RemovePinWire) {
  Value graph = j(kWired);
  EXPECT_TRUE(remove_pin_wire(graph, "d", "duration_ms", PinBinding::var("ms")));
  EXPECT_EQ(text(graph["data_edges"]), R"([{"from":"x:y","to":"f:accuracy"},"junk"])");
  EXPECT_EQ(text(*find_node(graph, "d")), R"({"bindings":{"duration_ms":{"var":"ms"}},"id":"d","type":"delay"})");
  // Both wires are gone and the binding is already set, so a repeat call reports no change.
  EXPECT_FALSE(remove_pin_wire(graph, "d", "duration_ms", PinBinding::var("ms")));

  // A wire into a pin that is bound already still counts as a change.
  Value bound = j(R"({"nodes":[{"id":"d","type":"delay","bindings":{"duration_ms":{"var":"ms"}}}],
                      "data_edges":[{"from":"a:value","to":"d:duration_ms"}]})");
  EXPECT_TRUE(remove_pin_wire(bound, "d", "duration_ms", PinBinding::var("ms")));
  EXPECT_EQ(text(bound["data_edges"]), "[]");

  // Neither wired nor bound: a new binding.
  Value fresh = j(kWired);
  // The region pin has no wire, so adding the binding leaves data_edges exactly as parsed.
  EXPECT_TRUE(remove_pin_wire(fresh, "f", "region", PinBinding::setting("area")));
  EXPECT_EQ(text(fresh["data_edges"]), text(j(kWired)["data_edges"]));
}

TEST(BindingEdits, RemovePinWireRefusals) {
  struct Case {
    const char* node;
    const char* pin;
    const char* message;
  };
  // The messages list the type's data inputs in declared order, or "none" for the value type and
  // an unknown type.
  const std::vector<Case> cases = {
      {"zz", "duration_ms", R"(no node "zz" in the graph)"},
      {"a", "value", R"(node "a" (value) has no data input "value"; its inputs: none)"},
      {"f", "found", R"(node "f" (find_bitmap) has no data input "found"; its inputs: bitmap, accuracy, variation, region, fallback_x, fallback_y)"},
      {"f", "mode", R"(node "f" (find_bitmap) has no data input "mode"; its inputs: bitmap, accuracy, variation, region, fallback_x, fallback_y)"},
      {"d", "in", R"(node "d" (delay) has no data input "in"; its inputs: duration_ms)"},
      {"u", "x", R"(node "u" (mystery) has no data input "x"; its inputs: none)"},
  };
  for (const auto& c : cases) {
    Value graph = j(kWired);
    try {
      remove_pin_wire(graph, c.node, c.pin, PinBinding::var("v"));
      // Reached only if no GraphEditError was thrown.
      ADD_FAILURE() << c.message;
    } catch (const GraphEditError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // Comparing to a fresh parse shows the refusal left the graph untouched.
    EXPECT_EQ(graph, j(kWired)) << "changed before refusing: " << c.message;
  }
}

TEST(BindingEdits, RemoveVariable) {
  Value graph = j(R"({"nodes": [
      {"id": "l", "type": "log", "bindings": {"text": {"setting": "walk"}}},
      {"id": "s", "type": "send_swipe", "bindings": {"to": {"var": "walk"}, "from": {"var": "walk"},
                                                     "duration_ms": {"var": "other"}}},
      {"id": "g", "type": "get_variable", "params": {"name": "walk", "type": "int"}},
      {"id": "k", "type": "key_input", "bindings": {"key": {"var": "walk"}, "bad": {"var": 1}}}
    ], "variables": [{"name": "walk", "type": "position", "default": [0, 0]}]})");
  const Value before = graph;
  // Only var bindings named walk are cleared. The setting binding "walk", the get_variable param
  // name and the malformed "bad" entry all stay.
  const auto cleared = remove_variable(graph, "walk");
  using P = std::pair<std::string, std::string>;
  // Pairs come in node order and, within a node, in pin-key order: from before to on s, then k.
  EXPECT_EQ(cleared, (std::vector<P>{{"s", "from"}, {"s", "to"}, {"k", "key"}}));
  EXPECT_EQ(text(at(graph, "nodes", 1)), R"({"bindings":{"duration_ms":{"var":"other"}},"id":"s","type":"send_swipe"})");
  // Unbinding key restores the key_input default "KeyW" as a param, which set_pin_binding also
  // does.
  EXPECT_EQ(text(at(graph, "nodes", 3)), R"({"bindings":{"bad":{"var":1}},"id":"k","params":{"key":"KeyW"},"type":"key_input"})");
  EXPECT_EQ(at(graph, "nodes", 0), before.find("nodes")->as_array()->at(0));
  EXPECT_EQ(at(graph, "nodes", 2), before.find("nodes")->as_array()->at(2));
  // The variables list is left unchanged, so the declaration of walk survives the call.
  EXPECT_EQ(graph["variables"], *before.find("variables"));

  Value settings_only = j(R"({"nodes":[{"id":"l","type":"log","bindings":{"text":{"setting":"walk"}}}]})");
  // A setting binding with the same name is not a variable use, so nothing is reported.
  EXPECT_TRUE(remove_variable(settings_only, "walk").empty());
}

}  // namespace
}  // namespace jorvanteli::automation
