/*
 * Tests the JSON-level helpers for graph variables. default_for_type gives the zero value of a
 * type, and retype_default converts a default when a variable's type changes. rename_variable_refs
 * rewrites a variable's references inside graph nodes, and sync_variable_nodes brings get_variable
 * and set_variable params in line with the declarations. Results are compared as text from
 * json::to_string, which writes object keys sorted, so key order in the inputs does not matter.
 */
#include "jorvanteli/automation/variable_edits.hpp"

#include <gtest/gtest.h>

#include "jorvanteli/json/value.hpp"
#include "jorvanteli/json/writer.hpp"

namespace jorvanteli::automation {
namespace {

using json::Value;

// Comparing text rather than Values makes 7 and 7.0 different while ignoring key order.
Value j(std::string_view text) { return json::parse(text); }
std::string text(const Value& v) { return json::to_string(v); }

TEST(VariableEdits, DefaultForType) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"int", "0"}, {"float", "0"}, {"bool", "false"}, {"string", "\"\""},
      {"color", R"({"a":255,"b":255,"g":255,"r":255})"}, {"position", R"({"x":0,"y":0})"},
      {"bbox", R"({"h":0,"w":0,"x":0,"y":0})"}, {"asset", "0"}, {"Int", "0"},
  };
  // Object defaults appear with sorted keys, so color reads a, b, g, r. An asset default is 0, and
  // "Int" also gives 0.
  for (const auto& [type, expected] : cases) EXPECT_EQ(text(default_for_type(type)), expected) << type;
}

TEST(VariableEdits, RetypeDefault) {
  struct Case {
    const char* before;
    const char* from;
    const char* to;
    const char* after;  // compact text, so 7 and 7.0 differ
  };
  // Float to int truncates toward zero: 2.9 gives 2, and -2.9 and -0.5 give -2 and 0. A float at
  // or above 2^53, or 1e20, is kept unchanged. Float to string writes plain decimals from 1e-6 up
  // to below 1e21 and uses an exponent outside that range, and -0.0 becomes "0". Values that
  // cannot convert, such as bool or string to int, color to position, or null, fall back to the
  // target type's default. Retyping to the same type keeps the value even when it does not match
  // that type.
  const std::vector<Case> cases = {
      {"7", "int", "float", "7"},
      {"2.9", "float", "int", "2"},
      {"-2.9", "float", "int", "-2"},
      {"-0.5", "float", "int", "0"},
      {"-9007199254740991.0", "float", "int", "-9007199254740991"},
      {"9007199254740992", "int", "int", "9007199254740992"},
      {"9007199254740992", "float", "int", "9007199254740992.0"},
      {"1e20", "float", "int", "1e20"},
      {"3", "int", "string", "\"3\""},
      {"0.5", "float", "string", "\"0.5\""},
      {"0.1", "float", "string", "\"0.1\""},
      {"1e21", "float", "string", "\"1e+21\""},
      {"-2.5", "float", "string", "\"-2.5\""},
      {"1.2345678901234568e20", "float", "string", "\"123456789012345680000\""},
      {"1e-6", "float", "string", "\"0.000001\""},
      {"1.5e-6", "float", "string", "\"0.0000015\""},
      {"1e-7", "float", "string", "\"1e-7\""},
      {"1.25e-7", "float", "string", "\"1.25e-7\""},
      {"5e-324", "float", "string", "\"5e-324\""},
      {"1.7976931348623157e308", "float", "string", "\"1.7976931348623157e+308\""},
      {"-0.0", "float", "string", "\"0\""},
      {"1234.5", "float", "string", "\"1234.5\""},
      {"7", "int", "color", R"({"a":255,"b":255,"g":255,"r":255})"},
      {"true", "bool", "string", "\"true\""},
      {"false", "bool", "string", "\"false\""},
      {"true", "bool", "int", "0"},
      {"\"12\"", "string", "int", "0"},
      {R"({"r":1,"g":2,"b":3})", "color", "position", R"({"x":0,"y":0})"},
      {"null", "int", "string", "\"\""},
      {"\"not an int\"", "int", "int", "\"not an int\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " " + c.from + " -> " + c.to);
    const Value before = j(c.before);
    EXPECT_EQ(text(retype_default(before, c.from, c.to)), c.after);
  }
}

TEST(VariableEdits, RenameReachesBindingsAndVariableNodes) {
  Value graph = j(R"({"nodes": [
      {"id": "d", "type": "delay", "params": {"duration_ms": 5}, "bindings": {"duration_ms": {"var": "walk_ms"}}},
      {"id": "s", "type": "send_swipe", "bindings": {"duration_ms": {"setting": "walk_ms"}, "to": {"var": "walk_ms"}, "from": {"var": "other"}}},
      {"id": "g", "type": "get_variable", "params": {"name": "walk_ms", "type": "int"}},
      {"id": "w", "type": "set_variable", "params": {"name": "walk_ms"}},
      {"id": "l", "type": "log", "params": {"name": "walk_ms"}},
      {"id": "b", "type": "get_variable", "params": {"name": {"$option": "walk_ms"}}},
      "junk"
    ], "variables": [{"name": "walk_ms", "type": "int", "default": 0}]})");
  const Value before = graph;
  // Only var bindings and the name param of get_variable and set_variable are renamed. A setting
  // binding, a log node's name, an $option object, the "junk" node and the variables declaration
  // keep walk_ms.
  rename_variable_refs(graph, "walk_ms", "delay_ms");
  // Node d's duration_ms param, which a var binding also covers, is gone afterwards, and so is its
  // params object.
  const Value expected = j(R"({"nodes": [
      {"id": "d", "type": "delay", "bindings": {"duration_ms": {"var": "delay_ms"}}},
      {"id": "s", "type": "send_swipe", "bindings": {"duration_ms": {"setting": "walk_ms"}, "to": {"var": "delay_ms"}, "from": {"var": "other"}}},
      {"id": "g", "type": "get_variable", "params": {"name": "delay_ms", "type": "int"}},
      {"id": "w", "type": "set_variable", "params": {"name": "delay_ms"}},
      {"id": "l", "type": "log", "params": {"name": "walk_ms"}},
      {"id": "b", "type": "get_variable", "params": {"name": {"$option": "walk_ms"}}},
      "junk"
    ], "variables": [{"name": "walk_ms", "type": "int", "default": 0}]})");
  EXPECT_EQ(text(graph), text(expected));

  Value same = before;
  // Renaming to the same name leaves the graph exactly as it was, including d's params.
  rename_variable_refs(same, "walk_ms", "walk_ms");
  EXPECT_EQ(same, before);
  Value not_object = j("[1]");
  // A graph that is not an object is left unchanged.
  rename_variable_refs(not_object, "a", "b");
  EXPECT_EQ(text(not_object), "[1]");
}

