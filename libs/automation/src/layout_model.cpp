/*
 * Builds a LayoutModel from a parsed graph value. Each object in "nodes" that has a string id
 * becomes a LayoutNode, exec_edges and then data_edges become LayoutEdges, and bitmap ids come
 * from "assets". The graph's options are read first, so a Value node that names an option takes
 * that option's value type. The helpers below value_option_type, no_params, add_bitmap_ids,
 * fallback_position and read_pos_xy are also used by the text reader, so both readers build nodes
 * the same way.
 */
#include "jorvanteli/automation/layout_model.hpp"

#include <cmath>
#include <limits>

#include "jorvanteli/automation/graph.hpp"
#include "jorvanteli/automation/options.hpp"
#include "layout_model_support.hpp"

namespace jorvanteli::automation {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A missing or non-number coordinate becomes NaN, which layout_selection treats as unknown on that
// axis.
double number_or_nan(const json::Value* v) {
  if (!v || !v->is_number()) return kNaN;
  return *v->as_f64();
}

// index is the element's place in the nodes array, skipped elements included, so a fallback slot
// is tied to array position.
std::optional<LayoutNode> layout_node_from_json(const json::Value& element, std::size_t index,
                                                const std::vector<OptionDef>& options) {
  if (!element.is_object()) return std::nullopt;
  const json::Value* id = element.find("id");
  if (!id || !id->is_string()) return std::nullopt;
  LayoutNode node;
  node.id = *id->as_string();
  if (const json::Value* type = element.find("type"); type && type->is_string()) node.type = *type->as_string();
  const json::Value* params = element.find("params");
  // params points either into graph or at the shared empty object, so the model refers into graph,
  // and graph has to outlive it.
  node.params = params && params->is_object() ? params : &no_params();
  // A pos that is not an object leaves pos empty; an object with a non-number x or y keeps pos,
  // with NaN on that axis.
  if (const json::Value* pos = element.find("pos")) node.pos = read_pos_xy(*pos);
  // position is always filled; only pos tells whether the graph stored one.
  node.position = node.pos ? *node.pos : fallback_position(index);
  node.option_value_type = value_option_type(node, options);
  if (const json::Value* bindings = element.find("bindings"); bindings && bindings->is_object())
    node.bindings = variable_uses(node.type, *bindings);
  return node;
}

void read_edges(const json::Value& graph, std::string_view member, bool is_data, std::vector<LayoutEdge>& out) {
  const json::Value* list = graph.find(member);
  if (!list || !list->is_array()) return;
  for (const json::Value& e : *list->as_array()) {
    const json::Value* from = e.find("from");
    const json::Value* to = e.find("to");
    // An edge whose from or to is missing or not a string is skipped without a message.
    if (!from || !to || !from->is_string() || !to->is_string()) continue;
    const auto [from_node, from_pin] = split_pin_ref(*from->as_string());
    const auto [to_node, to_pin] = split_pin_ref(*to->as_string());
    out.push_back({std::string(from_node), std::string(from_pin), std::string(to_node), std::string(to_pin), is_data});
  }
}

}  // namespace

std::optional<ValueType> value_option_type(const LayoutNode& node, const std::vector<OptionDef>& options) {
  if (node.type != "value") return std::nullopt;
  const json::Value* value = node.params->find("value");
  // Only an object with exactly one member, "$option", names an option; any other value leaves the
  // node untyped.
  const json::Value* key = value && value->is_object() && value->size() == 1 ? value->find("$option") : nullptr;
  if (!key || !key->is_string()) return std::nullopt;
  // The first definition with a matching key decides the type; later definitions with the same key
  // are never reached.
  for (const OptionDef& def : options) {
    if (def.key != *key->as_string()) continue;
    // A position setting gives a Value node no box type of its own.
    if (def.type == OptionType::Position) return std::nullopt;
    return setting_value_type(def.type);
  }
  return std::nullopt;
}

const json::Value& no_params() {
  // The object is built once on first use and shared by every node that has no params object.
  static const json::Value empty = json::Value(json::Object{});
  return empty;
}

void add_bitmap_ids(const json::Value& assets, std::unordered_set<std::string>& ids) {
  const json::Value* bitmaps = assets.find("bitmaps");
  if (!bitmaps || !bitmaps->is_array()) return;
  for (const json::Value& b : *bitmaps->as_array()) {
    if (const json::Value* id = b.find("id"); id && id->is_string()) ids.insert(*id->as_string());
  }
}

LayoutPoint fallback_position(std::size_t index) {
  // Four columns 300 apart and rows 220 apart, offset by 96; index 5 gives column 1 and row 1, so
  // (396, 316).
  return {static_cast<double>(index % 4) * 300 + 96, static_cast<double>(index / 4) * 220 + 96};
}

std::optional<LayoutPoint> read_pos_xy(const json::Value& value) {
  if (!value.is_object()) return std::nullopt;
  return LayoutPoint{number_or_nan(value.find("x")), number_or_nan(value.find("y"))};
}

LayoutModel build_layout_model(const json::Value& graph) {
  LayoutModel model;
  // A graph that is not an object gives an empty model.
  if (!graph.is_object()) return model;
  const std::vector<OptionDef> options = read_graph_options_value(graph);
  if (const json::Value* nodes = graph.find("nodes"); nodes && nodes->is_array()) {
    const json::Array& list = *nodes->as_array();
    model.nodes.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (auto node = layout_node_from_json(list[i], i, options)) model.nodes.push_back(std::move(*node));
    }
  }
  // Exec edges come before data edges in model.edges, and the text reader keeps the same order.
  read_edges(graph, "exec_edges", false, model.edges);
  read_edges(graph, "data_edges", true, model.edges);
  if (const json::Value* assets = graph.find("assets")) add_bitmap_ids(*assets, model.bitmap_ids);
  return model;
}

}  // namespace jorvanteli::automation
