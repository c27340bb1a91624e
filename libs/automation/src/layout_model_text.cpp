// The layout model read straight from a graph's text: the nodes and edges
// arrays are walked member by member with the JSON reader, and only what the
// layout needs is kept (small members are read whole, as json::parse would).
#include <optional>
#include <string>
#include <utility>

#include "jorvanteli/automation/graph.hpp"
#include "jorvanteli/automation/layout_model.hpp"
#include "jorvanteli/automation/options.hpp"
#include "jorvanteli/json/reader.hpp"
#include "layout_model_support.hpp"

namespace jorvanteli::automation {

namespace {

using Next = json::Reader::Next;

// Collects a node's members as they are read; conversion waits until the whole object has been
// read, since members may come in any order. pos_begin and pos_end are reader offsets around the
// pos value.
struct NodeText {
  std::optional<std::string> id;
  std::string type;
  std::optional<json::Value> params, bindings;
  std::optional<json::Value> pos;
  std::size_t pos_begin = 0, pos_end = 0;
};

void read_node(json::Reader& r, std::size_t index, LayoutModel& model) {
  NodeText n;
  r.begin_object();
  while (auto k = r.next_key()) {
    const std::string key(*k);
    if (key == "pos") {
      // The reader peeks first, so begin is taken where the reader stands at the value itself;
      // begin and end then bound the pos text in the input.
      r.peek();
      const std::size_t begin = r.offset();
      n.pos = r.value();
      n.pos_begin = begin;
      n.pos_end = r.offset();
      continue;
    }
    // Every other member, unknown ones included, is read whole so the reader moves past it.
    json::Value v = r.value();
    if (key == "id") {
      // If id is repeated, the last one counts; a later non-string id clears an earlier string id.
      n.id = v.is_string() ? std::optional<std::string>(std::move(*v.as_string())) : std::nullopt;
    } else if (key == "type") {
      n.type = v.is_string() ? std::move(*v.as_string()) : std::string();
    } else if (key == "params") {
      n.params = std::move(v);
    } else if (key == "bindings") {
      n.bindings = std::move(v);
    }
  }
  // A node without a string id is dropped, but read_array still counts its index, so fallback
  // positions match the value reader.
  if (!n.id) return;
  LayoutNode node;
  node.id = std::move(*n.id);
  node.type = std::move(n.type);
  if (n.params && n.params->is_object()) {
    // node.params points at the copy kept in model.owned, so the model holds the params instead of
    // the input text.
    model.owned.push_back(std::move(*n.params));
    node.params = &model.owned.back();
  } else {
    node.params = &no_params();
  }
  if (n.pos) {
    node.pos = read_pos_xy(*n.pos);
    node.pos_begin = n.pos_begin;
    node.pos_end = n.pos_end;
  }
  // option_value_type is left unset here and is filled in after the whole document is read,
  // because "options" may come after "nodes".
  node.position = node.pos ? *node.pos : fallback_position(index);
  if (n.bindings && n.bindings->is_object()) node.bindings = variable_uses(node.type, *n.bindings);
  model.nodes.push_back(std::move(node));
}

void read_edge(json::Reader& r, bool is_data, std::vector<LayoutEdge>& out) {
  std::optional<std::string> from, to;
  r.begin_object();
  while (auto k = r.next_key()) {
    const std::string key(*k);
    json::Value v = r.value();
    if (key == "from") from = v.is_string() ? std::optional<std::string>(std::move(*v.as_string())) : std::nullopt;
    // The from and to checks are separate, so a repeated from or to keeps its last value.
    if (key == "to") to = v.is_string() ? std::optional<std::string>(std::move(*v.as_string())) : std::nullopt;
  }
  // An edge missing either end, or with a non-string end, adds nothing.
  if (!from || !to) return;
  const auto [from_node, from_pin] = split_pin_ref(*from);
  const auto [to_node, to_pin] = split_pin_ref(*to);
  out.push_back({std::string(from_node), std::string(from_pin), std::string(to_node), std::string(to_pin), is_data});
}

// The elements of an array member, each handed to `element` (objects) or read
// and dropped; a member that is no array is read and dropped.
template <typename F>
void read_array(json::Reader& r, F&& element) {
  // A member that is not an array is still read, so the reader stays in step with the text.
  if (r.peek() != Next::Sequence) {
    r.value();
    return;
  }
  r.begin_array();
  std::size_t index = 0;
  while (r.next_element()) {
    if (r.peek() == Next::Map) {
      element(index);
    } else {
      r.value();
    }
    // index counts every element, non-objects included, matching the array index that
    // build_layout_model uses.
    ++index;
  }
}

}  // namespace

LayoutModel read_layout_model(std::string_view text) {
  LayoutModel model;
  json::Reader r(text);
  // A top-level value that is not an object is still read through and finished, and gives an empty
  // model.
  if (r.peek() != Next::Map) {
    r.value();
    r.finish();
    return model;
  }
  // Exec and data edges are gathered apart, so exec edges come first whatever order the members
  // appear in, as in build_layout_model.
  std::vector<LayoutEdge> exec, data;
  std::optional<json::Value> options;
  r.begin_object();
  while (auto k = r.next_key()) {
    const std::string key(*k);
    // A repeated member counts with its last value, as in json::parse.
    if (key == "nodes") {
      // owned is cleared along with nodes, since the params pointers of the earlier nodes point
      // into it.
      model.nodes.clear();
      model.owned.clear();
      read_array(r, [&](std::size_t index) { read_node(r, index, model); });
    } else if (key == "exec_edges") {
      exec.clear();
      read_array(r, [&](std::size_t) { read_edge(r, false, exec); });
    } else if (key == "data_edges") {
      data.clear();
      read_array(r, [&](std::size_t) { read_edge(r, true, data); });
    } else if (key == "assets") {
      const json::Value assets = r.value();
      model.bitmap_ids.clear();
      add_bitmap_ids(assets, model.bitmap_ids);
    } else if (key == "options") {
      options = r.value();
    } else {
      r.value();
    }
  }
  r.finish();
  model.edges = std::move(exec);
  model.edges.insert(model.edges.end(), std::make_move_iterator(data.begin()), std::make_move_iterator(data.end()));
  if (options) {
    // The options are wrapped under "options" so that read_graph_options_value sees the same shape
    // as a whole graph.
    json::Value holder = json::Value::object();
    holder.insert("options", std::move(*options));
    const std::vector<OptionDef> defs = read_graph_options_value(holder);
    for (LayoutNode& node : model.nodes) node.option_value_type = value_option_type(node, defs);
  }
  return model;
}

}  // namespace jorvanteli::automation
