#pragma once
// The node catalogue as the `macros nodes` command and the macro_nodes tool
// show it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jorvanteli/automation/registry.hpp"
#include "jorvanteli/json/value.hpp"
#include "ops/args/operations.hpp"

namespace jorvanteli::cli::ops {

// render_node_catalogue (declared with the other operations) shows every
// enabled node type, of one category when given, or one node type in full.
// One node type's JSON object (keys in ascending order).
json::Value node_catalogue_json(const automation::NodeSpec& spec);
// "name:type" parts joined by ", ", "?" after an optional pin; "-" for none.
std::string pin_list_text(const std::vector<automation::PinSpec>& pins);
std::string_view pin_type_name(automation::PinType type);
std::string_view param_type_name(automation::ParamType type);

}  // namespace jorvanteli::cli::ops
