#pragma once
// The node catalogue as the `macros nodes` command and the macro_nodes tool
// show it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jorvanteli/automation/registry.hpp"
#include "jorvanteli/json/value.hpp"
#include "output.hpp"

namespace jorvanteli::cli::ops {

struct NodesArgs {
  std::optional<std::string> node_type;  // one node type, matched exactly
  std::optional<std::string> category;   // ignored when node_type is given
};

// Every enabled node type (of one category), or one node type in full.
CommandOutput render_node_catalogue(const NodesArgs& args);
// One node type's JSON object (keys in ascending order).
json::Value node_catalogue_json(const automation::NodeSpec& spec);
// "name:type" parts joined by ", ", "?" after an optional pin; "-" for none.
std::string pin_list_text(const std::vector<automation::PinSpec>& pins);
std::string_view pin_type_name(automation::PinType type);
std::string_view param_type_name(automation::ParamType type);

}  // namespace jorvanteli::cli::ops
