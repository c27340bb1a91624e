/*
 * Edits automation graph JSON in place to follow changes to variable declarations. It chooses a
 * default value for a type and carries a default across a type change. It renames references in
 * pin bindings and in variable nodes, and brings get/set variable node params back in line with
 * their declarations. The graph editors walk the graph's "nodes" array and skip anything that is
 * not an object.
 */
#include "jorvanteli/automation/variable_edits.hpp"

#include <cmath>
#include <cstdint>
#include <string>

#include "jorvanteli/automation/binding_edits.hpp"
#include "jorvanteli/automation/js_text.hpp"

namespace jorvanteli::automation {

namespace {

using json::Value;

// Beyond this magnitude a double can no longer hold every integer exactly, so truncated values
// outside it stay doubles.
constexpr double kMaxSafeInteger = 9007199254740991.0;  // 2^53 - 1

bool is_variable_node(const Value& node) {
  const Value* type = node.find("type");
  return type && type->is_string() && (*type->as_string() == "get_variable" || *type->as_string() == "set_variable");
}

json::Array* node_array(Value& graph) {
  Value* nodes = graph.is_object() ? graph.find("nodes") : nullptr;
  return nodes && nodes->is_array() ? nodes->as_array() : nullptr;
}

}  // namespace

// Types not named here, int and float among them, default to 0. The colour default has all four
// channels at 255.
Value default_for_type(std::string_view type) {
  if (type == "bool") return Value(false);
  if (type == "string") return Value(std::string());
  if (type == "color") {
    return Value::object({{"a", Value(255)}, {"b", Value(255)}, {"g", Value(255)}, {"r", Value(255)}});
  }
  if (type == "position") return Value::object({{"x", Value(0)}, {"y", Value(0)}});
  if (type == "bbox") {
    return Value::object({{"h", Value(0)}, {"w", Value(0)}, {"x", Value(0)}, {"y", Value(0)}});
  }
  return Value(0);
}

// Carries an old default across a type change where a meaning survives; otherwise it falls back to
// the new type's default.
Value retype_default(const Value& old_default, std::string_view old_type, std::string_view new_type) {
  if (old_type == new_type) return old_default;
  if (old_default.is_number()) {
    const double x = *old_default.as_f64();
    if (new_type == "int") {
      // Truncates toward zero: 2.9 becomes 2 and -2.9 becomes -2.
      const double t = std::trunc(x);
      if (std::fabs(t) <= kMaxSafeInteger) return Value(static_cast<std::int64_t>(t));
      return Value(t);
    }
    if (new_type == "float") return old_default;
    // Numbers become text through format_js_number, and booleans become "true" or "false" below.
    if (new_type == "string") return Value(format_js_number(x));
    return default_for_type(new_type);
  }
  if (old_default.is_bool() && new_type == "string") return Value(*old_default.as_bool() ? "true" : "false");
  return default_for_type(new_type);
}

void rename_variable_refs(Value& graph, std::string_view old_name, std::string_view new_name) {
  if (old_name == new_name) return;
  json::Array* nodes = node_array(graph);
  if (!nodes) return;
  for (Value& node : *nodes) {
    if (!node.is_object()) continue;
    if (const Value* bindings = node.find("bindings"); bindings && bindings->is_object()) {
      // Pins are collected first and rewritten afterwards, so the bindings object is not changed
      // while it is being iterated.
      std::vector<std::string> pins;
      for (const auto& [pin, b] : *bindings->as_object()) {
        auto held = parse_binding(b);
        if (held && held->kind == PinBinding::Kind::Var && held->name == old_name) pins.push_back(pin);
      }
      for (const auto& pin : pins) set_pin_binding(node, pin, PinBinding::var(std::string(new_name)));
    }
    // Only get_variable and set_variable nodes carry the name in params.name.
    if (!is_variable_node(node)) continue;
    Value* params = node.find("params");
    Value* name = params && params->is_object() ? params->find("name") : nullptr;
    if (name && name->is_string() && *name->as_string() == old_name) *name = Value(new_name);
  }
}

// Returns how many nodes were changed. A get node's params.type is set to the declared type, and a
// set node's params.persist to the declared persist; nodes naming undeclared variables are left
// alone.
std::size_t sync_variable_nodes(Value& graph, const std::vector<GraphVariable>& variables) {
  if (variables.empty()) return 0;
  json::Array* nodes = node_array(graph);
  if (!nodes) return 0;
  std::size_t changed = 0;
  for (Value& node : *nodes) {
    if (!node.is_object() || !is_variable_node(node)) continue;
    const Value* name = node_param(node, "name");
    if (!name || !name->is_string()) continue;
    const GraphVariable* declared = nullptr;
    for (const auto& v : variables) {
      if (v.name == *name->as_string()) {
        declared = &v;
        break;
      }
    }
    if (!declared) continue;
    const bool get = *node.find("type")->as_string() == "get_variable";
    const char* key = get ? "type" : "persist";
    Value wanted = get ? Value(declared->type) : Value(declared->persist);
    const Value* held = node_param(node, key);
    if (held && *held == wanted) continue;
    // node_param found "name" here, so "params" exists and is an object.
    node.find("params")->insert(key, std::move(wanted));
    ++changed;
  }
  return changed;
}

}  // namespace jorvanteli::automation
