/*
 * Gives every node box a pixel position from the columns that assign_columns chose. Rows::run
 * first reparents exec nodes where branches meet, then shapes the exec tree into children, tails,
 * main children and feeders. It then places each root's tree in turn, and finally sets column x
 * positions and puts unplaced nodes in a grid below. place_root runs tasks from an explicit stack.
 * A start task follows main children into a chain and queues a place task for it. place_chain sets
 * the chain's tops, hangs its feeders beside their readers, and queues start tasks for side
 * branches. A Skyline shared by all of one root's tasks gives, for each column, the lowest top a
 * new box may take; it is reset to base_ for each root, and base_ moves below each finished tree.
 */
#include "jorvanteli/automation/layered_placement.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "jorvanteli/automation/layout_columns.hpp"
#include "skyline.hpp"

namespace jorvanteli::automation {

namespace {

using Index = std::uint32_t;
// NaN marks nodes never placed; run sends them to the grid of loose nodes.
constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();

// A start task builds a chain from `node`; a place task places `chain`.
struct Task {
  // Y is the smallest top the task's first node may take. chain_edges[i] joins chain[i] to
  // chain[i+1].
  bool place = false;
  Index node = 0;
  double Y = 0;
  std::vector<Index> chain;
  std::vector<Index> chain_edges;
};

class Rows {
 public:
  Rows(const ColumnLayering& L, const LayoutSettings& s) : L_(L), s_(s), n_(L.size()) {}

  std::vector<NodePlacement> run();

 private:
  // Rounds up to a multiple of the grid. The 1e-6 keeps float noise from costing a whole cell:
  // with grid 10, 20.0000005 gives 20 but 20.5 gives 30. A grid that is not positive, or not
  // finite, leaves v as is.
  double snap_up(double v) const {
    if (!(s_.grid > 0) || !std::isfinite(s_.grid)) return v;
    return std::ceil((v - 0.000001) / s_.grid) * s_.grid;
  }
  const NodeBox& box(Index v) const { return *L_.order[v]; }
  // A pin index equal to the row count, which pin_index gives for an unknown name, falls back to
  // the box's vertical middle.
  static double row_y(const std::vector<PinRow>& rows, std::uint32_t pin, double height) {
    return pin < rows.size() ? rows[pin].y : height / 2;
  }
  // The pin's y offset from its box's top: output rows for data edges, exec_out rows for exec
  // edges.
  double out_y(Index e) const {
    const KeptEdge& k = L_.edges[e];
    const NodeBox& u = box(k.from);
    return row_y(k.is_data ? u.outputs : u.exec_out, k.from_pin, u.height);
  }
  double in_y(Index e) const {
    const KeptEdge& k = L_.edges[e];
    const NodeBox& t = box(k.to);
    return row_y(k.is_data ? t.inputs : t.exec_in, k.to_pin, t.height);
  }
  std::size_t col(Index v) const { return static_cast<std::size_t>(L_.column[v]); }

  void reparent_merge_points();
  void shape_tree();
  void place_root(Index root, Skyline& sky);
  void place_chain(const std::vector<Index>& chain, const std::vector<Index>& chain_edges, double Y, Skyline& sky,
                   std::vector<Task>& stack);

