#pragma once
// What the automatic layout reads of a graph JSON value: nodes with their
// params, stored positions and bindings, edges split into node and pin, and
// the bitmap asset ids. Built from whatever the document holds; never fails.
// The nodes' params point into the graph value, which must outlive the model.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "jorvanteli/automation/types.hpp"
#include "jorvanteli/automation/vars.hpp"
#include "jorvanteli/json/value.hpp"

namespace jorvanteli::automation {

struct LayoutPoint {
  double x = 0;
  double y = 0;
};

struct LayoutNode {
  std::string id;
  std::string type;     // empty when "type" is not a string
  const json::Value* params;  // the node's "params" object (an empty one when it has none)
  std::optional<LayoutPoint> pos;  // a coordinate that is not a number is NaN
  LayoutPoint position;            // pos, or the fallback of the node's index
  BindingList bindings;            // (binding, pin name), in input order
  // The type of the option that a Value node's {"$option": key} names.
  std::optional<ValueType> option_value_type;
  // Read from text: where the value of its "pos" member stands (begin ==
  // end when it has none).
  std::size_t pos_begin = 0, pos_end = 0;
};

struct LayoutEdge {
  std::string from;
  std::string from_pin;
  std::string to;
  std::string to_pin;
  bool is_data = false;
};

struct LayoutModel {
  std::vector<LayoutNode> nodes;   // document order
  std::vector<LayoutEdge> edges;   // exec edges, then data edges, each in document order
  std::unordered_set<std::string> bitmap_ids;
  std::deque<json::Value> owned;   // the params of a model read from text
};

LayoutModel build_layout_model(const json::Value& graph);

// The same model read straight from a graph's JSON text, without building
// the whole document: what a large graph's tidy needs. Throws
// json::DecodeError exactly where json::parse would (same reader, same
// checks, a repeated key's last value).
LayoutModel read_layout_model(std::string_view text);

// The (x, y) of a position object, NaN for a member that is not a number;
// none when the value is not an object.
std::optional<LayoutPoint> read_pos_xy(const json::Value& value);

// Where a node without a position stands: four columns of 300 by 220.
LayoutPoint fallback_position(std::size_t index);

}  // namespace jorvanteli::automation
