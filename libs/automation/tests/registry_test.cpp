/*
 * Pins the node catalogue in three ways. The registry prepared in the process must equal, member
 * by member, one read from the built-in catalogue text. The built-in content is fixed by counts
 * and spot checks. read_node_registry and read_node_help are held to their reading rules with
 * small documents whose failures surface as RegistryError. The pin helpers are checked for output
 * types taken from node params and for whether a data edge between two pins fits.
 */
#include "jorvanteli/automation/registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "jorvanteli/automation/pins.hpp"
#include "jorvanteli/json/value.hpp"

namespace jorvanteli::automation {
namespace {

// The process's registry is prepared as C++ with the built-in document; it
// must be what reading the document gives, member for member.
TEST(Catalogue, PreparedRegistryIsTheDocumentRead) {
  // prepared is the process-wide registry, returned by reference; read is a fresh read of the same
  // text.
  const NodeRegistry& prepared = node_registry();
  const NodeRegistry read = read_node_registry(builtin_node_catalogue_text());
  // Compares pins on name, type and optional. The four-iterator std::equal also requires equal
  // lengths.
  const auto pins_equal = [](const std::vector<PinSpec>& a, const std::vector<PinSpec>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const PinSpec& x, const PinSpec& y) {
      return x.name == y.name && x.type == y.type && x.optional == y.optional;
    });
  };
  // ASSERT stops the test before the loop could index past the shorter list.
  ASSERT_EQ(prepared.nodes.size(), read.nodes.size());
  for (std::size_t i = 0; i < read.nodes.size(); ++i) {
    const NodeSpec& p = prepared.nodes[i];
    const NodeSpec& r = read.nodes[i];
    SCOPED_TRACE(r.type);
    EXPECT_EQ(p.type, r.type);
    EXPECT_EQ(p.label, r.label);
    EXPECT_EQ(p.description, r.description);
    EXPECT_EQ(p.category, r.category);
    EXPECT_EQ(p.kind, r.kind);
    EXPECT_EQ(p.exec_in, r.exec_in);
    EXPECT_EQ(p.exec_out, r.exec_out);
    EXPECT_EQ(p.disabled, r.disabled);
    EXPECT_TRUE(pins_equal(p.inputs, r.inputs));
    EXPECT_TRUE(pins_equal(p.outputs, r.outputs));
    // Params are compared by position, so their order in the prepared registry must match the
    // document.
    ASSERT_EQ(p.params.size(), r.params.size());
    for (std::size_t k = 0; k < r.params.size(); ++k) {
      const ParamSpec& a = p.params[k];
      const ParamSpec& b = r.params[k];
      SCOPED_TRACE(b.name);
      EXPECT_EQ(a.name, b.name);
      EXPECT_EQ(a.type, b.type);
      EXPECT_EQ(a.default_value, b.default_value);
      EXPECT_EQ(a.options, b.options);
      EXPECT_EQ(a.min, b.min);
      EXPECT_EQ(a.max, b.max);
      EXPECT_EQ(a.required, b.required);
    }
  }
  EXPECT_EQ(prepared.value_types, read.value_types);
  EXPECT_EQ(prepared.pin_types, read.pin_types);
  EXPECT_EQ(prepared.param_types, read.param_types);
  EXPECT_EQ(prepared.to_position_anchors, read.to_position_anchors);
  ASSERT_EQ(prepared.categories.size(), read.categories.size());
  for (std::size_t i = 0; i < read.categories.size(); ++i) {
    EXPECT_EQ(prepared.categories[i].name, read.categories[i].name);
    EXPECT_EQ(prepared.categories[i].label, read.categories[i].label);
    EXPECT_EQ(prepared.categories[i].color, read.categories[i].color);
  }
  EXPECT_EQ(prepared.type_colors, read.type_colors);
  EXPECT_EQ(prepared.index, read.index);
}

