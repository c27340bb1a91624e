/*
 * Exercises the graph-edit operations on a graph passed in directly rather than loaded from a
 * stored macro. It covers listing, declaring, renaming and removing variables, binding and
 * unbinding pins, converting source nodes to variables, the checks on the given graph itself, and
 * the order of refusals relative to sign-in. Each test builds a GraphTarget with given(), calls a
 * *_given operation and inspects the CommandOutput: its text is for people, and its json holds
 * "changed", command-specific keys and, except on a dry run, the edited "graph". Failures are
 * compared as "code: message" strings from failure_of. The last test goes through the
 * session-backed entry points and checks that the fake server received no request.
 */
#include <gtest/gtest.h>

#include "app_error_support.hpp"
#include "error.hpp"
#include "jorvanteli/json/value.hpp"
#include "jorvanteli/json/writer.hpp"
#include "ops/args/operations.hpp"
#include "session_support.hpp"

namespace jorvanteli::cli::ops {
namespace {

using json::Value;
using test::failure_of;

// v feeds both delays' durations through data edges, g reads walk_ms into w, and l's text pin is
// bound to greeting. So walk_ms has two uses (a get and a set) and greeting has one binding, and
// later expectations count on exactly these links.
constexpr const char* kGraph = R"({"version": 1, "nodes": [
    {"id": "s", "type": "on_start"},
    {"id": "v", "type": "value", "params": {"value": {"type": "int", "value": 500}}},
    {"id": "d", "type": "delay"},
    {"id": "d2", "type": "delay"},
    {"id": "g", "type": "get_variable", "params": {"name": "walk_ms", "type": "int"}},
    {"id": "w", "type": "set_variable", "params": {"name": "walk_ms", "persist": true}},
    {"id": "l", "type": "log", "bindings": {"text": {"var": "greeting"}}}
  ], "exec_edges": [
    {"from": "s:start", "to": "d:in"}, {"from": "d:out", "to": "w:in"},
    {"from": "w:out", "to": "d2:in"}, {"from": "d2:out", "to": "l:in"}
  ], "data_edges": [
    {"from": "v:value", "to": "d:duration_ms"}, {"from": "g:value", "to": "w:value"},
    {"from": "v:value", "to": "d2:duration_ms"}
  ], "variables": [
    {"name": "walk_ms", "type": "int", "default": 1200, "persist": true},
    {"name": "greeting", "type": "string", "default": "hi", "description": "said at the end"}
  ]})";

// No macro name is given, so the operations work on the parsed text alone.
GraphTarget given(std::string_view text = kGraph) { return GraphTarget{std::nullopt, json::parse(text)}; }

// Only target, action and name are set here; each case fills in type, default, rename and the
// rest.
VarsArgs vars(VarsAction action, std::string name) {
  VarsArgs args;
  args.target = given();
  args.action = action;
  args.name = std::move(name);
  return args;
}

// Returns the compact JSON of one answer key; the key must be present in the answer.
std::string member(const CommandOutput& out, std::string_view key) { return json::to_string(*out.json.find(key)); }
// Looks the node up in the edited graph that the answer hands back.
const Value& node(const CommandOutput& out, std::string_view id) {
  return *automation::find_node(*out.json.find("graph"), id);
}

