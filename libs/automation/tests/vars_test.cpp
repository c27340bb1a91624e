/*
 * Tests for the automation variables code, run as tables of cases with SCOPED_TRACE naming each
 * one. They cover declaration parsing and its refusal order, default values against
 * value_fits_type, pin bindings and graph edits, the fixed order of check_bindings findings, and
 * how variable names and types are derived from pins and wires. The helpers check and declarations
 * parse JSON text and turn each result into an optional error, so a passing input reads as none.
 */
#include "jorvanteli/automation/vars.hpp"

#include <gtest/gtest.h>

#include "jorvanteli/json/value.hpp"
#include "jorvanteli/json/writer.hpp"

namespace jorvanteli::automation {
namespace {

using json::Value;

// Parses the graph text and returns whatever check_bindings reports; none means the graph passes.
// Every graph given here is well-formed JSON.
std::optional<VariablesError> check(std::string_view graph) { return check_bindings(json::parse(graph)); }

std::optional<VariablesError> declarations(std::string_view variables) {
  // parse_variables takes a pointer. The temporary unique_ptr lives until the end of this full
  // expression, so the pointer stays valid for the whole call.
  auto r = parse_variables(std::make_unique<Value>(json::parse(variables)).get());
  // The variant holds either the declarations or an error. Only the error matters here; parsed
  // declarations become none.
  if (auto* e = std::get_if<VariablesError>(&r)) return *e;
  return std::nullopt;
}

TEST(Variables, DeclarationRefusalsInTheirOrder) {
  // v256 declares v0..v255, exactly at the limit. v257 appends the bare number 5 as a 257th entry.
  // It is refused for the count, with the "257 variables" message, and not as a non-object
  // element, so the count is checked before any element's shape.
  std::string v256 = "[", v257;
  for (int i = 0; i < 256; ++i) v256 += std::string(i ? "," : "") + R"({"name":"v)" + std::to_string(i) + R"(","type":"int","default":0})";
  v257 = v256 + ",5]";
  v256 += "]";
  EXPECT_FALSE(declarations(v256));
  struct Case {
    std::string variables;
    VariablesErrorReason reason;
    std::string message;
    std::optional<std::string> variable;
  };
  using R = VariablesErrorReason;
  // Builds a one-element declaration array. `more` is spliced right after the default, so
  // decl("a","int","1",R"(,"persist":null)") gives
  // [{"name":"a","type":"int","default":1,"persist":null}].
  auto decl = [](std::string name, std::string type, std::string def, std::string more = "") {
    return R"([{"name":")" + name + R"(","type":")" + type + R"(","default":)" + def + more + "}]";
  };
  // Each case fails one later rule while passing the earlier ones. "9lives" also has an invalid
  // int default (7.0) yet is refused for its name, so names are judged before defaults. An
  // oversized description keeps reason VariablesMalformed but still names the variable.
  const std::vector<Case> cases = {
      {"null", R::VariablesMalformed, "automation graph 'variables' must be an array of variable objects", {}},
      {"{}", R::VariablesMalformed, "automation graph 'variables' must be an array of variable objects", {}},
      {v257, R::VariableLimit, "automation graph declares 257 variables, exceeding the 256 variable limit", {}},
      {R"(["x"])", R::VariablesMalformed,
       "automation graph variable at index 0 is not valid: invalid type: a non-object JSON value, expected a JSON object", {}},
      {R"([{"name":"a","type":"int","default":1,"note":""}])", R::VariablesMalformed,
       "automation graph variable at index 0 is not valid: unknown field `note`, expected one of `name`, `type`, "
       "`default`, `description`, `persist`", {}},
      {R"([{"name":5}])", R::VariablesMalformed,
       "automation graph variable at index 0 is not valid: invalid type: integer `5`, expected a string", {}},
      {R"([{"name":"a","type":"int"}])", R::VariablesMalformed,
       "automation graph variable at index 0 is not valid: missing field `default`", {}},
      {decl("a", "int", "1", R"(,"persist":null)"), R::VariablesMalformed,
       "automation graph variable at index 0 is not valid: invalid type: null, expected a boolean", {}},
      {decl("9lives", "int", "7.0"), R::VariableNameInvalid,
       R"(variable name "9lives" must be 1..=48 characters of a-z, 0-9 and _, not starting with a digit)", "9lives"},
      {decl(std::string(49, 'a'), "int", "1"), R::VariableNameInvalid,
       "variable name \"" + std::string(49, 'a') + "\" must be 1..=48 characters of a-z, 0-9 and _, not starting with a digit",
       std::string(49, 'a')},
      {R"([{"name":"walk_ms","type":"int","default":1},{"name":"walk_ms","type":"int","default":1}])",
       R::VariableDuplicate, R"(variable "walk_ms" is declared twice)", "walk_ms"},
      {decl("a", "int", "1", R"(,"description":")" + std::string(1025, 'd') + "\""), R::VariablesMalformed,
       R"(variable "a" description exceeds 1024 bytes)", "a"},
      {decl("a", "Int", "1"), R::VariableTypeInvalid,
       R"(variable "a" has type "Int"; use int, float, bool, string, color, position or bbox)", "a"},
      {decl("a", "asset", "\"x\""), R::VariableTypeInvalid,
       R"(variable "a" has type "asset"; use int, float, bool, string, color, position or bbox)", "a"},
      {decl("a", "int", "7.0"), R::VariableDefaultInvalid, R"(variable "a" default is not a valid int value)", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variables.substr(0, 120));
    auto e = declarations(c.variables);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->reason, c.reason);
    EXPECT_EQ(e->message, c.message);
    EXPECT_EQ(e->variable, c.variable);
    // Declaration errors are graph-level, so none of them may name a node.
    EXPECT_FALSE(e->node);
  }
  // Boundary names that must pass: a lone underscore, and 48 letters, one fewer than the refused
  // 49.
  for (const char* name : {"_", "a", "walk_ms"}) EXPECT_FALSE(declarations(decl(name, "int", "1"))) << name;
  EXPECT_FALSE(declarations(decl(std::string(48, 'z'), "int", "1")));
}

