#pragma once
// Keeping a graph in step with its variable declarations: the default of a
// new or retyped variable, a rename that reaches every use, and the Get and
// Set Variable nodes brought in line with the declarations. None of them
// validates the graph; the binding check does that on save.
#include <cstddef>
#include <string_view>
#include <vector>

#include "jorvanteli/automation/vars.hpp"
#include "jorvanteli/json/value.hpp"

namespace jorvanteli::automation {

// The default of a variable type: 0 (also for float and unknown names),
// false, "", opaque white {r, g, b, a: 255}, {x, y: 0}, {x, y, w, h: 0}.
json::Value default_for_type(std::string_view type);

// The default after a type change: kept when the type stays; a number
// kept between int (truncated), float and string (as the editor prints
// it); a boolean kept as a string; else the new type's default.
json::Value retype_default(const json::Value& old_default, std::string_view old_type,
                           std::string_view new_type);

// Renames the variable in every pin binding (which also drops a literal
// param of a rebound pin) and in the name of its Get and Set Variable
// nodes. The declaration itself is the caller's.
void rename_variable_refs(json::Value& graph, std::string_view old_name, std::string_view new_name);

// Makes each Get Variable node read its variable's declared type and each
// Set Variable node carry its declared persist flag; the number of nodes
// changed.
std::size_t sync_variable_nodes(json::Value& graph, const std::vector<GraphVariable>& variables);

}  // namespace jorvanteli::automation
