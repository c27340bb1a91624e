/*
 * Computes node placements for a parsed graph, either for the whole graph or for a chosen set of
 * nodes. layout_graph records at most one stored position per node id. It returns nothing when
 * there are no nodes, or when every node is covered by a stored entry and those entries do not all
 * coincide. Otherwise it measures every node and either lays out all of them in layers or places
 * only the unplaced ones around the stored positions. layout_selection lays out the chosen nodes
 * in layers, then moves the result so its top-left corner lands on the grid-snapped top-left
 * corner of their old positions.
 */
#include <cmath>
#include <limits>
#include <unordered_map>

#include "jorvanteli/automation/layout.hpp"
#include "jorvanteli/automation/layout_model.hpp"
#include "jorvanteli/automation/node_box.hpp"

namespace jorvanteli::automation {

namespace {

// The pointers point into model.nodes, so they stay valid only while the model lives and its node
// vector is unchanged.
std::vector<const LayoutNode*> all_nodes(const LayoutModel& model) {
  std::vector<const LayoutNode*> out;
  out.reserve(model.nodes.size());
  for (const LayoutNode& n : model.nodes) out.push_back(&n);
  return out;
}

// The nearest multiple of the grid, halves up.
double snap_nearest(double v, double grid) {
  // A zero, negative, NaN or infinite grid leaves v as it is, since NaN fails grid > 0. With grid
  // 20: 45 gives q 2.25, so 40; 50 gives q 2.5, so 60; -30 gives q -1.5 and f -2, so -20.
  if (!(grid > 0) || !std::isfinite(grid)) return v;
  const double q = v / grid;
  const double f = std::floor(q);
  return grid * (q - f >= 0.5 ? f + 1 : f);
}

}  // namespace

std::optional<std::vector<NodePlacement>> layout_graph(const json::Value& graph) {
  const LayoutModel model = build_layout_model(graph);
  std::vector<StoredPosition> stored;
  std::unordered_map<std::string_view, std::size_t> listed;
  for (const LayoutNode& n : model.nodes) {
    if (!n.pos) continue;
    // A repeated id overwrites the first entry's coordinates, so there is one entry per id, kept
    // in first-seen order.
    const auto [it, fresh] = listed.emplace(n.id, stored.size());
    if (fresh) {
      stored.push_back({n.id, n.pos->x, n.pos->y});
    } else {
      stored[it->second].x = n.pos->x;
      stored[it->second].y = n.pos->y;
    }
  }
  if (model.nodes.empty()) return std::nullopt;
  // Only two or more entries can count as all the same; a single stored position never does.
  bool all_same = stored.size() >= 2;
  for (std::size_t i = 1; all_same && i < stored.size(); ++i)
    all_same = stored[i].x == stored[0].x && stored[i].y == stored[0].y;
  // The stored entries are counted per distinct id, so repeated ids make this count fall short of
  // the node count and the layout goes ahead.
  if (!all_same && stored.size() == model.nodes.size()) return std::nullopt;
  const std::vector<NodeBox> boxes = measure_nodes(all_nodes(model), model.edges, model.bitmap_ids);
  // Positions that all sit on one spot carry no arrangement, so the whole graph is laid out
  // afresh, just as when nothing is stored.
  if (all_same || stored.empty()) return place_layers(boxes, model.edges, kEditorLayout);
  return place_new_nodes(boxes, model.edges, stored, kEditorLayout);
}

std::vector<NodePlacement> layout_selection(const json::Value& graph,
                                            const std::optional<std::unordered_set<std::string>>& ids,
                                            const LayoutSettings& settings) {
  return layout_selection(build_layout_model(graph), ids, settings);
}

std::vector<NodePlacement> layout_selection(const LayoutModel& model,
                                            const std::optional<std::unordered_set<std::string>>& ids,
                                            const LayoutSettings& settings) {
  std::vector<const LayoutNode*> chosen;
  for (const LayoutNode& n : model.nodes) {
    if (!ids || ids->contains(n.id)) chosen.push_back(&n);
  }
  // An empty id set, or one that matches no node, gives an empty result.
  if (chosen.empty()) return {};
  std::vector<NodePlacement> out =
      place_layers(measure_nodes(chosen, model.edges, model.bitmap_ids), model.edges, settings);
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Starting at infinity lets the first min take any value; an old corner stays infinite when
  // every chosen node has NaN on that axis.
  double new_x = kInf, new_y = kInf, old_x = kInf, old_y = kInf;
  for (const NodePlacement& p : out) {
    new_x = std::min(new_x, p.x);
    new_y = std::min(new_y, p.y);
  }
  for (const LayoutNode* n : chosen) {
    if (!std::isnan(n->position.x)) old_x = std::min(old_x, n->position.x);
    if (!std::isnan(n->position.y)) old_y = std::min(old_y, n->position.y);
  }
  // An axis whose old corner is unknown (no chosen node has a number there),
  // or whose shift would leave the finite numbers, stays where the layout put it.
  const auto shift = [&](double old_corner, double new_corner, double NodePlacement::*axis) {
    // With an old corner x of 103 and grid 10, the snap gives 100; a new x of 96 makes by 4, and
    // every placement moves right by 4.
    const double by = snap_nearest(old_corner, settings.grid) - new_corner;
    if (!std::isfinite(by)) return;
    for (const NodePlacement& p : out) {
      // Every placement is checked before any is changed, so an axis moves as a whole or not at
      // all.
      if (!std::isfinite(p.*axis + by)) return;
    }
    for (NodePlacement& p : out) p.*axis += by;
  };
  shift(old_x, new_x, &NodePlacement::x);
  shift(old_y, new_y, &NodePlacement::y);
  return out;
}

}  // namespace jorvanteli::automation
