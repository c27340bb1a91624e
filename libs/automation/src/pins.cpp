/*
 * Works out the data and exec outputs of graph nodes, where some node types take them from their
 * params, and decides whether a data edge's pin types fit. A value node types its output from its
 * literal, while get_variable and option_get take a "type" parameter naming a pin type. For a
 * sequence, exec outputs are numbered from its count.
 */
#include "jorvanteli/automation/pins.hpp"

#include <cmath>

namespace jorvanteli::automation {

std::optional<double> node_param_number(const GraphNode& node, std::string_view name) {
  const ParamValue* v = node.param(name);
  if (!v) return std::nullopt;
  // Integer and floating parameters both read as double; any other kind gives nullopt.
  if (const auto* i = std::get_if<std::int64_t>(v)) return static_cast<double>(*i);
  if (const auto* f = std::get_if<double>(v)) return *f;
  return std::nullopt;
}

const std::string* node_param_str(const GraphNode& node, std::string_view name) {
  const ParamValue* v = node.param(name);
  return v ? std::get_if<std::string>(v) : nullptr;
}

PinType typed_output_of(const GraphNode& node) {
  const std::string* name = node_param_str(node, "type");
  if (!name) return PinType::Any;
  auto t = pin_type_from_name(*name);
  // An unknown name, Exec or Any all give Any, so a typed output is never an exec pin.
  if (!t || *t == PinType::Exec || *t == PinType::Any) return PinType::Any;
  return *t;
}

std::vector<PinSpec> node_data_outputs(const GraphNode& node) {
  const NodeSpec* spec = node_spec_of(node);
  // A node whose spec cannot be found has no outputs.
  if (!spec) return {};
  if (node.type == "value") {
    PinType t = PinType::Any;
    if (const ParamValue* v = node.param("value")) {
      if (const auto* lit = std::get_if<LiteralValue>(v)) t = pin_type_of(lit->value_type());
    }
    return {PinSpec{"value", t, false}};
  }
  if (node.type == "get_variable") return {PinSpec{"value", typed_output_of(node), false}};
  std::vector<PinSpec> out = spec->outputs;
  // Only the "value" pin of option_get is retyped; its other outputs keep the catalogue types.
  if (node.type == "option_get") {
    for (auto& pin : out) {
      if (pin.name == "value") {
        pin.type = typed_output_of(node);
        break;
      }
    }
  }
  return out;
}

PinType output_pin_type(const GraphNode& node, std::string_view output) {
  for (const auto& pin : node_data_outputs(node)) {
    if (pin.name == output) return pin.type;
  }
  return PinType::Any;
}

std::vector<std::string> node_exec_outputs(const GraphNode& node) {
  const NodeSpec* spec = node_spec_of(node);
  if (!spec) return {};
  if (node.type == "sequence") {
    // Defaults to 2, then floors and clamps to 1..32, as in the box layout; 40.9 gives "0" to
    // "31".
    double count = node_param_number(node, "count").value_or(2.0);
    count = std::floor(count);
    // NaN cannot come from a JSON number; the comparisons keep it at 1.
    if (!(count >= 1.0)) count = 1.0;
    if (count > 32.0) count = 32.0;
    const int n = static_cast<int>(count);
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) out.push_back(std::to_string(i));
    return out;
  }
  return spec->exec_out;
}

namespace {
bool numeric(PinType t) { return t == PinType::Int || t == PinType::Float; }
}  // namespace

// A pair fits when either side is Any, when the types are equal, or when both are numeric, so Int
// to Float fits. An unknown target type or input pin is not checked and fits.
bool data_edge_types_fit(const GraphNode& from, std::string_view from_pin, const GraphNode& to,
                         std::string_view to_pin) {
  const PinType f = output_pin_type(from, from_pin);
  const NodeSpec* spec = node_spec(to.type);
  if (!spec) return true;
  const PinSpec* input = spec->input(to_pin);
  if (!input) return true;
  const PinType t = input->type;
  return t == PinType::Any || f == PinType::Any || f == t || (numeric(f) && numeric(t));
}

bool data_edge_types_fit(const AutomationGraph& graph, std::string_view from_id,
                         std::string_view from_pin, std::string_view to_id, std::string_view to_pin) {
  const GraphNode* from = graph.find_node(from_id);
  const GraphNode* to = graph.find_node(to_id);
  // An edge naming a node missing from the graph never fits.
  if (!from || !to) return false;
  return data_edge_types_fit(*from, from_pin, *to, to_pin);
}

}  // namespace jorvanteli::automation
