/*
 * Looks up parts of an automation graph, reads one from JSON text, and writes it back in one
 * canonical byte form. The writer emits the known fields in a fixed order: version, optional
 * revision, nodes, exec_edges, data_edges, assets, then any extra keys. Params and extra keys are
 * sorted by name, and numbers are normalised, so equal graphs give equal text whatever the order
 * of their maps. The per-node and per-graph extra maps are written back after the known fields.
 */
#include "jorvanteli/automation/graph.hpp"

#include <algorithm>
#include <cmath>

#include "json_util.hpp"
#include "records.hpp"

namespace jorvanteli::automation {

// Returns a pointer into the map, valid while that entry stays in it. Returns null when the name
// is absent.
const ParamValue* GraphNode::param(std::string_view name) const {
  auto it = params.find(std::string(name));
  return it == params.end() ? nullptr : &it->second;
}

const ParamValue* GraphNode::kept(std::string_view name) const {
  auto it = extra.find(std::string(name));
  return it == extra.end() ? nullptr : &it->second;
}

const ParamValue* AutomationGraph::kept(std::string_view name) const {
  auto it = extra.find(std::string(name));
  return it == extra.end() ? nullptr : &it->second;
}

// Linear scan; when ids repeat, the first node with the id is returned.
const GraphNode* AutomationGraph::find_node(std::string_view id) const {
  for (const auto& n : nodes) {
    if (n.id == id) return &n;
  }
  return nullptr;
}

AutomationGraph deserialize_graph(std::string_view text) {
  return json::decode<AutomationGraph>(text);
}

// Splits at the first colon: "n1:out" gives ("n1", "out"), "a:b:c" gives ("a", "b:c"), and text
// with no colon gives the whole text and an empty pin.
std::pair<std::string_view, std::string_view> split_pin_ref(std::string_view ref) {
  auto colon = ref.find(':');
  if (colon == std::string_view::npos) return {ref, {}};
  return {ref.substr(0, colon), ref.substr(colon + 1)};
}

// Non-finite values become null, since JSON cannot hold them. Whole values up to 2^53 in magnitude
// are written as integers ("3", not "3.0"); within that bound the int64 cast is exact. Anything
// else, such as 0.5, goes through the float writer.
void write_json_number(std::string& out, double x) {
  if (!std::isfinite(x)) {
    out += "null";
    return;
  }
  if (std::trunc(x) == x && std::fabs(x) <= 9007199254740992.0) {
    out += std::to_string(static_cast<std::int64_t>(x));  // -0.0 gives 0
    return;
  }
  jv::append_float(out, x);
}

namespace {

// Sorts pointers to the entries by key rather than copying the map, so the output never depends on
// the map's iteration order. `first` is shared with the caller so commas continue across calls.
template <typename Map>
void write_sorted(std::string& out, bool& first, const Map& map) {
  std::vector<const typename Map::value_type*> entries;
  entries.reserve(map.size());
  for (const auto& e : map) entries.push_back(&e);
  std::sort(entries.begin(), entries.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  for (const auto* e : entries) write_param_entry(out, first, e->first, e->second);
}

// Edges are written in their stored order, not sorted.
void write_edges(std::string& out, const std::vector<GraphEdge>& edges) {
  out += '[';
  bool first = true;
  for (const auto& e : edges) {
    if (!first) out += ',';
    first = false;
    out += "{\"from\":";
    jv::append_string(out, e.from);
    out += ",\"to\":";
    jv::append_string(out, e.to);
    out += '}';
  }
  out += ']';
}

}  // namespace

void ser_extra_keys(std::string& out, bool& first, const ValueMap& extra) {
  write_sorted(out, first, extra);
}

std::string write_graph_canonical(const AutomationGraph& graph) {
  std::string out;
  // The size is only a capacity guess; the string grows past it as needed.
  out.reserve(256 + graph.nodes.size() * 96);
  out += "{\"version\":";
  out += std::to_string(graph.version);
  if (graph.revision) {
    out += ",\"revision\":";
    out += std::to_string(*graph.revision);
  }
  out += ",\"nodes\":[";
  bool first_node = true;
  for (const auto& node : graph.nodes) {
    if (!first_node) out += ',';
    first_node = false;
    out += "{\"id\":";
    jv::append_string(out, node.id);
    out += ",\"type\":";
    jv::append_string(out, node.type);
    // An empty params object is omitted entirely rather than written as {}.
    if (!node.params.empty()) {
      out += ",\"params\":{";
      bool first = true;
      write_sorted(out, first, node.params);
      out += '}';
    }
    if (node.pos) {
      out += ",\"pos\":{\"x\":";
      write_json_number(out, node.pos->x);
      out += ",\"y\":";
      write_json_number(out, node.pos->y);
      out += '}';
    }
    // id has always been written already, so every extra key needs a leading comma; hence first
    // starts false.
    bool first = false;
    ser_extra_keys(out, first, node.extra);
    out += '}';
  }
  out += "],\"exec_edges\":";
  write_edges(out, graph.exec_edges);
  out += ",\"data_edges\":";
  write_edges(out, graph.data_edges);
  // The assets object and its bitmaps array are always written, even when empty. src_w and src_h
  // appear only when set.
  out += ",\"assets\":{\"bitmaps\":[";
  bool first_bitmap = true;
  for (const auto& b : graph.assets.bitmaps) {
    if (!first_bitmap) out += ',';
    first_bitmap = false;
    out += "{\"id\":";
    jv::append_string(out, b.id);
    out += ",\"w\":" + std::to_string(b.w) + ",\"h\":" + std::to_string(b.h) + ",\"data\":";
    jv::append_string(out, b.data);
    if (b.src_w) out += ",\"src_w\":" + std::to_string(*b.src_w);
    if (b.src_h) out += ",\"src_h\":" + std::to_string(*b.src_h);
    out += '}';
  }
  out += "]}";
  // The assets object precedes these keys, so again every extra key is comma-led.
  bool first = false;
  ser_extra_keys(out, first, graph.extra);
  out += '}';
  return out;
}

}  // namespace jorvanteli::automation