// Two separate judgments are compared per case: whether the text is accepted as a declared
// default, and whether value_fits_type says it fits. They disagree on purpose. 7.0 fits int but is
// no valid int default. 9223372036854775807 and 9007199254740992 are valid int defaults but do not
// fit. [255,0,0] is a valid color default that does not fit.
TEST(Variables, DefaultsAndFits) {
  struct Case {
    const char* type;
    const char* value;
    bool valid_default;
    bool fits;
  };
  const Case cases[] = {
      {"int", "7", true, true},
      {"int", "-7", true, true},
      {"int", "9223372036854775807", true, false},
      {"int", "9223372036854775808", false, false},
      {"int", "7.0", false, true},
      {"int", "5.5", false, false},
      {"int", "9007199254740992", true, false},
      {"float", "3", true, true},
      {"bool", "\"true\"", false, false},
      {"string", "\"\"", true, true},
      {"color", R"({"r":255,"g":0,"b":0})", true, true},
      {"color", "[255,0,0]", true, false},
      {"color", R"({"r":255,"g":0,"b":0,"a":null})", true, false},
      {"color", R"({"r":255,"g":0,"b":0,"x":1})", false, true},
      {"color", "[255,0,0,255,0]", false, false},
      {"color", R"({"r":255.0,"g":0,"b":0})", false, true},
      {"position", R"({"x":-1.5,"y":2})", true, true},
      {"position", "[1,2]", true, false},
      {"position", "[1,2,3]", false, false},
      {"bbox", R"({"x":0,"y":0,"w":-5,"h":0})", true, true},
      {"int", "null", false, false},
      {"asset", "\"a\"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.value);
    auto e = declarations(std::string(R"([{"name":"v","type":")") + c.type + R"(","default":)" + c.value + "}]");
    // "asset" is not a declarable type and is refused by its type, so only value_fits_type is
    // compared for it.
    if (std::string_view(c.type) != "asset") {
      EXPECT_EQ(!e, c.valid_default) << (e ? e->message : "");
    }
    EXPECT_EQ(value_fits_type(c.type, json::parse(c.value)), c.fits);
  }
  // value_fits_type puts no length bound on a 5000-byte string, but a string default is accepted
  // at 4096 bytes and refused at 4097.
  EXPECT_TRUE(value_fits_type("string", Value(std::string(5000, 's'))));
  EXPECT_FALSE(declarations(std::string(R"([{"name":"v","type":"string","default":")") + std::string(4096, 's') + "\"}]"));
  EXPECT_TRUE(declarations(std::string(R"([{"name":"v","type":"string","default":")") + std::string(4097, 's') + "\"}]"));
}

TEST(Variables, BindingsAndEdits) {
  // parse_binding takes an object with exactly one of "var" or "setting" holding a string. The
  // next loop refuses a non-string name, an empty object, both keys, another key and a bare
  // string.
  EXPECT_EQ(parse_binding(json::parse(R"({"var":"walk_ms"})")), PinBinding::var("walk_ms"));
  EXPECT_EQ(parse_binding(json::parse(R"({"setting":"walk_ms"})")), PinBinding::setting("walk_ms"));
  for (const char* bad : {R"({"var":5})", "{}", R"({"var":"a","setting":"b"})", R"({"name":"a"})", R"("a")"}) {
    EXPECT_FALSE(parse_binding(json::parse(bad))) << bad;
  }
  // binding_value writes a binding back to the same one-key object that parse_binding reads.
  EXPECT_EQ(json::to_string(binding_value(PinBinding::setting("walk_ms"))), R"({"setting":"walk_ms"})");

  // Ordered by the type's inputs (offset_position: pos, dx, dy), other pins last.
  Value node = json::parse(R"({"id":"o","type":"offset_position","bindings":{"z":{"var":"c"},"dy":{"var":"b"},"dx":{"var":"a"},"bad":5}})");
  // The non-object binding "bad" is left out, so three of the four entries remain. Each entry's
  // second member is the pin name.
  auto list = node_bindings(node);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].second, "dx");
  EXPECT_EQ(list[1].second, "dy");
  EXPECT_EQ(list[2].second, "z");
  // A "bindings" array instead of an object yields no bindings at all.
  EXPECT_TRUE(node_bindings(json::parse(R"({"id":"o","type":"log","bindings":[]})")).empty());

  // The numeric id 1 does not match the string "1", and with two "1" nodes the first one (n:1) is
  // found.
  Value graph = json::parse(R"({"nodes":[{"id":1},{"id":"1","n":1},{"id":"1","n":2}]})");
  ASSERT_NE(find_node(graph, "1"), nullptr);
  EXPECT_EQ(*find_node(graph, "1")->find("n"), Value(1));
  EXPECT_EQ(find_node(graph, "2"), nullptr);

  Value g = json::parse(R"({"nodes":[]})");
  // Even an empty list adds a "variables" member to an object graph. The writer emits keys in
  // sorted order.
  set_graph_variables(g, {});
  EXPECT_EQ(json::to_string(g), R"({"nodes":[],"variables":[]})");
  // The first variable has an empty description, and its written object has no "description"
  // member, while "d" on the second is kept.
  set_graph_variables(g, {GraphVariable{"a", "int", Value(1), "", false}, GraphVariable{"b", "string", Value("x"), "d", true}});
  EXPECT_EQ(json::to_string(*g.find("variables")),
            R"([{"default":1,"name":"a","persist":false,"type":"int"},{"default":"x","description":"d","name":"b","persist":true,"type":"string"}])");
  Value arr = json::parse("[]");
  // A graph that is not an object is left as it was.
  set_graph_variables(arr, {});
  EXPECT_EQ(json::to_string(arr), "[]");
  // Reading back the variables just written yields both declarations.
  auto read_back = graph_variables(g);
  ASSERT_TRUE(std::holds_alternative<std::vector<GraphVariable>>(read_back));
  EXPECT_EQ(std::get<0>(read_back).size(), 2u);
}

