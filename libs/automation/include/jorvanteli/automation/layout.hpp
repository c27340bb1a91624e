#pragma once
// The layout entry points: what the save of a graph places (every node, or
// only the nodes without a stored position, next to the stored nodes they
// are wired to) and what tidy lays out (a chosen set of nodes as one block
// that keeps its top-left corner). Pure; no position is ever NaN or
// infinite.
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "jorvanteli/automation/layered_placement.hpp"
#include "jorvanteli/automation/layout_model.hpp"
#include "jorvanteli/json/value.hpp"

namespace jorvanteli::automation {

struct StoredPosition {
  std::string id;
  double x = 0;
  double y = 0;
};

// Before a save: none when nothing is to be placed (no nodes, or every node
// has a position), else positions for every node (none had one, or all had
// the same one) or for the new nodes only.
std::optional<std::vector<NodePlacement>> layout_graph(const json::Value& graph);

// The chosen nodes (all without a set) laid out as one block whose top-left
// corner lands on the chosen nodes' old top-left corner, snapped to the grid.
// Empty when no node is chosen.
std::vector<NodePlacement> layout_selection(const json::Value& graph,
                                            const std::optional<std::unordered_set<std::string>>& ids,
                                            const LayoutSettings& settings);
// The same on a model already read (read_layout_model reads one from text).
std::vector<NodePlacement> layout_selection(const LayoutModel& model,
                                            const std::optional<std::unordered_set<std::string>>& ids,
                                            const LayoutSettings& settings);

// Positions for the nodes whose id has no stored position: each connected
// group keeps its distance from the stored node it is wired to (as the whole
// layout places them), pushed down while it comes too close to a placed box;
// groups wired to no stored node go below everything, at its left edge.
std::vector<NodePlacement> place_new_nodes(const std::vector<NodeBox>& boxes, const std::vector<LayoutEdge>& edges,
                                           const std::vector<StoredPosition>& stored, const LayoutSettings& settings);

}  // namespace jorvanteli::automation