TEST(GraphEditOps, VarsList) {
  const CommandOutput out = vars_list_given(given());
  // Columns pad to their widest entry and USES counts each use; a missing description prints
  // nothing in the table but "" in the JSON.
  EXPECT_EQ(out.text,
            "NAME      TYPE    DEFAULT  PERSIST  USES  DESCRIPTION\n"
            "walk_ms   int     1200     yes      2\n"
            "greeting  string  \"hi\"     no       1     said at the end");
  EXPECT_EQ(json::to_string(out.json),
            R"({"variables":[{"default":1200,"description":"","name":"walk_ms","persist":true,"type":"int","uses":[)"
            R"({"kind":"get","node":"g","pin":null},{"kind":"set","node":"w","pin":null}]},)"
            R"({"default":"hi","description":"said at the end","name":"greeting","persist":false,"type":"string",)"
            R"("uses":[{"kind":"bind","node":"l","pin":"text"}]}]})");
  // A node's bindings come before its own use, in input order.
  const CommandOutput both = vars_list_given(given(R"({"nodes": [
      {"id": "g", "type": "get_variable", "params": {"name": "x", "type": "int"}, "bindings": {"zz": {"var": "x"}}},
      {"id": "s", "type": "send_swipe", "bindings": {"to": {"var": "x"}, "from": {"var": "x"}, "duration_ms": {"setting": "x"}}},
      {"id": "o", "type": "get_variable", "params": {"name": {"$option": "x"}}}
    ], "variables": [{"name": "x", "type": "int", "default": 0}]})"));
  // Only var bindings and Get/Set Variable nodes that name the variable count as uses. The
  // "setting" binding and the node whose name is an {"$option"} object are left out, and g's
  // binding is listed before its own get.
  EXPECT_EQ(member(both, "variables"),
            R"([{"default":0,"description":"","name":"x","persist":false,"type":"int","uses":[)"
            R"({"kind":"bind","node":"g","pin":"zz"},{"kind":"get","node":"g","pin":null},)"
            R"({"kind":"bind","node":"s","pin":"from"},{"kind":"bind","node":"s","pin":"to"}]}])");
  // An empty graph answers with a hint and an empty array, not an error.
  const CommandOutput none = vars_list_given(given(R"({"nodes": []})"));
  EXPECT_EQ(none.text, "no variables: declare one with `macros vars set`");
  EXPECT_EQ(json::to_string(none.json), R"({"variables":[]})");
}

TEST(GraphEditOps, VarsSet) {
  // Describes one Set call: fill adjusts the args, text and variable are the expected answer, and
  // changed says whether the graph was modified.
  struct Case {
    const char* name;
    std::function<void(VarsArgs&)> fill;
    const char* text;
    const char* variable;  // the answer's "variable"
    bool changed;
  };
  // A new name defaults to int 0. Repeating walk_ms unchanged reports nothing to save, with
  // changed false, and a type change keeps the old default 1200. For a string variable,
  // default_text "5" stays the text "5", while "\"quoted\"" is read as JSON. An empty description
  // clears the old one, " spot " is trimmed, and default_value is used as given.
  const std::vector<Case> cases = {
      {"speed", [](VarsArgs&) {}, "Declared variable speed (int, default 0).",
       R"({"default":0,"description":"","name":"speed","persist":false,"type":"int"})", true},
      {"walk_ms", [](VarsArgs&) {}, "Variable walk_ms (int, default 1200, persist) is already so; nothing to save.",
       R"({"default":1200,"description":"","name":"walk_ms","persist":true,"type":"int"})", false},
      {"walk_ms", [](VarsArgs& a) { a.type = "float"; },
       "Variable walk_ms (float, default 1200, persist). 1 Get/Set Variable node(s) follow it.",
       R"({"default":1200,"description":"","name":"walk_ms","persist":true,"type":"float"})", true},
      {"walk_ms", [](VarsArgs& a) { a.type = "string"; a.default_text = "slow"; },
       "Variable walk_ms (string, default \"slow\", persist). 1 Get/Set Variable node(s) follow it.",
       R"({"default":"slow","description":"","name":"walk_ms","persist":true,"type":"string"})", true},
      {"greeting", [](VarsArgs& a) { a.default_text = "5"; }, "Variable greeting (string, default \"5\").",
       R"({"default":"5","description":"said at the end","name":"greeting","persist":false,"type":"string"})", true},
      {"greeting", [](VarsArgs& a) { a.default_text = "\"quoted\""; a.description = ""; },
       "Variable greeting (string, default \"quoted\").",
       R"({"default":"quoted","description":"","name":"greeting","persist":false,"type":"string"})", true},
      {" spot ", [](VarsArgs& a) { a.type = "position"; a.default_value = json::parse(R"({"x":1,"y":2.5})"); a.persist = true; },
       "Declared variable spot (position, default {\"x\":1,\"y\":2.5}, persist).",
       R"({"default":{"x":1,"y":2.5},"description":"","name":"spot","persist":true,"type":"position"})", true},
  };
  for (const auto& c : cases) {
    VarsArgs args = vars(VarsAction::Set, c.name);
    c.fill(args);
    SCOPED_TRACE(c.text);
    const CommandOutput out = macro_vars_given(args);
    EXPECT_EQ(out.text, c.text);
    EXPECT_EQ(member(out, "variable"), c.variable);
    EXPECT_EQ(out.json.find("changed")->as_bool(), c.changed);
    // Without a rename, renamed_from is still present, as null.
    EXPECT_EQ(member(out, "renamed_from"), "null");
  }
}