TEST(Bindings, CheckFindingsInTheirFixedOrder) {
  using R = VariablesErrorReason;
  struct Case {
    const char* name;
    std::string graph;
    std::optional<R> reason;  // none: passes
    std::string message;
  };
  // Builds a version 1 graph with the given nodes and data edges. Extra members such as
  // "variables" or "options" follow after a comma only when given.
  auto g = [](std::string nodes, std::string more = "", std::string edges = "") {
    return R"({"version":1,"nodes":[)" + nodes + R"(],"data_edges":[)" + edges + "]" + (more.empty() ? "" : ",") + more + "}";
  };
  // Declares n as int, b as bool, s as a persisted string and f as float. These are the variable
  // types the mismatch cases rely on.
  const std::string vars = R"("variables":[{"name":"n","type":"int","default":1},{"name":"b","type":"bool","default":true},)"
                           R"({"name":"s","type":"string","default":"","persist":true},{"name":"f","type":"float","default":1}])";
  // Options give a select "sel" with a string default and an int "num".
  const std::string opts = R"("options":[{"key":"sel","type":"select","label":"S","default":"a","choices":[{"value":"a"}]},)"
                           R"({"key":"num","type":"int","label":"N","default":1}])";
  // The first two cases differ only by an empty "variables" member: without variables, bindings or
  // options the "__x" id is not checked. The cases also show that declarations are judged before
  // ids, that unreadable options end the check with no finding, and that a wire conflict is
  // reported before a literal one. Pins are taken in byte order, so "a" is reported before "b"
  // even though "b" comes first in the text.
  const std::vector<Case> cases = {
      {"nothing to check", g(R"({"id":"__x","type":"log"})"), {}, ""},
      {"reserved id", g(R"({"id":"__x","type":"log"})", R"("variables":[])"), R::ReservedNodeId,
       R"(node id "__x" is reserved: a graph with variables or bindings cannot use ids starting with "__" or containing ":")"},
      {"declarations first", g(R"({"id":"a:b","type":"log"})", R"("variables":[{"name":"A","type":"int","default":1}])"),
       R::VariableNameInvalid, R"(variable name "A" must be 1..=48 characters of a-z, 0-9 and _, not starting with a digit)"},
      {"unreadable options end the check", g(R"({"id":"__x","type":"log","bindings":{"zzz":{}}})", R"("options":null)"), {}, ""},
      {"bindings not an object", g(R"({"id":"l","type":"log","bindings":[]})"), R::BindingMalformed,
       R"(node "l" 'bindings' must be an object of pin bindings)"},
      {"unknown pin", g(R"({"id":"l","type":"log","bindings":{"volume":{}}})"), R::BindingUnknownPin,
       R"(node "l" (log) has no data input "volume" to bind)"},
      {"var not a string", g(R"({"id":"l","type":"log","bindings":{"volume":{"var":5}}})"), R::BindingMalformed,
       R"(node "l" pin "volume": a binding must be exactly {"var": "<name>"} or {"setting": "<key>"})"},
      {"empty binding", g(R"({"id":"l","type":"log","bindings":{"text":{}}})"), R::BindingMalformed,
       R"(node "l" pin "text": a binding must be exactly {"var": "<name>"} or {"setting": "<key>"})"},
      {"wire before literal", g(R"({"id":"l","type":"log","params":{"text":"x"},"bindings":{"text":{"var":"s"}}},{"id":"r","type":"run_context"})",
                                vars, R"({"from":"r:phone_id","to":"l:text"})"),
       R::BindingConflict, R"(node "l" pin "text" is bound and also has a wire; a pin takes one source)"},
      {"literal", g(R"({"id":"l","type":"log","params":{"text":"x"},"bindings":{"text":{"var":"s"}}})", vars), R::BindingConflict,
       R"(node "l" pin "text" is bound and also has a literal param; a pin takes one source)"},
      {"undeclared", g(R"({"id":"l","type":"log","bindings":{"text":{"var":"q"}}})", vars), R::BindingUnknownVariable,
       R"(node "l" pin "text" is bound to undeclared variable "q")"},
      {"unknown option", g(R"({"id":"l","type":"log","bindings":{"text":{"var":null,"setting":"q"}}})", opts),
       R::BindingUnknownSetting, R"(node "l" pin "text" is bound to unknown option "q")"},
      {"int into float", g(R"({"id":"m","type":"math","bindings":{"a":{"var":"n"}}})", vars), {}, ""},
      {"bool into string", g(R"({"id":"l","type":"log","bindings":{"text":{"var":"b"}}})", vars), {}, ""},
      {"int into bool", g(R"({"id":"x","type":"logic","bindings":{"a":{"var":"n"}}})", vars), R::BindingTypeMismatch,
       R"(node "x" pin "a" cannot take a int value)"},
      {"select into int", g(R"({"id":"d","type":"delay","bindings":{"duration_ms":{"setting":"sel"}}})", opts),
       R::BindingTypeMismatch, R"(node "d" pin "duration_ms" cannot take a string value)"},
      {"asset input", g(R"({"id":"f","type":"find_bitmap","bindings":{"bitmap":{"var":"s"}}})", vars), R::BindingTypeMismatch,
       R"(node "f" pin "bitmap" cannot take a string value)"},
      {"first pin by bytes", g(R"({"id":"m","type":"math","bindings":{"b":{"var":"q"},"a":{"var":"r"}}})", vars),
       R::BindingUnknownVariable, R"(node "m" pin "a" is bound to undeclared variable "r")"},
      {"get variable type", g(R"({"id":"g","type":"get_variable","params":{"name":"n","type":"float"}})", vars),
       R::VariableNodeMismatch, R"(Get Variable node "g" must read variable "n" as its declared type int)"},
      {"get undeclared", g(R"({"id":"g","type":"get_variable","params":{"name":"zz","type":"float"}})", vars), {}, ""},
      {"set persist", g(R"({"id":"w","type":"set_variable","params":{"name":"n","persist":1}})", vars),
       R::VariableNodeMismatch, R"(Set Variable node "w" must leave 'persist' to the declaration of "n" (persist false))"},
      {"set image into persisted string",
       g(R"({"id":"w","type":"set_variable","params":{"name":"s","persist":true}},{"id":"g","type":"get_variable","params":{"name":"img","type":"image"}})",
         vars, R"({"from":"g:value","to":"w:value"})"),
       R::VariableNodeMismatch, R"(Set Variable node "w" writes a image value into "s", declared string)"},
      {"set from untyped source", g(R"({"id":"w","type":"set_variable","params":{"name":"n"}},{"id":"g","type":"get_variable","params":{"name":"x"}})",
                                    vars, R"({"from":"g:value","to":"w:value"})"),
       {}, ""},
      {"set bool into int", g(R"({"id":"w","type":"set_variable","params":{"name":"n"},"bindings":{"value":{"var":"b"}}})", vars),
       R::VariableNodeMismatch, R"(Set Variable node "w" writes a bool value into "n", declared int)"},
      {"set float into int", g(R"({"id":"w","type":"set_variable","params":{"name":"n"}},{"id":"v","type":"value","params":{"value":{"type":"float","value":1}}})",
                               vars, R"({"from":"v:value","to":"w:value"})"),
       {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = check(c.graph);
    if (!c.reason) {
      // The streamed message is evaluated only when the expectation fails, which is exactly when e
      // holds an error.
      EXPECT_FALSE(e) << e->message;
      continue;
    }
    ASSERT_TRUE(e);
    EXPECT_EQ(e->reason, *c.reason);
    EXPECT_EQ(e->message, c.message);
  }
  // An int option bound to a logic input gives a mismatch. Its JSON form carries reason in
  // snake_case, the node, the pin and the "setting" key bound, with keys sorted.
  auto e = check(g(R"({"id":"x","type":"logic","bindings":{"a":{"setting":"num"}}})", opts));
  ASSERT_TRUE(e);
  EXPECT_EQ(json::to_string(e->to_json()),
            R"({"message":"node \"x\" pin \"a\" cannot take a int value","node":"x","pin":"a","reason":"binding_type_mismatch","setting":"num"})");
  // A node without an id is reported with an empty id in the message.
  auto missing = check(R"({"nodes":[{"type":"log","bindings":{"text":{"var":"q"}}}],"variables":[]})");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->message, R"(node "" pin "text" is bound to undeclared variable "q")");
}

