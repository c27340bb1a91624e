/*
 * Edits the pin bindings of graph nodes held as JSON, keeping each node's params in step with
 * them. set_pin_binding is the core: it works on copies of a node's "params" and "bindings"
 * objects and stores them back, dropping a member when it ends up empty. remove_pin_wire takes a
 * pin off its data edges before binding it, and remove_variable unbinds every pin bound to a named
 * variable, both through set_pin_binding.
 */
#include "jorvanteli/automation/binding_edits.hpp"

#include <algorithm>

#include "jorvanteli/automation/errors.hpp"
#include "jorvanteli/automation/registry.hpp"
#include "jorvanteli/automation/value.hpp"

namespace jorvanteli::automation {

namespace {

using json::Value;

std::string_view text_or_empty(const Value* v) {
  return v && v->is_string() ? std::string_view(*v->as_string()) : std::string_view();
}

// A copy of an object member; empty when absent or of another kind.
json::Object object_copy(const Value& node, std::string_view key) {
  const Value* m = node.find(key);
  return m && m->is_object() ? *m->as_object() : json::Object{};
}

void erase_key(json::Object& object, std::string_view key) {
  if (auto it = object.find(key); it != object.end()) object.erase(it);
}

// Stores a non-empty object under `key`, or removes the member.
void store_or_remove(Value& node, std::string_view key, json::Object object) {
  if (!object.empty()) {
    node.insert(std::string(key), Value(std::move(object)));
  } else if (auto* members = node.as_object()) {
    erase_key(*members, key);
  }
}

std::string inputs_text(const NodeSpec* spec) {
  if (!spec || spec->inputs.empty()) return "none";
  std::string out;
  for (const auto& input : spec->inputs) {
    if (!out.empty()) out += ", ";
    out += input.name;
  }
  return out;
}

}  // namespace

// Returns false without any change when the node is no object, the pin already holds an equal
// binding, or there is no binding to remove. Binding a pin drops its literal param; unbinding
// restores the catalogue default of a param of that name, which stays absent when
// spec_param_defaults gives none, as for a literal or colour param without default.
bool set_pin_binding(Value& node, std::string_view pin, const std::optional<PinBinding>& binding) {
  if (!node.is_object()) return false;
  json::Object bindings = object_copy(node, "bindings");
  auto entry = bindings.find(pin);
  if (binding) {
    if (entry != bindings.end()) {
      if (auto held = parse_binding(entry->second); held && *held == *binding) return false;
    }
    bindings.insert_or_assign(std::string(pin), binding_value(*binding));
  } else {
    if (entry == bindings.end()) return false;
    bindings.erase(entry);
  }
  const NodeSpec* spec = find_node_spec(text_or_empty(node.find("type")));
  json::Object params = object_copy(node, "params");
  if (binding) {
    erase_key(params, pin);
  } else if (spec && spec->param(pin)) {
    const auto defaults = spec_param_defaults(*spec);
    if (auto d = defaults.find(pin); d != defaults.end()) {
      params.insert_or_assign(std::string(pin), param_value_to_json(d->second));
    }
  }
  store_or_remove(node, "params", std::move(params));
  store_or_remove(node, "bindings", std::move(bindings));
  return true;
}

// Throws when the node id is unknown, or when its type is unknown or has no data input named pin;
// the message lists the type's inputs, or "none". Every data edge whose "to" is exactly
// "node_id:pin" (node n3, pin x gives "n3:x") is removed even when the binding is already in
// place; the result is true when edges went or the binding changed.
bool remove_pin_wire(Value& graph, std::string_view node_id, std::string_view pin, const PinBinding& binding) {
  const Value* node = find_node(graph, node_id);
  if (!node) throw GraphEditError::no_node(std::string(node_id));
  const std::string_view type = text_or_empty(node->find("type"));
  const NodeSpec* spec = find_node_spec(type);
  if (!spec || !spec->input(pin)) {
    throw GraphEditError::no_data_input(std::string(node_id), std::string(type), std::string(pin),
                                        inputs_text(spec));
  }
  std::string target(node_id);
  target += ':';
  target += pin;
  bool unwired = false;
  if (Value* edges = graph.find("data_edges"); edges && edges->is_array()) {
    json::Array& items = *edges->as_array();
    const auto kept = std::remove_if(items.begin(), items.end(), [&](const Value& e) {
      return e.is_object() && text_or_empty(e.find("to")) == target;
    });
    unwired = kept != items.end();
    items.erase(kept, items.end());
  }
  const bool bound = set_pin_binding(*find_node(graph, node_id), pin, binding);
  return unwired || bound;
}

// Returns a (node id, pin) pair for each pin it unbinds; the id is empty for a node without a
// string id. Only Var bindings match, so a setting binding whose key equals the name is kept.
std::vector<std::pair<std::string, std::string>> remove_variable(Value& graph, std::string_view name) {
  std::vector<std::pair<std::string, std::string>> cleared;
  Value* nodes = graph.is_object() ? graph.find("nodes") : nullptr;
  if (!nodes || !nodes->is_array()) return cleared;
  for (Value& node : *nodes->as_array()) {
    if (!node.is_object()) continue;
    const Value* bindings = node.find("bindings");
    if (!bindings || !bindings->is_object() || bindings->size() == 0) continue;
    // Pins are collected before any change because set_pin_binding replaces the bindings member
    // this loop walks.
    std::vector<std::string> pins;
    for (const auto& [pin, b] : *bindings->as_object()) {
      auto held = parse_binding(b);
      if (held && held->kind == PinBinding::Kind::Var && held->name == name) pins.push_back(pin);
    }
    const std::string id(text_or_empty(node.find("id")));
    for (auto& pin : pins) {
      set_pin_binding(node, pin, std::nullopt);
      cleared.emplace_back(id, std::move(pin));
    }
  }
  return cleared;
}

}  // namespace jorvanteli::automation