TEST(GraphEditOps, VarsSetRename) {
  VarsArgs args = vars(VarsAction::Set, "walk_ms");
  // The new name is trimmed like the variable name, and the Get and Set nodes' params follow the
  // rename.
  args.rename = " delay_ms ";
  const CommandOutput out = macro_vars_given(args);
  EXPECT_EQ(out.text, "Variable delay_ms (int, default 1200, persist), renamed from walk_ms.");
  EXPECT_EQ(member(out, "renamed_from"), "\"walk_ms\"");
  EXPECT_EQ(member(out, "synced_nodes"), "0");
  EXPECT_EQ(json::to_string(node(out, "g")),
            R"({"id":"g","params":{"name":"delay_ms","type":"int"},"type":"get_variable"})");
  EXPECT_EQ(json::to_string(node(out, "w")),
            R"({"id":"w","params":{"name":"delay_ms","persist":true},"type":"set_variable"})");

  args.rename = "walk_ms";  // its own name: no rename
  EXPECT_EQ(macro_vars_given(args).text,
            "Variable walk_ms (int, default 1200, persist) is already so; nothing to save.");
}

TEST(GraphEditOps, VarsSetRefusals) {
  struct Case {
    const char* name;
    std::function<void(VarsArgs&)> fill;
    const char* failure;
  };
  // "hello" fails because it is not JSON, 5 fails the string type, and [255,0,0] fails the color
  // shape. "5.0" passes those argument checks but is refused by the graph's own validation, hence
  // the different code.
  const std::vector<Case> cases = {
      {"  ", [](VarsArgs&) {}, "invalid_argument: which variable? give its name"},
      {"speed", [](VarsArgs& a) { a.type = "Int"; },
       "invalid_argument: no variable type Int; types: int, float, bool, string, color, position, bbox"},
      {"9lives", [](VarsArgs&) {},
       "invalid_argument: 9lives is not a variable name: lower-case letters, digits and _, not starting with a digit, at most 48"},
      {"nope", [](VarsArgs& a) { a.rename = "other"; }, "invalid_argument: no variable nope to rename"},
      {"walk_ms", [](VarsArgs& a) { a.rename = "greeting"; }, "invalid_argument: there is already a variable greeting"},
      {"walk_ms", [](VarsArgs& a) { a.rename = "Bad"; },
       "invalid_argument: Bad is not a variable name: lower-case letters, digits and _, not starting with a digit, at most 48"},
      {"walk_ms", [](VarsArgs& a) { a.default_text = "hello"; },
       "invalid_argument: --default hello is not JSON (expected value at line 1 column 1); a int default reads like 0"},
      {"greeting", [](VarsArgs& a) { a.default_value = Value(5); },
       "invalid_argument: default 5 is not a string; a string default reads like \"\""},
      {"speed", [](VarsArgs& a) { a.type = "color"; a.default_text = "[255,0,0]"; },
       "invalid_argument: default [255,0,0] is not a color; a color default reads like {\"a\":255,\"b\":255,\"g\":255,\"r\":255}"},
      // Fits the type as the user gives it, but not as a declared default.
      {"walk_ms", [](VarsArgs& a) { a.default_text = "5.0"; },
       "graph_variables_invalid: variable \"walk_ms\" default is not a valid int value"},
  };
  for (const auto& c : cases) {
    VarsArgs args = vars(VarsAction::Set, c.name);
    c.fill(args);
    EXPECT_EQ(failure_of([&] { macro_vars_given(args); }), c.failure);
  }
  // 49 letters is one past the 48-character limit stated in the message.
  const std::string long_name(49, 'a');
  EXPECT_EQ(failure_of([&] { macro_vars_given(vars(VarsAction::Set, long_name)); }),
            "invalid_argument: " + long_name +
                " is not a variable name: lower-case letters, digits and _, not starting with a digit, at most 48");
  // A variables member that is an object rather than an array is refused with
  // graph_variables_invalid.
  VarsArgs broken = vars(VarsAction::Set, "x");
  broken.target = given(R"({"variables": {}})");
  EXPECT_EQ(failure_of([&] { macro_vars_given(broken); }),
            "graph_variables_invalid: automation graph 'variables' must be an array of variable objects");
}

