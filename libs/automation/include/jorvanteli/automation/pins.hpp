#pragma once
// The effective pins of graph nodes and the typing of data edges.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jorvanteli/automation/graph.hpp"
#include "jorvanteli/automation/registry.hpp"

namespace jorvanteli::automation {

inline const NodeSpec* node_spec_of(const GraphNode& node) { return node_spec(node.type); }

// A param that is a plain JSON number (Int or Float); none otherwise.
std::optional<double> node_param_number(const GraphNode& node, std::string_view name);
// A param that is a plain JSON string; none otherwise.
const std::string* node_param_str(const GraphNode& node, std::string_view name);

// Data outputs: value, get_variable and option_get type theirs from params.
std::vector<PinSpec> node_data_outputs(const GraphNode& node);
// The type of a data output, or any when the node has none of that name.
PinType output_pin_type(const GraphNode& node, std::string_view output);
// Exec outputs: a sequence has "0" .. count-1 (count clamped to 1..=32).
std::vector<std::string> node_exec_outputs(const GraphNode& node);

// Whether a data edge's source type fits its target's declared type.
bool data_edge_types_fit(const AutomationGraph& graph, std::string_view from_id,
                         std::string_view from_pin, std::string_view to_id, std::string_view to_pin);
// The same with the two nodes already found.
bool data_edge_types_fit(const GraphNode& from, std::string_view from_pin, const GraphNode& to,
                         std::string_view to_pin);

// The pin type named by a "type" param of get_variable and option_get.
PinType typed_output_of(const GraphNode& node);

}  // namespace jorvanteli::automation
