#pragma once
// What the two readers of the layout model (from a value, from text) share.
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "jorvanteli/automation/layout_model.hpp"
#include "jorvanteli/automation/options.hpp"

namespace jorvanteli::automation {

// The type a Value node takes from the option its {"$option": key} names.
std::optional<ValueType> value_option_type(const LayoutNode& node, const std::vector<OptionDef>& options);
// The empty params object of a node without one.
const json::Value& no_params();
// The ids of an "assets" object's bitmaps.
void add_bitmap_ids(const json::Value& assets, std::unordered_set<std::string>& ids);

}  // namespace jorvanteli::automation
