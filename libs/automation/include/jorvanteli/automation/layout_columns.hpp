#pragma once
// The first half of the layered placement: the order in which nodes are
// considered, the cleaned-up edges, the exec edges that close loops, and a
// column for every node. Used by place_layers; exposed for its tests.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "jorvanteli/automation/layout_model.hpp"
#include "jorvanteli/automation/node_box.hpp"

namespace jorvanteli::automation {

inline constexpr std::uint32_t kNoIndex = UINT32_MAX;

// An edge that survived the clean-up; nodes are positions in the node order.
struct KeptEdge {
  std::uint32_t input_index = 0;  // in the input edge list, dropped edges counted
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  std::uint32_t from_pin = 0;  // row index; the row count for a pin the box lacks
  std::uint32_t to_pin = 0;
  bool is_data = false;
};

// Per node, a list of kept-edge numbers, all held in one array (one
// allocation for every node, not one per node).
class EdgeLists {
 public:
  std::span<const std::uint32_t> operator[](std::size_t v) const {
    return {items_.data() + start_[v], items_.data() + start_[v + 1]};
  }
  std::span<std::uint32_t> operator[](std::size_t v) { return {items_.data() + start_[v], items_.data() + start_[v + 1]}; }
  // The lists of `nodes` nodes, from (node, edge) pairs: each list keeps the
  // pairs' order.
  void build(std::size_t nodes, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs);

 private:
  std::vector<std::uint32_t> start_;  // nodes + 1 offsets into items_
  std::vector<std::uint32_t> items_;
};

struct ColumnLayering {
  // The kept boxes in natural order of id (the first box of an id only).
  std::vector<const NodeBox*> order;
  std::vector<KeptEdge> edges;
  // Per node: kept-edge numbers. exec_out_edges is sorted by (from_pin, input_index).
  EdgeLists exec_out_edges, exec_in_edges, data_out_edges, data_in_edges;
  std::vector<bool> is_exec;
  std::vector<bool> back;                 // per kept edge: closes an exec loop
  std::vector<std::uint32_t> visit;       // pre-order number of the exec search, or kNoIndex
  std::vector<std::uint32_t> tree_edge;   // or kNoIndex
  std::vector<std::uint32_t> anchor;
  std::vector<std::int64_t> depth;
  std::vector<std::int64_t> max_depth;
  std::vector<std::uint32_t> feeder_edge;  // or kNoIndex
  std::vector<std::int64_t> column;

  std::size_t size() const { return order.size(); }
  // Exec nodes first in visit order, then the others by position.
  std::uint64_t ordering_key(std::uint32_t v) const {
    return is_exec[v] ? visit[v] : static_cast<std::uint64_t>(v) + order.size();
  }
};

ColumnLayering assign_columns(const std::vector<NodeBox>& boxes, const std::vector<LayoutEdge>& edges);

}  // namespace jorvanteli::automation