TEST(GraphEditOps, VarsRm) {
  // Removing a bound variable unbinds its pins, and l:text is left with an empty text param.
  const CommandOutput out = macro_vars_given(vars(VarsAction::Rm, "greeting"));
  EXPECT_EQ(out.text, "Removed variable greeting; unbound 1 pin: l:text.");
  EXPECT_EQ(member(out, "unbound"), R"([{"node":"l","pin":"text"}])");
  EXPECT_EQ(member(out, "removed"), "\"greeting\"");
  EXPECT_EQ(json::to_string(node(out, "l")), R"({"id":"l","params":{"text":""},"type":"log"})");
  // The remaining variable keeps its raw fields; no description key appears because kGraph never
  // gave one.
  EXPECT_EQ(json::to_string(*out.json.find("graph")->find("variables")),
            R"([{"default":1200,"name":"walk_ms","persist":true,"type":"int"}])");

  // walk_ms is used only by Get/Set nodes, which do not count as bound pins, yet removing it still
  // changes the graph.
  const CommandOutput unbound = macro_vars_given(vars(VarsAction::Rm, "walk_ms"));
  EXPECT_EQ(unbound.text, "Removed variable walk_ms (no pin was bound to it).");
  EXPECT_EQ(member(unbound, "changed"), "true");

  // The error lists the declared names in the graph's order.
  EXPECT_EQ(failure_of([] { macro_vars_given(vars(VarsAction::Rm, "nope")); }),
            "invalid_argument: no variable nope; declared: walk_ms, greeting");
  VarsArgs none = vars(VarsAction::Rm, "x");
  none.target = given(R"({"nodes": []})");
  EXPECT_EQ(failure_of([&] { macro_vars_given(none); }), "invalid_argument: no variable x: the graph declares none");
}

