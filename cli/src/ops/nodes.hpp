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
// It answers from the listing prepared with the built-in documents
// (automation::builtin_node_listing_text); the two functions below build the
// same JSON from the registry, and the tests hold the listing to them.

// One node type's JSON object (keys in ascending order).
json::Value node_catalogue_json(const automation::NodeSpec& spec);
// The categories and the option, param, pin and value type lists that every
// listing carries beside its nodes.
json::Value catalogue_lists_json(const automation::NodeRegistry& registry);
// "name:type" parts joined by ", ", "?" after an optional pin; "-" for none.
std::string pin_list_text(const std::vector<automation::PinSpec>& pins);
std::string_view pin_type_name(automation::PinType type);
std::string_view param_type_name(automation::ParamType type);

}  // namespace jorvanteli::cli::ops
