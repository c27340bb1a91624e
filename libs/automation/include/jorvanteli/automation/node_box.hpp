#pragma once
// How large the web editor draws a node and where its pins sit, estimated
// from the node's texts with a fixed table of character advances.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "jorvanteli/automation/layout_model.hpp"
#include "jorvanteli/automation/registry.hpp"
#include "jorvanteli/json/value.hpp"

namespace jorvanteli::automation {

struct PinRow {
  std::string name;
  double y = 0;  // from the top of the box
};

struct NodeBox {
  std::string id;
  std::vector<PinRow> exec_in;
  std::vector<PinRow> exec_out;
  std::vector<PinRow> inputs;
  std::vector<PinRow> outputs;
  double width = 0;
  double height = 0;
};

// A data pin as the box shows it.
struct BoxPin {
  std::string name;
  std::string_view type;  // a pin type name
  bool optional = false;
};

struct ParamRow {
  std::string label;
  std::string value;
  bool chip = false;  // the value names an option
};

// One box per node, in the given order.
std::vector<NodeBox> measure_nodes(const std::vector<const LayoutNode*>& nodes,
                                   const std::vector<LayoutEdge>& edges,
                                   const std::unordered_set<std::string>& bitmap_ids);

// A node type the catalogue lacks (or an unreadable catalogue) gives a box of
// 184 by 37.75 without rows.
NodeBox node_box(std::string_view id, std::string_view type, const json::Value& params,
                 const BindingList& bindings, std::optional<ValueType> option_value_type, bool has_picture);

// The data outputs of a node: typed by its params for Get Variable, Get
// Option and Value, else the catalogue's.
std::vector<BoxPin> box_data_outputs(const NodeSpec& spec, std::string_view type, const json::Value& params,
                                     std::optional<ValueType> option_value_type);
std::vector<ParamRow> node_param_rows(const NodeSpec& spec, const json::Value& params);
std::vector<PinRow> pin_rows_at(const std::vector<std::string>& names, double top);
bool value_asset_bitmap(const std::unordered_set<std::string>& bitmap_ids, const json::Value* value);
std::vector<std::string> exec_output_names(const NodeSpec& spec, const json::Value& params);
// Two lower-case hex digits of a colour channel; "00" for a non-number.
std::string color_channel_hex(const json::Value* value);

}  // namespace jorvanteli::automation