TEST(GraphEditOps, BindAndUnbind) {
  // The variable name " walk_ms " is trimmed, but node and pin ids are not, as the "d " refusal
  // below shows.
  BindArgs bind{given(), "d2", "duration_ms", " walk_ms ", std::nullopt, false};
  const CommandOutput bound = macro_bind_given(bind);
  // Binding d2:duration_ms removes its data edge from v, reported as unwired 1.
  EXPECT_EQ(bound.text, "Bound d2:duration_ms to variable walk_ms; its wire is gone.");
  EXPECT_EQ(member(bound, "binding"), R"({"var":"walk_ms"})");
  EXPECT_EQ(member(bound, "unwired"), "1");
  EXPECT_EQ(member(bound, "changed"), "true");

  // Feeding the edited graph back shows that the edit is idempotent: no change and nothing
  // unwired.
  bind.target.graph = *bound.json.find("graph");
  const CommandOutput again = macro_bind_given(bind);
  EXPECT_EQ(again.text, "d2:duration_ms already reads variable walk_ms; nothing to save.");
  EXPECT_EQ(member(again, "unwired"), "0");
  EXPECT_EQ(member(again, "changed"), "false");

  // A pin may also be bound to a setting declared under "options".
  BindArgs to_setting{given(R"({"version": 1, "nodes": [{"id": "l", "type": "log", "bindings": {"text": {"var": "greeting"}}}],
      "variables": [{"name": "greeting", "type": "string", "default": ""}],
      "options": [{"key": "motto", "type": "string", "label": "Motto", "default": ""}]})"),
                      "l", "text", std::nullopt, "motto", false};
  EXPECT_EQ(macro_bind_given(to_setting).text, "Bound l:text to setting motto.");

  // Refused: neither source or both, an unknown node, and a pin that is not a data input (the
  // message lists the node's inputs). An undeclared variable is refused even when dry run is set.
  const std::vector<std::pair<BindArgs, const char*>> refusals = {
      {BindArgs{given(), "d", "duration_ms", std::nullopt, std::nullopt, false},
       "invalid_argument: bind the pin to one source: a variable (var) or a setting"},
      {BindArgs{given(), "d", "duration_ms", "a", "b", false},
       "invalid_argument: bind the pin to one source: a variable (var) or a setting"},
      {BindArgs{given(), "d ", "duration_ms", "walk_ms", std::nullopt, false},
       R"(invalid_argument: no node "d " in the graph)"},
      {BindArgs{given(), "d", "in", "walk_ms", std::nullopt, false},
       R"(invalid_argument: node "d" (delay) has no data input "in"; its inputs: duration_ms)"},
      // The edited graph is checked, dry run or not.
      {BindArgs{given(), "d", "duration_ms", "nope", std::nullopt, true},
       R"(graph_variables_invalid: node "d" pin "duration_ms" is bound to undeclared variable "nope")"},
  };
  for (const auto& [args, failure] : refusals) EXPECT_EQ(failure_of([&] { macro_bind_given(args); }), failure);

  // Unbinding reports the removed binding under "was" and gives the pin an empty param.
  const CommandOutput unbound = macro_unbind_given(UnbindArgs{given(), "l", "text", false});
  EXPECT_EQ(unbound.text, "Unbound l:text (it read variable greeting); it takes a wire or its own value again.");
  EXPECT_EQ(member(unbound, "was"), R"({"var":"greeting"})");
  EXPECT_EQ(json::to_string(node(unbound, "l")), R"({"id":"l","params":{"text":""},"type":"log"})");
  // A pin that was not bound answers with "was" null and nothing to save.
  const CommandOutput not_bound = macro_unbind_given(UnbindArgs{given(), "d", "duration_ms", false});
  EXPECT_EQ(not_bound.text, "d:duration_ms was not bound; nothing to save.");
  EXPECT_EQ(member(not_bound, "was"), "null");
  // A binding whose var is not a string is still removed; the shorter text quotes no variable
  // name.
  const CommandOutput malformed = macro_unbind_given(UnbindArgs{
      given(R"({"version": 1, "nodes": [{"id": "l", "type": "log", "bindings": {"text": {"var": 1}}}]})"), "l", "text",
      false});
  EXPECT_EQ(malformed.text, "Unbound l:text.");
  EXPECT_EQ(failure_of([] { macro_unbind_given(UnbindArgs{given(), "zz", "text", false}); }),
            R"(invalid_argument: no node "zz" in the graph)");
}