TEST(VariableNames, DerivedFromPinsAndKeptUnique) {
  const std::string letters48(48, 'a');
  for (const auto& [text, valid] : std::vector<std::pair<std::string, bool>>{
           {"", false}, {std::string(49, 'a'), false}, {letters48, true}, {"_x", true},
           {"9x", false}, {"Speed", false}, {"a-b", false}}) {
    // Names must be 1..48 characters of lowercase a-z, digits and underscore, not starting with a
    // digit. An empty name, 49 letters, "9x", an uppercase letter and a hyphen are all refused.
    EXPECT_EQ(is_variable_name(text), valid) << text;
  }
  const std::pair<std::string, std::string> pins[] = {
      {"duration_ms", "duration_ms"}, {"delayMs", "delay_ms"}, {" Tap Count ", "tap_count"},
      {"2x", "_2x"},                  {"__", "value"},         {"", "value"},
      {"a--b", "a_b"},                {"a_-b", "a__b"},         {"XYPos", "xypos"},
      {"userID", "user_id"},          {"\u00e4\u00f6", "value"}, {"\u212aelvin", "kelvin"},
      {std::string(60, 'z'), std::string(48, 'z')},
  };
  for (const auto& [pin, name] : pins) EXPECT_EQ(variable_name_from_pin(pin), name) << pin;

  // Builds edges from "v:value" into each target.
  auto wires = [](std::initializer_list<const char*> tos) {
    std::vector<GraphEdge> out;
    for (const char* to : tos) out.push_back({"v:value", to});
    return out;
  };
  // The pin name shared by the most wires wins (count, twice). On a tie the first wired pin wins
  // (x). Targets without a ":pin" part, or no wires at all, give "value".
  EXPECT_EQ(variable_name_for_wires(wires({"a:duration_ms", "b:count", "c:count"})), "count");
  EXPECT_EQ(variable_name_for_wires(wires({"a:x", "b:y"})), "x");
  EXPECT_EQ(variable_name_for_wires(wires({"a", "b"})), "value");
  EXPECT_EQ(variable_name_for_wires({}), "value");

  // Suffixes start at _2 and skip names already taken, so speed and speed_2 being taken gives
  // speed_3.
  EXPECT_EQ(unique_variable_name("speed", {"speed", "speed_2"}), "speed_3");
  EXPECT_EQ(unique_variable_name("speed", {"other"}), "speed");
  std::set<std::string, std::less<>> taken{letters48};
  // The base is shortened so the suffixed name stays within 48 characters: 46 letters plus "_2".
  // With _2 through _9 taken, "_10" needs three characters and the base drops to 45.
  EXPECT_EQ(unique_variable_name(letters48, taken), std::string(46, 'a') + "_2");
  for (int n = 2; n <= 9; ++n) taken.insert(std::string(46, 'a') + "_" + std::to_string(n));
  EXPECT_EQ(unique_variable_name(letters48, taken), std::string(45, 'a') + "_10");

  EXPECT_EQ(variable_type_from_name("bbox"), "bbox");
  // Only declarable type names pass. Asset and image types, wrong case, an empty name and none all
  // give none.
  for (const char* t : {"asset", "image", "Int", ""}) EXPECT_EQ(variable_type_from_name(t), std::nullopt) << t;
  EXPECT_EQ(variable_type_from_name(std::nullopt), std::nullopt);
}