TEST(Catalogue, BuiltInContent) {
  const NodeRegistry& reg = node_registry();
  // These counts fix the built-in document, so adding or removing a node, parameter or pin changes
  // them.
  ASSERT_EQ(reg.nodes.size(), 68u);
  EXPECT_EQ(reg.nodes.front().type, "interval");
  EXPECT_EQ(reg.nodes.back().type, "http_request");
  EXPECT_EQ(reg.index.size(), 68u);
  EXPECT_EQ(reg.categories.size(), 10u);
  EXPECT_EQ(reg.value_types.size(), 9u);
  EXPECT_EQ(reg.pin_types.size(), 11u);
  EXPECT_EQ(reg.param_types.size(), 7u);
  EXPECT_EQ(reg.type_colors.size(), 11u);
  // kinds is indexed by NodeKind's integer value, so the three counts follow the enum's order.
  int kinds[3] = {}, params = 0, inputs = 0, optional = 0, outputs = 0;
  for (const auto& n : reg.nodes) {
    ++kinds[static_cast<int>(n.kind)];
    params += static_cast<int>(n.params.size());
    outputs += static_cast<int>(n.outputs.size());
    for (const auto& p : n.inputs) {
      ++inputs;
      optional += p.optional;
    }
    // node_spec returns the address of the entry in reg.nodes itself.
    EXPECT_EQ(node_spec(n.type), &n);
  }
  EXPECT_EQ(kinds[0], 4);
  EXPECT_EQ(kinds[1], 27);
  EXPECT_EQ(kinds[2], 37);
  EXPECT_EQ(params, 112);
  EXPECT_EQ(inputs, 118);
  EXPECT_EQ(optional, 75);
  EXPECT_EQ(outputs, 58);

  const NodeSpec* tap = node_spec("send_tap");
  ASSERT_NE(tap, nullptr);
  EXPECT_EQ(tap->label, "Send Tap");
  EXPECT_EQ(tap->kind, NodeKind::Exec);
  EXPECT_EQ(tap->category, NodeCategory::Input);
  EXPECT_EQ(tap->exec_in, std::vector<std::string>{"in"});
  EXPECT_EQ(tap->exec_out, std::vector<std::string>{"out"});
  ASSERT_EQ(tap->inputs.size(), 1u);
  EXPECT_EQ(tap->inputs[0].name, "pos");
  EXPECT_EQ(tap->inputs[0].type, PinType::Position);
  EXPECT_FALSE(tap->inputs[0].optional);
  // Lookup is exact: a different case, a trailing space or an empty name finds nothing.
  for (const char* name : {"Send_Tap", "send_tap ", ""}) EXPECT_EQ(node_spec(name), nullptr) << name;

  // Number kinds of defaults survive the document.
  auto default_of = [](const char* type, const char* param) {
    // value() on the optional default throws if the param has none. The two params checked for no
    // default below use EXPECT_FALSE instead.
    return node_spec(type)->param(param)->default_value.value();
  };
  // Whole-number defaults stay int64, fractional ones stay double, and a literal default keeps its
  // kind.
  EXPECT_EQ(default_of("mouse_scroll", "vertical"), ParamValue(std::int64_t{1}));
  EXPECT_EQ(default_of("screen_point", "x"), ParamValue(0.5));
  EXPECT_EQ(default_of("interval", "period_ms"), ParamValue(std::int64_t{1000}));
  EXPECT_EQ(default_of("sequence", "count"), ParamValue(std::int64_t{2}));
  EXPECT_EQ(default_of("value", "value"), ParamValue(LiteralValue{LiteralValue::Kind::Int, LiteralNumber{std::int64_t{0}}}));
  // A colour default is kept as raw JSON text with members in a, b, g, r order.
  EXPECT_EQ(default_of("overlay_text", "color"), ParamValue(RawJson{R"({"a":255,"b":255,"g":255,"r":255})"}));
  EXPECT_FALSE(node_spec("find_bitmap")->param("fallback_x")->default_value);
  EXPECT_FALSE(node_spec("overlay_rect")->param("fill")->default_value);
  EXPECT_EQ(node_spec("wait_for_load")->param("timeout_ms")->max, 600000.0);

  const ParamSpec* key = node_spec("key_input")->param("key");
  ASSERT_EQ(key->options.size(), 105u);
  EXPECT_EQ(key->options.front(), "KeyA");
  EXPECT_EQ(key->options.back(), "MetaRight");
  EXPECT_EQ(node_spec("read_text")->exec_out, (std::vector<std::string>{"out", "error"}));
  EXPECT_EQ(node_spec("wait_for_load")->description.value_or(""),
            "Waits until the app finishes loading a scene. Detected from guest activity counters, so nothing is "
            "read from the screen.");
}