TEST(GraphEditOps, ConvertToVar) {
  // v is a Value node feeding two duration_ms pins. The new variable takes the pin's name and v's
  // 500, and v is removed once nothing reads it.
  const CommandOutput out = macro_convert_to_var_given(ConvertArgs{given(), {"v"}, false});
  EXPECT_EQ(out.text,
            "Converted v: 2 pins now read variable duration_ms.\n"
            "Declared variable duration_ms (int, default 500).\n"
            "Removed v (nothing reads it any more).");
  EXPECT_EQ(member(out, "declared"),
            R"([{"default":500,"description":"","name":"duration_ms","persist":false,"type":"int"}])");
  EXPECT_EQ(member(out, "bound"), "2");
  EXPECT_EQ(member(out, "refused"), "[]");

  // On a dry run, v and g convert and bound counts 3 (v's two readers plus g's one); d is refused
  // as not_source, and no graph comes back.
  const CommandOutput mixed = macro_convert_to_var_given(ConvertArgs{given(), {"v", "d", "g"}, true});
  EXPECT_EQ(mixed.text,
            "Converted v, g: 3 pins bound; v's readers read variable duration_ms.\n"
            "Declared variable duration_ms (int, default 500).\n"
            "Removed v, g (nothing reads it any more).\n"
            "Not converted: d (not_source: only a Value, Get Variable, Get Setting or Screen Point node converts).");
  EXPECT_EQ(member(mixed, "refused"), R"([{"node":"d","reason":"not_source"}])");
  EXPECT_FALSE(mixed.json.find("graph"));

  EXPECT_EQ(failure_of([] { macro_convert_to_var_given(ConvertArgs{given(), {}, false}); }),
            "invalid_argument: name the nodes to convert");
  // Unknown ids are reported sorted and without duplicates: "b", "a", "b" become "a, b".
  EXPECT_EQ(failure_of([] { macro_convert_to_var_given(ConvertArgs{given(), {"b", "v", "a", "b"}, false}); }),
            "invalid_argument: no node a, b in the graph");
  // When every id is refused, the whole call fails and lists each reason.
  EXPECT_EQ(failure_of([] { macro_convert_to_var_given(ConvertArgs{given(), {"d", "s"}, false}); }),
            "invalid_argument: nothing converted: d (not_source: only a Value, Get Variable, Get Setting or Screen "
            "Point node converts), s (not_source: only a Value, Get Variable, Get Setting or Screen Point node converts)");
}

TEST(GraphEditOps, ConvertRefusalsKeepIdsRawInErrorsAndEscapeThemInText) {
  // An error message carries the id as it is (its printer escapes it); the
  // human text escapes it once.
  const std::string id = "x\x1b[2J";
  // The JSON escape in this graph text yields the same raw id as the C++ string id above.
  const std::string graph = R"({"version": 1, "nodes": [
      {"id": "v", "type": "value", "params": {"value": {"type": "int", "value": 5}}},
      {"id": "d", "type": "delay"}, {"id": "x\u001b[2J", "type": "delay"}],
      "data_edges": [{"from": "v:value", "to": "d:duration_ms"}]})";
  const std::string refusal = " (not_source: only a Value, Get Variable, Get Setting or Screen Point node converts)";
  EXPECT_EQ(failure_of([&] { macro_convert_to_var_given(ConvertArgs{given(graph), {id}, false}); }),
            "invalid_argument: nothing converted: " + id + refusal);
  const CommandOutput mixed = macro_convert_to_var_given(ConvertArgs{given(graph), {"v", id}, true});
  EXPECT_TRUE(mixed.text.ends_with("\nNot converted: x\\x1b[2J" + refusal + ".")) << mixed.text;
  EXPECT_EQ(member(mixed, "refused"), R"([{"node":"x\u001b[2J","reason":"not_source"}])");
}