TEST(VariableNames, WiredInputsAcceptAType) {
  // Maps node ids to node types. The id "odd" maps to a type the checks do not know.
  const std::map<std::string, std::string, std::less<>> types = {
      {"log", "log"}, {"math", "math"}, {"random", "random_int"}, {"odd", "teleport"}};
  auto into = [](const char* to) { return std::vector<GraphEdge>{{"v:value", to}}; };
  struct Case {
    const char* to;
    const char* type;
    bool accepts;
  };
  // A string input takes every type, and random_int's min takes float but not bool. A "any" value,
  // an unknown node id, an unlisted pin or an unknown node type are all accepted.
  const Case cases[] = {
      {"log:text", "position", true},  // a string input takes every type
      {"math:a", "int", true},         {"random:min", "float", true},
      {"random:min", "bool", false},   {"math:a", "any", true},
      {"nobody:a", "bool", true},      {"math:nope", "bool", true},  // unlisted pin: any
      {"odd:x", "bool", true},         // unknown node type
  };
  for (const auto& c : cases) EXPECT_EQ(edges_accept_type(into(c.to), types, c.type), c.accepts) << c.to << " " << c.type;
  // With no edges nothing can refuse, so any type is accepted. If one of several edges refuses, as
  // random:max does for bool, the whole set is refused.
  EXPECT_TRUE(edges_accept_type({}, types, "bool"));
  EXPECT_FALSE(edges_accept_type({{"v:value", "log:text"}, {"v:value", "random:max"}}, types, "bool"));
}

}  // namespace
}  // namespace jorvanteli::automation