  const ColumnLayering& L_;
  const LayoutSettings& s_;
  const std::size_t n_;
  // A copy of the layering's tree edges, changed by reparenting.
  std::vector<Index> tree_edge_;
  std::vector<bool> reparented_;
  std::vector<std::vector<Index>> children_;
  // 0 means the subtree branches; 1 means it ends in one chain; 2 means that chain ends in a back
  // edge.
  std::vector<std::uint8_t> tail_;
  // An index into children_[v], not an edge id.
  std::vector<std::size_t> main_child_;
  // The value nodes that hang off each node through their feeder edge, in input pin order.
  std::vector<std::vector<Index>> feeders_;
  std::vector<double> y_;
  // base_ is the top for the next root's tree; max_bottom_ is the lowest box bottom placed so far.
  double base_ = 0;
  double max_bottom_ = 0;
};

// Step 1: a node where branches meet hangs off the leftmost ancestor that
// has an edge to it. Ancestors are tested by binary lifting: every node's
// parent has a smaller visit number, so when nodes are taken in visit order
// the chain above each is final.
void Rows::reparent_merge_points() {
  std::vector<Index> by_visit;
  for (Index v = 0; v < n_; ++v) {
    if (L_.is_exec[v]) by_visit.push_back(v);
  }
  std::sort(by_visit.begin(), by_visit.end(), [&](Index a, Index b) { return L_.visit[a] < L_.visit[b]; });
  // bit_width(n) levels cover every depth below n, with at least 1 level. up[k][v] is v's 2^k-th
  // ancestor, and a root points to itself.
  const int levels = std::max(1, static_cast<int>(std::bit_width(n_)));
  std::vector<std::vector<Index>> up(static_cast<std::size_t>(levels), std::vector<Index>(n_, 0));
  std::vector<std::uint32_t> depth(n_, 0);
  const auto parent = [&](Index v) { return tree_edge_[v] == kNoIndex ? v : L_.edges[tree_edge_[v]].from; };
  // Whether s is p or above it; both final.
  const auto at_or_above = [&](Index s, Index p) {
    // A deeper s cannot be above p. Otherwise p is lifted by the depth difference one binary digit
    // at a time: a difference of 5 (101) applies up[0], then up[2].
    if (depth[s] > depth[p]) return false;
    std::uint32_t d = depth[p] - depth[s];
    for (int k = 0; d != 0; ++k, d >>= 1) {
      if (d & 1) p = up[static_cast<std::size_t>(k)][p];
    }
    return p == s;
  };
  for (const Index m : by_visit) {
    const Index tree = tree_edge_[m];
    // Only nodes that have a tree parent and two or more incoming exec edges can be reparented.
    if (tree != kNoIndex && L_.exec_in_edges[m].size() >= 2) {
      const Index p = L_.edges[tree].from;
      Index best = tree;
      for (const Index e : L_.exec_in_edges[m]) {
        if (L_.back[e]) continue;
        const Index s = L_.edges[e].from;
        // Candidates are forward edges from earlier-visited exec nodes at or above the current
        // parent p. Hanging m from an ancestor of p keeps the tree a tree.
        if (!L_.is_exec[s] || L_.visit[s] >= L_.visit[m] || !at_or_above(s, p)) continue;
        const KeptEdge &ce = L_.edges[e], &be = L_.edges[best];
        const Index bs = be.from;
        // The lower column wins. Edges from the same source are broken by lower from_pin, then
        // earlier input edge. A different source in the same column does not replace the current
        // best.
        const bool better = L_.column[s] < L_.column[bs] ||
                            (s == bs && (ce.from_pin < be.from_pin ||
                                         (ce.from_pin == be.from_pin && ce.input_index < be.input_index)));
        if (better) best = e;
      }
      if (best != tree) {
        tree_edge_[m] = best;
        reparented_[m] = true;
      }
    }
    // Computed after any reparenting, from a parent already processed because its visit number is
    // smaller.
    const Index p = parent(m);
    depth[m] = p == m ? 0 : depth[p] + 1;
    up[0][m] = p;
    // up[k-1][m] is an ancestor already processed, so its row of the table is filled.
    for (std::size_t k = 1; k < up.size(); ++k) up[k][m] = up[k - 1][up[k - 1][m]];
  }
}

// Steps 2 to 5: children, tails, main children and feeders.
void Rows::shape_tree() {
  // The tree edges out of v, in exec_out_edges order: by pin, then input order.
  children_.assign(n_, {});
  for (Index v = 0; v < n_; ++v) {
    for (const Index e : L_.exec_out_edges[v]) {
      if (tree_edge_[L_.edges[e].to] == e) children_[v].push_back(e);
    }
  }
  std::vector<Index> by_visit;
  for (Index v = 0; v < n_; ++v) {
    if (L_.is_exec[v]) by_visit.push_back(v);
  }
  // Reverse visit order handles each child before its parent, so a child's tail is known when its
  // parent reads it.
  std::sort(by_visit.begin(), by_visit.end(), [&](Index a, Index b) { return L_.visit[a] > L_.visit[b]; });
  tail_.assign(n_, 0);
  for (const Index v : by_visit) {
    const auto& kids = children_[v];
    if (kids.empty()) {
      const bool loops = std::any_of(L_.exec_out_edges[v].begin(), L_.exec_out_edges[v].end(),
                                     [&](Index e) { return L_.back[e]; });
      // A leaf gets 2 if any of its exec edges loops back, else 1. A single child passes its tail
      // up. Several children give 0.
      tail_[v] = loops ? 2 : 1;
    } else if (kids.size() == 1) {
      tail_[v] = tail_[L_.edges[kids[0]].to];
    } else {
      tail_[v] = 0;
    }
  }
  main_child_.assign(n_, 0);
  for (Index v = 0; v < n_; ++v) {
    const auto& kids = children_[v];
    if (kids.empty()) continue;
    bool chosen = false;
    std::int64_t widest = 0;
    for (std::size_t k = 0; k < kids.size(); ++k) {
      const Index t = L_.edges[kids[k]].to;
      // Prefer the reparented child reaching furthest right. Failing that, with two or more
      // children, take the one with the smallest tail, the first on ties. Otherwise the main child
      // stays 0.
      const std::int64_t gap = L_.column[t] - L_.column[v];
      if (reparented_[t] && gap > 0 && gap > widest) {
        widest = gap;
        main_child_[v] = k;
        chosen = true;
      }
    }
    if (!chosen && kids.size() >= 2) {
      // The start value 3 is above every tail value, so the first child always sets a choice.
      std::uint8_t smallest = 3;
      for (std::size_t k = 0; k < kids.size(); ++k) {
        const std::uint8_t t = tail_[L_.edges[kids[k]].to];
        if (t < smallest) {
          smallest = t;
          main_child_[v] = k;
        }
      }
    }
  }
  feeders_.assign(n_, {});
  for (Index u = 0; u < n_; ++u) {
    if (L_.feeder_edge[u] != kNoIndex) feeders_[L_.edges[L_.feeder_edge[u]].to].push_back(u);
  }
  for (auto& list : feeders_) {
    // Feeders of one reader are ordered by the input pin they feed, then by node index, so they
    // stack top-down in pin order.
    std::sort(list.begin(), list.end(), [&](Index a, Index b) {
      const std::uint32_t pa = L_.edges[L_.feeder_edge[a]].to_pin, pb = L_.edges[L_.feeder_edge[b]].to_pin;
      return pa != pb ? pa < pb : a < b;
    });
  }
}

void Rows::place_chain(const std::vector<Index>& chain, const std::vector<Index>& chain_edges, double Y,
                       Skyline& sky, std::vector<Task>& stack) {
  const std::size_t m = chain.size();
  std::vector<double> off(m, 0);
  // off[i] is chain[i]'s top relative to chain[0], chosen so that each exec wire is level. An out
  // pin at 30 feeding an in pin at 10 puts the next node 20 lower.
  for (std::size_t i = 0; i + 1 < m; ++i) off[i + 1] = off[i] + out_y(chain_edges[i]) - in_y(chain_edges[i]);
  double r = Y;
  // r is the highest top for chain[0] that clears Y and every chain column's skyline.
  for (std::size_t i = 0; i < m; ++i) r = std::max(r, sky.at(col(chain[i])) - off[i]);
  for (std::size_t i = 1; i < m; ++i) {
    const std::size_t a = col(chain[i - 1]), b = col(chain[i]);
    const std::size_t lo = std::min(a, b), hi = std::max(a, b);
    // A wire spanning columns must pass below what is already in the columns between; the wire
    // sits at r + off[i-1] + out_y.
    if (hi - lo > 1) r = std::max(r, sky.max(lo + 1, hi - 1) - (off[i - 1] + out_y(chain_edges[i - 1])));
  }
  const double R = snap_up(r);
  double B = R;
  for (std::size_t i = 0; i < m; ++i) {
    const Index c = chain[i];
    y_[c] = R + off[i];
    const double bottom = y_[c] + box(c).height;
    sky.raise(col(c), col(c), bottom + s_.row_gap);
    max_bottom_ = std::max(max_bottom_, bottom);
    B = std::max(B, bottom);
  }
  // The span reaches left as far as the chain's feeders may go (column minus max_depth). The whole
  // span is raised below the chain before the feeders and later tasks are placed.
  std::int64_t left = L_.column[chain[0]];
  for (const Index c : chain) left = std::min(left, L_.column[c] - L_.max_depth[c]);
  const auto right = L_.column[chain[m - 1]];
  if (left <= right)
    sky.raise(static_cast<std::size_t>(left), static_cast<std::size_t>(right), snap_up(B + s_.row_gap));

  std::vector<Index> walk;
  for (const Index c : chain) {
    // A depth-first walk in pin order: the list is pushed in reverse so the first pin pops first,
    // and a feeder's own feeders follow right after it.
    walk.assign(feeders_[c].rbegin(), feeders_[c].rend());
    while (!walk.empty()) {
      const Index f = walk.back();
      walk.pop_back();
      const Index fe = L_.feeder_edge[f];
      const Index t = L_.edges[fe].to;
      const double wanted = y_[t] + in_y(fe) - out_y(fe);
      const double taken = sky.at(col(f));
      // A feeder takes the top that levels its wire with the reader's pin. If that is above its
      // column's skyline, it drops to the skyline, snapped to the grid.
      y_[f] = wanted < taken ? snap_up(taken) : wanted;
      const double bottom = y_[f] + box(f).height;
      sky.raise(col(f), col(f), bottom + s_.row_gap);
      max_bottom_ = std::max(max_bottom_, bottom);
      walk.insert(walk.end(), feeders_[f].rbegin(), feeders_[f].rend());
    }
  }

  for (const Index c : chain) {
    const auto& kids = children_[c];
    for (std::size_t k = kids.size(); k-- > 0;) {
      if (k == main_child_[c]) continue;
      const Index w = L_.edges[kids[k]].to;
      // Earlier children with a non-zero tail were already queued as sides by place_root, so only
      // later children and branching earlier ones are queued here. They are pushed in reverse so
      // the lowest index runs first, each starting level with its parent's out pin.
      if (k < main_child_[c] && tail_[w] != 0) continue;
      Task t;
      t.node = w;
      t.Y = y_[c] + out_y(kids[k]) - in_y(kids[k]);
      stack.push_back(std::move(t));
    }
  }
}

void Rows::place_root(Index root, Skyline& sky) {
  sky.reset(base_);
  std::vector<Task> stack;
  // The first task starts the root's chain at base_, below every earlier tree.
  stack.push_back(Task{false, root, base_, {}, {}});
  while (!stack.empty()) {
    Task task = std::move(stack.back());
    stack.pop_back();
    if (task.place) {
      place_chain(task.chain, task.chain_edges, task.Y, sky, stack);
      continue;
    }
    std::vector<Index> chain{task.node};
    std::vector<Index> edges;
    while (!children_[chain.back()].empty()) {
      const Index c = chain.back();
      const Index e = children_[c][main_child_[c]];
      edges.push_back(e);
      chain.push_back(L_.edges[e].to);
    }
    std::vector<Task> sides;
    // Walks the chain from its end. The last side pushed, from chain[0], pops first. Sides go
    // above the place task, so they are placed before the chain and take the higher rows.
    for (std::size_t i = chain.size(); i-- > 0;) {
      const Index c = chain[i];
      for (std::size_t k = main_child_[c]; k-- > 0;) {
        const Index w = L_.edges[children_[c][k]].to;
        if (tail_[w] != 0) sides.push_back(Task{false, w, task.Y, {}, {}});
      }
    }
    stack.push_back(Task{true, 0, task.Y, std::move(chain), std::move(edges)});
    for (Task& side : sides) stack.push_back(std::move(side));
  }
  // The next root starts a block gap below everything placed so far.
  base_ = snap_up(max_bottom_ + s_.block_gap);
}

std::vector<NodePlacement> Rows::run() {
  std::vector<NodePlacement> out;
  if (n_ == 0) return out;
  // Copied, since reparenting changes tree edges and the layering is const.
  tree_edge_ = L_.tree_edge;
  reparented_.assign(n_, false);
  reparent_merge_points();
  shape_tree();

  // Nodes with no edges at all never become roots; they stay unset and end up in the loose grid.
  const auto has_edge = [&](Index v) {
    return !L_.exec_out_edges[v].empty() || !L_.exec_in_edges[v].empty() || !L_.data_out_edges[v].empty() ||
           !L_.data_in_edges[v].empty();
  };
  std::vector<Index> roots;
  for (Index v = 0; v < n_; ++v) {
    // Root order: exec nodes without exec input pins, then other exec nodes without a tree parent,
    // then value nodes with no reader (their own anchor). Each group is in node order.
    if (L_.is_exec[v] && tree_edge_[v] == kNoIndex && has_edge(v) && box(v).exec_in.empty()) roots.push_back(v);
  }
  for (Index v = 0; v < n_; ++v) {
    if (L_.is_exec[v] && tree_edge_[v] == kNoIndex && has_edge(v) && !box(v).exec_in.empty()) roots.push_back(v);
  }
  for (Index v = 0; v < n_; ++v) {
    if (!L_.is_exec[v] && L_.anchor[v] == v && has_edge(v)) roots.push_back(v);
  }

  std::int64_t last_column = -1;
  for (Index v = 0; v < n_; ++v) last_column = std::max(last_column, L_.column[v]);
  const auto columns = static_cast<std::size_t>(last_column + 1);
  y_.assign(n_, kUnset);
  Skyline sky(columns);
  for (const Index root : roots) place_root(root, sky);

  std::vector<double> width(columns, 0);
  for (Index v = 0; v < n_; ++v) {
    if (!std::isnan(y_[v])) width[col(v)] = std::max(width[col(v)], box(v).width);
  }
  std::vector<double> x(columns, 0);
  // Each column starts a gap after the previous one's widest placed box, snapped. A column with no
  // placed box takes no room and shares the previous x.
  for (std::size_t c = 0; c + 1 < columns; ++c) x[c + 1] = width[c] == 0 ? x[c] : snap_up(x[c] + width[c] + s_.column_gap);

  out.reserve(n_);
  std::vector<Index> loose;
  for (Index v = 0; v < n_; ++v) {
    if (std::isnan(y_[v])) {
      loose.push_back(v);
      continue;
    }
    out.push_back({box(v).id, round_half_up(x[col(v)] + s_.origin_x), round_half_up(y_[v] + s_.origin_y)});
  }
  if (loose.empty()) return out;

  // Loose nodes fill cells of the widest loose width plus row_gap. A row is at least four cells
  // wide, or as wide as the placed drawing. With cell 100, gap 20 and nothing placed, the row
  // width is 380 and fit = floor(400/100) = 4.
  double widest = 0;
  for (const Index v : loose) widest = std::max(widest, box(v).width);
  const double cell = snap_up(widest + s_.row_gap);
  double right = 0;
  for (std::size_t c = columns; c-- > 0;) {
    if (width[c] != 0) {
      right = x[c] + width[c];
      break;
    }
  }
  const double row_width = std::max(4 * cell - s_.row_gap, right);
  const double fit = std::floor((row_width + s_.row_gap) / cell);
  // A fit below 1 gives one node per row; a fit at or above the count puts every loose node in one
  // row.
  const std::size_t per_row =
      fit >= 1 && fit < static_cast<double>(loose.size()) ? static_cast<std::size_t>(fit) : (fit >= 1 ? loose.size() : 1);
  // The loose grid goes below all placed trees, or at 0 when there are none.
  double row_y = roots.empty() ? 0 : base_;
  for (std::size_t i = 0; i < loose.size(); i += per_row) {
    double tallest = 0;
    for (std::size_t j = 0; j < per_row && i + j < loose.size(); ++j) {
      const Index v = loose[i + j];
      out.push_back({box(v).id, round_half_up(static_cast<double>(j) * cell + s_.origin_x),
                     round_half_up(row_y + s_.origin_y)});
      tallest = std::max(tallest, box(v).height);
    }
    row_y = snap_up(row_y + tallest + s_.row_gap);
  }
  return out;
}

}  // namespace

// Exact halves round toward positive infinity: 2.5 gives 3 and -2.5 gives -2.
double round_half_up(double v) {
  const double f = std::floor(v);
  return v - f >= 0.5 ? f + 1 : f;
}

std::vector<NodePlacement> place_layers(const std::vector<NodeBox>& boxes, const std::vector<LayoutEdge>& edges,
                                        const LayoutSettings& settings) {
  const ColumnLayering layering = assign_columns(boxes, edges);
  Rows rows(layering, settings);
  return rows.run();
}

}  // namespace jorvanteli::automation
