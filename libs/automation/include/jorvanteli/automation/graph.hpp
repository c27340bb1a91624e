#pragma once
// The typed macro graph document and its canonical text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "jorvanteli/automation/value.hpp"

namespace jorvanteli::automation {

// Params and kept keys by name; their order carries no meaning.
using ValueMap = std::unordered_map<std::string, ParamValue>;

struct NodePos {
  double x = 0;
  double y = 0;
  bool operator==(const NodePos&) const = default;
};

struct GraphNode {
  std::string id;
  std::string type;
  ValueMap params;
  std::optional<NodePos> pos;
  ValueMap extra;  // every other key of the node, "bindings" among them

  const ParamValue* param(std::string_view name) const;
  const ParamValue* kept(std::string_view name) const;
};

struct GraphEdge {
  std::string from;
  std::string to;
};

struct AutomationBitmap {
  std::string id;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::string data;
  std::optional<std::uint32_t> src_w;
  std::optional<std::uint32_t> src_h;
};

struct AutomationAssets {
  std::vector<AutomationBitmap> bitmaps;
};

struct AutomationGraph {
  std::int64_t version = 0;
  std::optional<std::int64_t> revision;
  std::vector<GraphNode> nodes;
  std::vector<GraphEdge> exec_edges;
  std::vector<GraphEdge> data_edges;
  AutomationAssets assets;
  ValueMap extra;  // the kept keys of the document

  const ParamValue* kept(std::string_view name) const;
  // The first node of that id, in document order.
  const GraphNode* find_node(std::string_view id) const;
};

// Reads a graph document; throws json::DecodeError (message, line, column).
// A document it reads is one JSON object that json::parse reads too: values
// nested deeper than the reader allows and numbers it cannot hold are
// refused in members it does not keep as well.
AutomationGraph deserialize_graph(std::string_view text);

// The compact canonical text: fixed key order, sorted maps. Throws
// json::DecodeError when a value held as JSON text does not read back.
std::string write_graph_canonical(const AutomationGraph& graph);
// The length of that text, counted without writing it; throws as it does.
std::size_t canonical_graph_size(const AutomationGraph& graph);
// The document that text holds, as json::parse reads it back, built without
// the text. Throws as write_graph_canonical does.
json::Value canonical_graph_value(const AutomationGraph& graph);

// Appends a position coordinate: whole numbers up to 2^53 as integers, null
// when not finite, other numbers in float form.
void write_json_number(std::string& out, double x);

// Appends the kept keys, ordered by name, as further entries of an object.
void ser_extra_keys(std::string& out, bool& first, const ValueMap& extra);

// "node:pin" split at the first colon, as views into `ref`; no colon gives
// an empty pin.
std::pair<std::string_view, std::string_view> split_pin_ref(std::string_view ref);

}  // namespace jorvanteli::automation