TEST(VariableEdits, SyncVariableNodes) {
  Value graph = j(R"({"nodes": [
      {"id": "g1", "type": "get_variable", "params": {"name": "speed", "type": "int"}},
      {"id": "g2", "type": "get_variable", "params": {"name": "speed", "type": "float"}},
      {"id": "g3", "type": "get_variable", "params": {"name": "speed"}},
      {"id": "s1", "type": "set_variable", "params": {"name": "speed"}},
      {"id": "s2", "type": "set_variable", "params": {"name": "speed", "persist": false}},
      {"id": "s3", "type": "set_variable"},
      {"id": "s4", "type": "set_variable", "params": {"name": "kept", "persist": 1}},
      {"id": "o", "type": "get_variable", "params": {"name": "undeclared", "type": "int"}}
    ]})");
  // Only the first declaration of a name counts, so speed syncs as float with persist false, and
  // the later bool entry is ignored.
  const std::vector<GraphVariable> vars = {
      {"speed", "float", Value(0), "", false},
      {"kept", "int", Value(0), "", true},
      {"speed", "bool", Value(false), "", true},  // a second declaration of a name does not count
  };
  // Four nodes change: g1 goes from int to float, g3 gains type float, s1 gains persist false, and
  // s4's persist 1 becomes true. g2 and s2 already match, s3 has no name, and o names an
  // undeclared variable, so those are skipped.
  EXPECT_EQ(sync_variable_nodes(graph, vars), 4u);
  const Value expected = j(R"({"nodes": [
      {"id": "g1", "type": "get_variable", "params": {"name": "speed", "type": "float"}},
      {"id": "g2", "type": "get_variable", "params": {"name": "speed", "type": "float"}},
      {"id": "g3", "type": "get_variable", "params": {"name": "speed", "type": "float"}},
      {"id": "s1", "type": "set_variable", "params": {"name": "speed", "persist": false}},
      {"id": "s2", "type": "set_variable", "params": {"name": "speed", "persist": false}},
      {"id": "s3", "type": "set_variable"},
      {"id": "s4", "type": "set_variable", "params": {"name": "kept", "persist": true}},
      {"id": "o", "type": "get_variable", "params": {"name": "undeclared", "type": "int"}}
    ]})");
  EXPECT_EQ(text(graph), text(expected));
  // A second pass finds nothing left to change, so syncing is idempotent.
  EXPECT_EQ(sync_variable_nodes(graph, vars), 0u);
  Value untouched = j(R"({"nodes":[{"id":"g","type":"get_variable","params":{"name":"speed"}}]})");
  EXPECT_EQ(sync_variable_nodes(untouched, {}), 0u);
  // With no declarations nothing changes. The text only looks reordered because to_string writes
  // keys sorted.
  EXPECT_EQ(text(untouched), R"({"nodes":[{"id":"g","params":{"name":"speed"},"type":"get_variable"}]})");
}

}  // namespace
}  // namespace jorvanteli::automation
