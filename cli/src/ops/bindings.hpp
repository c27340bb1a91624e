#pragma once
// The pin binding commands: bind one input pin to a variable or a setting
// (its wires and literal go), unbind one. The edits work on a graph value
// in place and make no request; the frame of graph_source.hpp loads and
// saves.
#include <string>

#include "jorvanteli/automation/vars.hpp"
#include "jorvanteli/json/value.hpp"
#include "ops/graph_source.hpp"

namespace jorvanteli::cli::ops {

// Throw AppError invalid_argument for a node the graph lacks or a pin that
// is no data input of its type.
EditOutcome bind_in_graph(json::Value& graph, const std::string& node, const std::string& pin,
                          const automation::PinBinding& binding);
EditOutcome unbind_in_graph(json::Value& graph, const std::string& node, const std::string& pin);

}  // namespace jorvanteli::cli::ops
