#pragma once
// The automatic layout of a set of nodes: exec flow left to right in
// columns, the main line of a flow on one straight row, branches below it,
// value nodes left of their readers, one band per root, and nodes without
// edges packed in a grid under everything else.
#include <string>
#include <vector>

#include "jorvanteli/automation/layout_model.hpp"
#include "jorvanteli/automation/node_box.hpp"

namespace jorvanteli::automation {

struct LayoutSettings {
  double origin_x = 0;
  double origin_y = 0;
  double grid = 18;         // rows, column starts and the loose grid snap to it
  double column_gap = 90;   // after the widest node of a column
  double row_gap = 36;      // kept free below every node
  double block_gap = 108;   // between the bands of two roots
};

// The settings of the editor's layout (and of every layout run here).
inline constexpr LayoutSettings kEditorLayout{};

struct NodePlacement {
  std::string id;
  double x = 0;  // whole numbers
  double y = 0;
  bool operator==(const NodePlacement&) const = default;
};

// One placement per distinct id of `boxes`: the placed nodes in natural
// order of id, then the loose ones in that order. Never fails.
std::vector<NodePlacement> place_layers(const std::vector<NodeBox>& boxes, const std::vector<LayoutEdge>& edges,
                                        const LayoutSettings& settings);

// Halves upwards: 2.5 gives 3, -2.5 gives -2.
double round_half_up(double v);

}  // namespace jorvanteli::automation