// A catalogue document with `nodes` and otherwise the required members.
std::string catalogue(std::string_view nodes, std::string_view more = R"("type_colors":{},)") {
  // more defaults to an empty type_colors member. Passing an empty string drops it, which the
  // reader refuses as a missing field.
  return R"({"version":1,"source":"t","value_types":["int"],"pin_types":["exec"],"param_types":["int"],)"
         R"("to_position_anchors":[],"categories":[{"name":"flow","label":"Flow","color":"#000000"}],)" +
         std::string(more) + R"("nodes":[)" + std::string(nodes) + "]}";
}

TEST(Catalogue, ReadingRules) {
  // Defaults of a node spec; a repeated type keeps its first entry in the index.
  NodeRegistry reg = read_node_registry(catalogue(
      R"({"type":"a","label":"A","category":"flow","kind":{"pure":null},"params":[],"inputs":[["pos","position"]],"outputs":[]},
         {"type":"a","label":"A2","category":"flow","kind":"exec","params":[{"name":"p","type":"int","default":null}],"inputs":[],"outputs":[],"unknown":[1]})"));
  // Both entries of type a are kept in nodes, the second with an unknown member that the reader
  // ignores.
  ASSERT_EQ(reg.nodes.size(), 2u);
  // find returns the first entry for a repeated type.
  EXPECT_EQ(reg.find("a"), &reg.nodes[0]);
  // kind also reads as a single-key map with null. An omitted exec_in, description, disabled or
  // pin optional takes an empty or false value.
  EXPECT_EQ(reg.nodes[0].kind, NodeKind::Pure);
  EXPECT_TRUE(reg.nodes[0].exec_in.empty());
  EXPECT_FALSE(reg.nodes[0].description);
  EXPECT_FALSE(reg.nodes[0].disabled);
  EXPECT_EQ(reg.nodes[0].inputs[0].type, PinType::Position);
  EXPECT_FALSE(reg.nodes[0].inputs[0].optional);
  // A null default reads as no default.
  EXPECT_FALSE(reg.nodes[1].params[0].default_value);

  struct Case {
    std::string text;
    std::string reason_starts;
  };
  const std::string spec = R"("category":"flow","kind":"exec","params":[],"inputs":[],"outputs":[])";
  // Kind names match case-sensitively. An explicit null is refused where a list is expected, and
  // text after the document is refused.
  const std::vector<Case> cases = {
      {catalogue(R"({"type":"a",)" + spec + "}"), "missing field `label`"},
      {catalogue(R"({"type":"a","label":"A","params":[],"inputs":[],"outputs":[]})"), "missing field `category`"},
      {catalogue(R"({"type":"a","label":"A","category":"flow","kind":"Pure","params":[],"inputs":[],"outputs":[]})"),
       "unknown variant `Pure`, expected one of `trigger`, `pure`, `exec`"},
      {catalogue(R"({"type":"a","label":"A",)" + spec + R"(,"exec_in":null})"), "invalid type: null, expected a sequence"},
      {catalogue(R"({"type":"a","label":"A","category":"flow","kind":"exec","params":[{"name":"p","type":"int","options":null}],"inputs":[],"outputs":[]})"),
       "invalid type: null, expected a sequence"},
      {catalogue("", ""), "missing field `type_colors`"},
      {catalogue("") + " x", "trailing characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      read_node_registry(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const RegistryError& e) {
      EXPECT_EQ(e.kind(), RegistryError::Kind::Unreadable);
      // rfind(prefix, 0) is 0 when the detail starts with the expected reason; the position comes
      // later in the same detail.
      EXPECT_EQ(e.detail().rfind(c.reason_starts, 0), 0u) << e.detail();
      // Each unreadable detail carries a line and column, and what() prefixes it with the fixed
      // registry wording.
      EXPECT_NE(e.detail().find(" at line 1 column "), std::string::npos);
      EXPECT_EQ(std::string(e.what()), "automation node registry is unreadable: " + e.detail());
    }
  }
}

TEST(NodeHelpDocument, BuiltInContentAndReadingRules) {
  const NodeHelp* branch = node_help("branch");
  ASSERT_NE(branch, nullptr);
  EXPECT_EQ(branch->label, "Branch");
  EXPECT_EQ(branch->description, "Continues on true or on false, depending on the condition.");
  EXPECT_EQ(node_help("loop_break")->label, "Break");
  EXPECT_EQ(node_help("option_get")->label, "Get Setting");
  EXPECT_EQ(node_help("Branch"), nullptr);
  EXPECT_EQ(node_help("nope"), nullptr);
  const NodeHelpDoc& doc = node_help_doc();
  EXPECT_EQ(doc.categories.at("util"), "Utility");
  EXPECT_EQ(doc.exec_input, "run");
  ASSERT_EQ(doc.nodes.size(), 68u);
  // Each registry node needs help, with label and description byte lengths held to fixed bounds.
  for (const auto& n : node_registry().nodes) {
    const NodeHelp* h = node_help(n.type);
    ASSERT_NE(h, nullptr) << n.type;
    EXPECT_LE(h->label.size(), 17u);
    EXPECT_GE(h->description.size(), 30u);
    EXPECT_LE(h->description.size(), 330u);  // bytes: a few hold a three-byte apostrophe
  }

  // Inside the nodes map a repeated key keeps the last value, and entries may be [label,
  // description] arrays. An unknown top-level member is ignored.
  NodeHelpDoc twice = read_node_help(
      R"({"nodes":{"a":{"label":"A","description":"x"},"a":["B","y"]},"categories":{},"exec_input":"run","more":1})");
  EXPECT_EQ(twice.nodes.at("a").label, "B");

  struct Case {
    const char* text;
    const char* reason_starts;
  };
  // Unlike keys of the nodes map, a repeated top-level field is refused. Each detail starts with
  // the document's file name.
  const Case cases[] = {
      {R"({"categories":{},"nodes":{}})", "node-help.json: missing field `exec_input`"},
      {R"({"exec_input":"run"})", "node-help.json: missing field `categories`"},
      {R"({"categories":[],"exec_input":"run","nodes":{}})", "node-help.json: invalid type: sequence, expected a map"},
      {R"({"categories":{},"exec_input":"run","nodes":{"a":5}})",
       "node-help.json: invalid type: integer `5`, expected struct NodeHelp"},
      {R"({"categories":{},"exec_input":"run","exec_input":"x","nodes":{}})", "node-help.json: duplicate field `exec_input`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      read_node_help(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const RegistryError& e) {
      EXPECT_EQ(e.detail().rfind(c.reason_starts, 0), 0u) << e.detail();
    }
  }
}

TEST(Pins, EffectivePinsAndEdgeFit) {
  auto node = [](std::string type, std::initializer_list<std::pair<const char*, ParamValue>> params = {}) {
    GraphNode n;
    n.id = type;
    n.type = std::move(type);
    for (const auto& [k, v] : params) n.params.emplace(k, v);
    return n;
  };
  auto lit = [](LiteralValue::Kind k, LiteralValue::Payload p) { return ParamValue(LiteralValue{k, std::move(p)}); };
  const Rgba red{{std::int64_t{1}}, {std::int64_t{2}}, {std::int64_t{3}}, {std::int64_t{255}}};
  // A value node's output takes its literal's kind. A plain int, an option reference or no value
  // gives Any.
  EXPECT_EQ(output_pin_type(node("value", {{"value", lit(LiteralValue::Kind::Color, red)}}), "value"), PinType::Color);
  EXPECT_EQ(output_pin_type(node("value", {{"value", std::int64_t{5}}}), "value"), PinType::Any);
  EXPECT_EQ(output_pin_type(node("value", {{"value", RawJson{R"({"$option":"x"})"}}}), "value"), PinType::Any);
  EXPECT_EQ(output_pin_type(node("value"), "value"), PinType::Any);
  // get_variable's output follows its type param: bbox gives Bbox. Exec, any, the wrong-case Bbox
  // or a non-string give Any.
  EXPECT_EQ(output_pin_type(node("get_variable", {{"type", std::string("bbox")}}), "value"), PinType::Bbox);
  for (ParamValue t : {ParamValue(std::string("exec")), ParamValue(std::string("any")), ParamValue(std::string("Bbox")),
                       ParamValue(std::int64_t{3})}) {
    EXPECT_EQ(output_pin_type(node("get_variable", {{"type", t}}), "value"), PinType::Any);
  }
  // option_get gives two data outputs: the value typed from its param, then a Bool.
  auto option = node_data_outputs(node("option_get", {{"type", std::string("position")}}));
  ASSERT_EQ(option.size(), 2u);
  EXPECT_EQ(option[0].type, PinType::Position);
  EXPECT_EQ(option[1].type, PinType::Bool);
  // An unknown node type has no pins, and any output asked of it is Any.
  EXPECT_TRUE(node_data_outputs(node("nope")).empty());
  EXPECT_TRUE(node_exec_outputs(node("nope")).empty());
  EXPECT_EQ(output_pin_type(node("nope"), "x"), PinType::Any);

  struct Seq {
    ParamValue count;
    std::size_t outputs;
  };
  // sequence makes one exec output per count, rounding 2.9 down to 2 and clamping to 1..=32. A
  // literal object or an option reference falls back to the default two.
  const Seq seqs[] = {{std::int64_t{3}, 3}, {2.9, 2}, {std::int64_t{0}, 1}, {std::int64_t{-5}, 1}, {std::int64_t{100}, 32},
                      {lit(LiteralValue::Kind::Int, LiteralNumber{std::int64_t{5}}), 2}, {RawJson{R"({"$option":"n"})"}, 2}};
  for (const auto& s : seqs) EXPECT_EQ(node_exec_outputs(node("sequence", {{"count", s.count}})).size(), s.outputs);
  // Without a count the outputs are named 0 and 1.
  EXPECT_EQ(node_exec_outputs(node("sequence")), (std::vector<std::string>{"0", "1"}));

  // Node ids equal their types, so the edge checks below name nodes by type.
  AutomationGraph g;
  g.nodes = {node("screen_size"), node("random_float"), node("run_context"), node("send_text"), node("log"),
             node("math"), node("parse_number"), node("logic"), node("capture_screen"), node("find_bitmap"),
             node("value", {{"value", lit(LiteralValue::Kind::Int, LiteralNumber{std::int64_t{1}})}}),
             node("json_set"), node("nope")};
  // Arguments are the graph, then source id and output pin, then target id and input pin.
  EXPECT_TRUE(data_edge_types_fit(g, "screen_size", "width", "math", "a"));         // int to float
  EXPECT_TRUE(data_edge_types_fit(g, "random_float", "value", "random_float", "min"));  // float to float
  EXPECT_FALSE(data_edge_types_fit(g, "math", "result", "delay", "x"));           // unknown target node
  EXPECT_FALSE(data_edge_types_fit(g, "screen_size", "width", "send_text", "text"));  // int to string
  EXPECT_FALSE(data_edge_types_fit(g, "screen_size", "width", "logic", "a"));       // int to bool
  EXPECT_TRUE(data_edge_types_fit(g, "run_context", "phone_id", "json_set", "value"));  // string to any
  EXPECT_TRUE(data_edge_types_fit(g, "value", "value", "math", "b"));              // int literal to float
  EXPECT_TRUE(data_edge_types_fit(g, "parse_number", "ok", "logic", "b"));         // bool to bool
  EXPECT_FALSE(data_edge_types_fit(g, "capture_screen", "image", "find_bitmap", "bitmap"));  // image to asset
  // A graph node whose type the registry lacks, or an unknown input, is let through. An id absent
  // from the graph fails, as in the last check.
  EXPECT_TRUE(data_edge_types_fit(g, "math", "result", "nope", "x"));              // unknown target type
  EXPECT_TRUE(data_edge_types_fit(g, "math", "result", "log", "nope"));            // unknown input
  EXPECT_FALSE(data_edge_types_fit(g, "missing", "x", "log", "text"));
}

}  // namespace
}  // namespace jorvanteli::automation