TEST(GraphEditOps, GivenGraphFrame) {
  // A dry run answers without the graph; an unchanged graph is still
  // handed back whole, and is not checked.
  UnbindArgs dry{given(), "l", "text", true};
  // The dry-run answer has no "graph" key.
  EXPECT_EQ(json::to_string(macro_unbind_given(dry).json),
            R"({"changed":true,"node":"l","pin":"text","was":{"var":"greeting"}})");
  const char* broken = R"({"nodes": [{"id": "x", "type": "nope"}]})";
  // x has an unknown type and no pin p, yet unbinding it is not refused.
  const CommandOutput kept = macro_unbind_given(UnbindArgs{given(broken), "x", "p", false});
  EXPECT_EQ(member(kept, "changed"), "false");
  EXPECT_EQ(member(kept, "graph"), json::to_string(json::parse(broken)));

  // The graph as the JSON text of a document edits alike.
  UnbindArgs as_text{GraphTarget{std::nullopt, Value(std::string(kGraph))}, "l", "text", false};
  // A string value is parsed as graph text, so its answer matches the parsed-graph answer byte for
  // byte.
  EXPECT_EQ(json::to_string(macro_unbind_given(as_text).json),
            json::to_string(macro_unbind_given(UnbindArgs{given(), "l", "text", false}).json));

  // The frame refuses a missing target, text that is not JSON (quoting the parser's position), and
  // a parsed value that is not an object.
  const std::vector<std::pair<GraphTarget, const char*>> refusals = {
      {GraphTarget{}, "invalid_argument: name a macro, or give a graph (--file)"},
      {GraphTarget{std::nullopt, Value(std::string("{nope"))},
       "invalid_argument: the graph is not JSON: key must be a string at line 1 column 2"},
      {GraphTarget{std::nullopt, Value(true)}, "invalid_argument: the graph is not a JSON object"},
      {GraphTarget{std::nullopt, json::parse("[1]")}, "invalid_argument: the graph is not a JSON object"},
      // Text holding an array passes the frame; the edit finds no node.
      {GraphTarget{std::nullopt, Value(std::string("[1]"))}, R"(invalid_argument: no node "l" in the graph)"},
  };
  for (const auto& [target, failure] : refusals) {
    EXPECT_EQ(failure_of([&] { macro_unbind_given(UnbindArgs{target, "l", "text", false}); }), failure);
  }
  // vars with a default-constructed target gets the same refusal as unbind.
  VarsArgs list;
  list.target = GraphTarget{};
  EXPECT_EQ(failure_of([&] { macro_vars_given(list); }), "invalid_argument: name a macro, or give a graph (--file)");
}

TEST(GraphEditOps, TargetRefusalsComeBeforeSignIn) {
  // Nobody is signed in and the macro does not exist: the target's own
  // refusals come first, and nothing is sent.
  test::SessionFixture f;
  const SessionContext ctx = f.context();
  // The target names a macro and gives a graph at the same time.
  const GraphTarget both{std::string("nope"), json::parse("{}")};
  const std::string not_both = "invalid_argument: name a macro or give a graph (--file), not both";
  EXPECT_EQ(failure_of([&] { f.run(macro_bind(ctx, BindArgs{both, "d", "p", "v", std::nullopt, false})); }), not_both);
  EXPECT_EQ(failure_of([&] { f.run(macro_unbind(ctx, UnbindArgs{both, "d", "p", false})); }), not_both);
  EXPECT_EQ(failure_of([&] { f.run(macro_convert_to_var(ctx, ConvertArgs{both, {"v"}, false})); }), not_both);
  EXPECT_EQ(failure_of([&] { f.run(vars_list(ctx, both)); }), not_both);
  VarsArgs rm;
  rm.target = both;
  rm.action = VarsAction::Rm;
  // Rm with no variable name fails on the name, not on the both-targets check; the bind without a
  // source below fails the same way.
  EXPECT_EQ(failure_of([&] { f.run(macro_vars(ctx, rm)); }), "invalid_argument: which variable? give its name");
  EXPECT_EQ(failure_of([&] { f.run(macro_bind(ctx, BindArgs{both, "d", "p", std::nullopt, std::nullopt, false})); }),
            "invalid_argument: bind the pin to one source: a variable (var) or a setting");
  // The fake recorded no request, so every refusal above happened locally.
  EXPECT_TRUE(test::fake().requests().empty());
  // A given graph alone needs no session.
  EXPECT_EQ(f.run(macro_unbind(ctx, UnbindArgs{given(), "l", "text", true})).text,
            "Unbound l:text (it read variable greeting); it takes a wire or its own value again.");
}

}  // namespace
}  // namespace jorvanteli::cli::ops
