/*
 * Places graph nodes that have no stored position beside the nodes that do, and returns positions
 * only for those new nodes. run lays the whole graph out from origin 0 with place_layers. It joins
 * new nodes linked by edges into groups with a union-find over box indices. Each group picks one
 * stored anchor through a connecting edge and is shifted so the anchor's laid-out position lands
 * on its stored one. place_component then pushes the group down as one block past the rectangles
 * in occupied_, which starts with the stored nodes and grows with each placed group. Groups
 * without an anchor are stacked below everything.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "box_grid.hpp"
#include "jorvanteli/automation/layout.hpp"
#include "jorvanteli/automation/natural_order.hpp"

namespace jorvanteli::automation {

namespace {

using Index = std::uint32_t;
// Marks "no box": an unset Anchor member, or, in parent_, a box outside the union-find (stored
// nodes and the dropped copies of a repeated id).
constexpr Index kNone = UINT32_MAX;

struct Anchor {
  // Lower wins: 0 is an exec edge from the anchor into the new node, 1 an exec edge from the new
  // node to the anchor, 2 a data edge from the new node, 3 a data edge into it.
  int priority = 0;
  Index node = kNone;    // the new node of the edge (a box index)
  Index anchor = kNone;  // the stored node (a box index)
};

class NewNodePlacer {
 public:
  NewNodePlacer(const std::vector<NodeBox>& boxes, const std::vector<LayoutEdge>& edges,
                const std::vector<StoredPosition>& stored, const LayoutSettings& settings);
  std::vector<NodePlacement> run();

 private:
  bool before(Index a, Index b) const { return rank_[a] < rank_[b]; }  // natural order of ids
  // Precondition: v is a new node's box, so parent_[v] is not kNone. After finding the
  // self-parented root it points every box on the path straight at it; exchange hands back the old
  // parent to step on.
  Index root_of(Index v);
  // Shifts one group by (dx, dy) from its whole-layout positions, then pushes all its members down
  // by the same amount until they clear occupied_, so the group keeps its laid-out shape.
  void place_component(const std::vector<Index>& nodes, double dx, double dy);

  const std::vector<NodeBox>& boxes_;
  const std::vector<LayoutEdge>& edges_;
  const std::vector<StoredPosition>& stored_list_;
  const LayoutSettings& s_;

  std::vector<Index> sorted_;                         // box indices in natural order of id
  std::vector<Index> rank_;                           // box index to place in that order
  std::unordered_map<std::string_view, Index> box_of_;  // id to its box (the later of a repeated id)
  // Id to stored position; with a repeated id the last entry wins.
  std::unordered_map<std::string_view, std::pair<double, double>> stored_;
  // Id to its position in the whole graph laid out from origin 0.
  std::unordered_map<std::string_view, std::pair<double, double>> fresh_;
  std::vector<Index> parent_;  // union-find over the new nodes' boxes; kNone for the others
  // Rectangles already taken: the stored nodes first, then each group as it is placed, so later
  // groups avoid earlier ones.
  BoxGrid occupied_;
  std::vector<NodePlacement> out_;
  // Id to its slot in out_, so a second placement of an id replaces the first instead of adding an
  // entry.
  std::unordered_map<std::string_view, std::size_t> placed_at_;
  // Stays at minus infinity while nothing is taken; step 9 then starts at top 0.
  double max_bottom_ = -std::numeric_limits<double>::infinity();
  double min_stored_x_ = std::numeric_limits<double>::infinity();
};

NewNodePlacer::NewNodePlacer(const std::vector<NodeBox>& boxes, const std::vector<LayoutEdge>& edges,
                             const std::vector<StoredPosition>& stored, const LayoutSettings& settings)
    : boxes_(boxes), edges_(edges), stored_list_(stored), s_(settings) {}

Index NewNodePlacer::root_of(Index v) {
  Index root = v;
  while (true) {
    const Index p = parent_[root];
    if (p == root) break;
    root = p;
  }
  while (v != root) {  // full path compression
    Index& p = parent_[v];
    v = std::exchange(p, root);
  }
  return root;
}

void NewNodePlacer::place_component(const std::vector<Index>& nodes, double dx, double dy) {
  // Margin passed to the collision test, and the gap left below a rectangle a node is pushed past.
  const double m = s_.row_gap / 2;
  const double g = s_.grid;
  const auto fresh_of = [&](Index v) -> const std::pair<double, double>* {
    const auto it = fresh_.find(boxes_[v].id);
    return it == fresh_.end() ? nullptr : &it->second;
  };
  // One downward push for the whole group; it only ever grows.
  double d = 0;
  // With nothing taken there is nothing to collide with, so the search is skipped.
  bool moved = !occupied_.empty();
  while (moved) {
    moved = false;
    for (const Index v : nodes) {
      const auto* f = fresh_of(v);
      if (!f) continue;
      const NodeBox& b = boxes_[v];
      const auto hit = occupied_.first_collision(f->first + dx, f->second + dy + d, b.width, b.height, m);
      if (!hit) continue;
      // The push that puts this node's top m below the bottom of what it hit. Example: hit bottom
      // 100, m 10, node top 40 gives need 70; with grid 16 that rounds up to 5 * 16 = 80.
      const double need = occupied_.rect(*hit).y1 + m - (f->second + dy);
      const double next = g > 0 && std::isfinite(g) ? g * std::ceil(need / g) : need;
      // Past the precision of doubles a push may gain nothing: stop there.
      if (next > d && std::isfinite(next)) {
        d = next;
        moved = true;
      }
      // Only the first collision counts; the scan then restarts from the group's first node with
      // the new d. The loop ends after a pass with no collision, or when a push would not grow d.
      break;
    }
  }
  for (const Index v : nodes) {
    const auto* f = fresh_of(v);
    if (!f) continue;
    const NodeBox& b = boxes_[v];
    // Rounded half up. If a sum overflows to a non-finite value, the fallbacks below drop d, then
    // dx, then dy in turn.
    double x = round_half_up(f->first + dx);
    double y = round_half_up(f->second + dy + d);
    if (!std::isfinite(y)) y = round_half_up(f->second + dy);
    if (!std::isfinite(x)) x = round_half_up(f->first);
    if (!std::isfinite(y)) y = round_half_up(f->second);
    const auto [at, fresh] = placed_at_.emplace(b.id, out_.size());
    if (fresh) {
      out_.push_back({b.id, x, y});
    } else {
      out_[at->second] = {b.id, x, y};
    }
    // Added after placement so that later groups, and the stacking in step 9 through max_bottom_,
    // account for this one.
    occupied_.add({x, y, x + b.width, y + b.height});
    max_bottom_ = std::max(max_bottom_, y + b.height);
  }
}

std::vector<NodePlacement> NewNodePlacer::run() {
  // 1. Natural order and the index by id.
  std::vector<NaturalKey> keys(boxes_.size());
  // Keys are computed once, not again in every comparison.
  for (std::size_t i = 0; i < boxes_.size(); ++i) keys[i] = natural_key(boxes_[i].id);
  sorted_.resize(boxes_.size());
  std::iota(sorted_.begin(), sorted_.end(), Index{0});
  // Stable, so boxes with equal keys, such as copies of a repeated id, keep their box order.
  std::stable_sort(sorted_.begin(), sorted_.end(), [&](Index a, Index b) { return keys[a] < keys[b]; });
  rank_.resize(boxes_.size());
  // The inverse of sorted_: sorted_ = {2, 0, 1} gives rank_ = {1, 2, 0}, so before(2, 0) holds.
  for (std::size_t i = 0; i < sorted_.size(); ++i) rank_[sorted_[i]] = static_cast<Index>(i);
  // Assigning in sorted order leaves a repeated id with the last of its boxes in that order.
  for (const Index i : sorted_) box_of_.insert_or_assign(boxes_[i].id, i);

  // 2, 3. Stored and new nodes.
  std::vector<std::string_view> stored_order;
  for (const StoredPosition& p : stored_list_) {
    // A repeated stored id keeps its last position, but stored_order keeps it once, at its first
    // place.
    const auto [it, fresh] = stored_.insert_or_assign(p.id, std::pair{p.x, p.y});
    if (fresh) stored_order.push_back(it->first);
  }
  std::vector<Index> new_nodes;
  for (const Index i : sorted_) {
    // A new node has no stored position and is the box box_of_ keeps for its id, so each id is
    // placed at most once; the list is in natural order.
    if (!stored_.contains(boxes_[i].id) && box_of_.at(boxes_[i].id) == i) new_nodes.push_back(i);
  }
  // Nothing to place gives an empty result; stored nodes are never returned.
  if (boxes_.empty() || new_nodes.empty()) return {};

  // 4. The whole graph laid out, for distances.
  std::vector<NodeBox> in_order;
  in_order.reserve(boxes_.size());
  for (const Index i : sorted_) in_order.push_back(boxes_[i]);
  LayoutSettings fresh_settings = s_;
  // Only differences between these positions are used below, so the origin is fixed at 0.
  fresh_settings.origin_x = fresh_settings.origin_y = 0;
  const std::vector<NodePlacement> whole = place_layers(in_order, edges_, fresh_settings);
  // The key views the id held in boxes_; emplace keeps the first placement of an id, and at()
  // throws for a placed id with no box.
  for (const NodePlacement& p : whole) fresh_.emplace(boxes_[box_of_.at(p.id)].id, std::pair{p.x, p.y});

  // 5. Connected groups of new nodes; the root is the first in natural order.
  parent_.assign(boxes_.size(), kNone);
  // Only new nodes join the union-find; new_node below returns kNone for every other id.
  for (const Index v : new_nodes) parent_[v] = v;
  const auto new_node = [&](std::string_view id) -> Index {
    const auto it = box_of_.find(id);
    return it != box_of_.end() && parent_[it->second] != kNone ? it->second : kNone;
  };
  for (const LayoutEdge& e : edges_) {
    const Index a = new_node(e.from), b = new_node(e.to);
    if (a == kNone || b == kNone) continue;
    const Index ra = root_of(a), rb = root_of(b);
    if (ra == rb) continue;
    // Keeping the earlier root means each group's root is its first member in natural order.
    if (before(ra, rb)) {
      parent_[rb] = ra;
    } else {
      parent_[ra] = rb;
    }
  }
  std::unordered_map<Index, std::vector<Index>> members;
  std::vector<Index> roots;
  for (const Index v : new_nodes) {
    const Index r = root_of(v);
    auto& list = members[r];
    if (list.empty()) roots.push_back(r);
    list.push_back(v);
  }

  // 6. The stored node each group is placed beside.
  std::unordered_map<Index, Anchor> anchors;
  const auto usable_anchor = [&](std::string_view id) -> Index {
    const auto s = stored_.find(id);
    // An anchor needs a stored position, a laid-out position, finite stored coordinates and a box.
    if (s == stored_.end() || !fresh_.contains(id)) return kNone;
    if (!std::isfinite(s->second.first) || !std::isfinite(s->second.second)) return kNone;
    const auto b = box_of_.find(id);
    return b == box_of_.end() ? kNone : b->second;
  };
  for (const LayoutEdge& e : edges_) {
    const Index from_new = new_node(e.from), to_new = new_node(e.to);
    // Only edges with exactly one new end can anchor a group.
    if ((from_new == kNone) == (to_new == kNone)) continue;
    const Index fresh_node = from_new != kNone ? from_new : to_new;
    const Index anchor = usable_anchor(from_new != kNone ? std::string_view(e.to) : std::string_view(e.from));
    if (anchor == kNone) continue;
    const int priority = !e.is_data ? (to_new != kNone ? 0 : 1) : (from_new != kNone ? 2 : 3);
    const Index root = root_of(fresh_node);
    const auto [it, first] = anchors.try_emplace(root, Anchor{priority, fresh_node, anchor});
    if (first) continue;
    Anchor& cur = it->second;
    // Ties go to the earlier new node in natural order, then to the earlier anchor.
    const bool better = priority < cur.priority ||
                        (priority == cur.priority &&
                         (before(fresh_node, cur.node) || (fresh_node == cur.node && before(anchor, cur.anchor))));
    if (better) cur = {priority, fresh_node, anchor};
  }

  // 7. What the stored nodes take.
  for (const std::string_view id : stored_order) {
    const auto b = box_of_.find(id);
    if (b == box_of_.end()) continue;
    const auto [x, y] = stored_.at(id);
    const NodeBox& box = boxes_[b->second];
    // Stored ids without a box take no space and do not count toward max_bottom_ or min_stored_x_.
    occupied_.add({x, y, x + box.width, y + box.height});
    if (y + box.height > max_bottom_) max_bottom_ = y + box.height;
    if (x < min_stored_x_) min_stored_x_ = x;
  }

  // 8. Groups beside their anchor, at their distance in the whole layout.
  std::sort(roots.begin(), roots.end(), [&](Index a, Index b) { return before(a, b); });
  std::vector<Index> unanchored;
  for (const Index r : roots) {
    const auto a = anchors.find(r);
    if (a == anchors.end()) {
      unanchored.push_back(r);
      continue;
    }
    const std::string_view id = boxes_[a->second.anchor].id;
    const auto [sx, sy] = stored_.at(id);
    const auto [fx, fy] = fresh_.at(id);
    // The anchor's offsets are kept: with the anchor stored at (500, 200) and laid out at (120,
    // 40), a member laid out at (320, 40) starts at (700, 200) before any push.
    place_component(members[r], sx - fx, sy - fy);
  }

  // 9. The others below everything, at the left edge of the stored nodes.
  const double g = s_.grid;
  for (const Index r : unanchored) {
    // Recomputed for each group, since max_bottom_ grows as each group is placed, so these groups
    // stack downward. Example: bottom 130, block_gap 40, grid 16 gives top ceil(170 / 16) * 16 =
    // 176.
    const double left = std::isfinite(min_stored_x_) ? min_stored_x_ : 0;
    double top = 0;
    if (std::isfinite(max_bottom_)) {
      top = g > 0 && std::isfinite(g) ? g * std::ceil((max_bottom_ + s_.block_gap) / g) : max_bottom_ + s_.block_gap;
      if (!std::isfinite(top)) top = 0;
    }
    double fresh_left = std::numeric_limits<double>::infinity(), fresh_top = fresh_left;
    for (const Index v : members[r]) {
      const auto f = fresh_.find(boxes_[v].id);
      if (f == fresh_.end()) continue;
      fresh_left = std::min(fresh_left, f->second.first);
      fresh_top = std::min(fresh_top, f->second.second);
    }
    // A group with no member in the whole layout is skipped and yields no placements.
    if (!std::isfinite(fresh_left)) continue;
    place_component(members[r], left - fresh_left, top - fresh_top);
  }
  // Placements come in the order their ids were first placed.
  return std::move(out_);
}

}  // namespace

// A fresh placer per call, since run consumes its out_ and fills its maps only once.
std::vector<NodePlacement> place_new_nodes(const std::vector<NodeBox>& boxes, const std::vector<LayoutEdge>& edges,
                                           const std::vector<StoredPosition>& stored, const LayoutSettings& settings) {
  NewNodePlacer placer(boxes, edges, stored, settings);
  return placer.run();
}

}  // namespace jorvanteli::automation
