#pragma once
// The variable declaration commands: list a graph's variables with their
// uses, declare or change one, remove one. The edits work on a graph value
// in place and make no request; the frame of graph_source.hpp loads and
// saves.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jorvanteli/automation/vars.hpp"
#include "jorvanteli/json/value.hpp"
#include "ops/args/graph_edit.hpp"
#include "ops/graph_source.hpp"

namespace jorvanteli::cli::ops {

// {"default", "description" (always), "name", "persist", "type"}.
json::Value variable_json(const automation::GraphVariable& variable);

// The table of the declared variables and the array of their objects, each
// with its "uses" ({"kind": "bind"|"get"|"set", "node", "pin" or null}).
// Throws graph_variables_invalid.
std::pair<std::string, json::Value> render_vars_list(const json::Value& graph);

// `name` is trimmed and not empty. Throw AppError.
EditOutcome vars_set(json::Value& graph, const std::string& name, const VarsArgs& args);
EditOutcome vars_rm(json::Value& graph, const std::string& name);

}  // namespace jorvanteli::cli::ops
