#pragma once
// The convert-to-var command: the wires that leave named source nodes
// become bindings, new variables are declared, unread nodes go. The edit
// works on a graph value in place and makes no request; the frame of
// graph_source.hpp loads and saves.
#include <string>
#include <vector>

#include "jorvanteli/automation/convert.hpp"
#include "jorvanteli/json/value.hpp"
#include "ops/graph_source.hpp"

namespace jorvanteli::cli::ops {

// Throws invalid_argument (no ids, ids the graph lacks, nothing converted)
// or graph_variables_invalid.
EditOutcome convert_in_graph(json::Value& graph, const std::vector<std::string>& ids);

// "id (reason: message), ...", the ids as they are: an error message keeps
// them raw, a human text escapes the whole list.
std::string render_refusals(const std::vector<automation::Refusal>& refusals);

}  // namespace jorvanteli::cli::ops
