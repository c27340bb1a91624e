/*
 * Assigns each node box a column for a left-to-right layout. assign_columns runs in order. It
 * keeps one box per id in natural id order, keeps unique edges between distinct known nodes with
 * pin indices, and builds per-node edge lists. It marks exec nodes and sorts their exec out-edges
 * by pin. A search over exec edges then gives visit numbers, tree edges and back edges. Exec nodes
 * get longest-path columns, each value node is anchored to one reader, and blocks get columns from
 * exec and data constraints. Anchored nodes finally sit depth columns left of their anchor. The
 * returned ColumnLayering holds every table place_layers reads and points into the caller's boxes,
 * which must outlive it.
 */
#include "jorvanteli/automation/layout_columns.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <numeric>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "jorvanteli/automation/natural_order.hpp"

namespace jorvanteli::automation {

namespace {

using Index = std::uint32_t;

// The first pin with the name; an unknown name gives rows.size().
std::uint32_t pin_index(const std::vector<PinRow>& rows, std::string_view name) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].name == name) return static_cast<std::uint32_t>(i);
  }
  return static_cast<std::uint32_t>(rows.size());
}

// The pin views point into the caller's edges, so keys live only as long as clean_edges does.
struct EdgeKey {
  bool is_data;
  Index from, to;
  std::string_view from_pin, to_pin;
  bool operator==(const EdgeKey&) const = default;
};
struct EdgeKeyHash {
  std::size_t operator()(const EdgeKey& k) const {
    std::size_t h = std::hash<std::string_view>()(k.from_pin) * 31 + std::hash<std::string_view>()(k.to_pin);
    return h ^ ((static_cast<std::size_t>(k.from) << 32 | k.to) * 0x9E3779B97F4A7C15ULL) ^ k.is_data;
  }
};

// Step 1: the first box of each id, in natural order of id.
void order_nodes(ColumnLayering& L, const std::vector<NodeBox>& boxes) {
  // The first box of each id is kept and later duplicates are dropped.
  std::unordered_set<std::string_view> seen;
  seen.reserve(boxes.size());
  std::vector<const NodeBox*> kept;
  kept.reserve(boxes.size());
  for (const NodeBox& b : boxes) {
    if (seen.insert(b.id).second) kept.push_back(&b);
  }
  std::vector<NaturalKey> keys(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) keys[i] = natural_key(kept[i]->id);
  std::vector<Index> idx(kept.size());
  std::iota(idx.begin(), idx.end(), Index{0});
  std::sort(idx.begin(), idx.end(), [&](Index a, Index b) { return keys[a] < keys[b]; });
  L.order.reserve(kept.size());
  for (Index i : idx) L.order.push_back(kept[i]);
}

// Step 2: the kept edges and the per-node edge lists.
void clean_edges(ColumnLayering& L, const std::vector<LayoutEdge>& edges) {
  const std::size_t n = L.size();
  std::unordered_map<std::string_view, Index> position;
  position.reserve(n);
  for (std::size_t i = 0; i < n; ++i) position.emplace(L.order[i]->id, static_cast<Index>(i));
  // Duplicates are found by the text of kind, ends and pin names joined by
  // blanks. Without a blank in either pin name that text is the tuple
  // itself, kept as such; only names with blanks need the text.
  std::unordered_set<EdgeKey, EdgeKeyHash> keys;
  std::unordered_set<std::string> spaced_keys;
  keys.reserve(edges.size());
  for (std::size_t k = 0; k < edges.size(); ++k) {
    const LayoutEdge& e = edges[k];
    const auto from = position.find(e.from);
    const auto to = position.find(e.to);
    // Edges with an unknown end, or from a node to itself, are dropped.
    if (from == position.end() || to == position.end() || from->second == to->second) continue;
    if (e.from_pin.find(' ') == std::string::npos && e.to_pin.find(' ') == std::string::npos) {
      if (!keys.insert({e.is_data, from->second, to->second, e.from_pin, e.to_pin}).second) continue;
    } else {
      // The key text joins kind, ends and pins with blanks: exec from node 3 pin "a b" to node 5
      // pin "c" gives "exec 3 a b 5 c".
      std::string key = e.is_data ? "data " : "exec ";
      key += std::to_string(from->second);
      key += ' ';
      key += e.from_pin;
      key += ' ';
      key += std::to_string(to->second);
      key += ' ';
      key += e.to_pin;
      if (!spaced_keys.insert(std::move(key)).second) continue;
    }
    const NodeBox& src = *L.order[from->second];
    const NodeBox& dst = *L.order[to->second];
    KeptEdge kept;
    // The edge's position in the caller's list, used to break ties.
    kept.input_index = static_cast<Index>(k);
    kept.from = from->second;
    kept.to = to->second;
    kept.from_pin = pin_index(e.is_data ? src.outputs : src.exec_out, e.from_pin);
    kept.to_pin = pin_index(e.is_data ? dst.inputs : dst.exec_in, e.to_pin);
    kept.is_data = e.is_data;
    L.edges.push_back(kept);
  }
  std::vector<std::pair<Index, Index>> exec_out, exec_in, data_out, data_in;
  // Edges are pushed in kept order, so each node's list starts in input order.
  for (Index p = 0; p < L.edges.size(); ++p) {
    const KeptEdge& e = L.edges[p];
    (e.is_data ? data_out : exec_out).emplace_back(e.from, p);
    (e.is_data ? data_in : exec_in).emplace_back(e.to, p);
  }
  L.exec_out_edges.build(n, exec_out);
  L.exec_in_edges.build(n, exec_in);
  L.data_out_edges.build(n, data_out);
  L.data_in_edges.build(n, data_in);
}

// Step 4: marks the exec edges that return to a node on the search path.
void mark_back_edges(ColumnLayering& L) {
  // An iterative depth-first search over exec edges. visit numbers are preorder, and tree_edge is
  // the edge that first reached each node. Only an edge into a node still on the path is a back
  // edge; other repeat visits are left unmarked.
  const std::size_t n = L.size();
  enum : std::uint8_t { Unvisited, OnStack, Finished };
  std::vector<std::uint8_t> state(n, Unvisited);
  Index counter = 0;
  std::vector<std::pair<Index, std::size_t>> stack;
  const auto search = [&](Index root) {
    state[root] = OnStack;
    L.visit[root] = counter++;
    stack.emplace_back(root, 0);
    while (!stack.empty()) {
      auto& [v, next] = stack.back();
      const auto& out = L.exec_out_edges[v];
      if (next == out.size()) {
        state[v] = Finished;
        stack.pop_back();
        continue;
      }
      const Index e = out[next++];
      const Index t = L.edges[e].to;
      if (state[t] == Unvisited) {
        state[t] = OnStack;
        L.visit[t] = counter++;
        L.tree_edge[t] = e;
        stack.emplace_back(t, 0);
      } else if (state[t] == OnStack) {
        L.back[e] = true;
      }
    }
  };
  // Three passes: entry nodes with no incoming exec edge and no exec input pin, then any exec node
  // with no incoming exec edge, then any exec node still unvisited, such as one in a cycle. Every
  // exec node ends with a visit number.
  for (Index v = 0; v < n; ++v) {
    if (L.is_exec[v] && L.exec_in_edges[v].empty() && L.order[v]->exec_in.empty() && state[v] == Unvisited) search(v);
  }
  for (Index v = 0; v < n; ++v) {
    if (L.is_exec[v] && L.exec_in_edges[v].empty() && state[v] == Unvisited) search(v);
  }
  for (Index v = 0; v < n; ++v) {
    if (L.is_exec[v] && state[v] == Unvisited) search(v);
  }
}

// Step 5: the longest path of forward exec edges.
std::vector<std::int64_t> exec_columns(const ColumnLayering& L) {
  // Kahn's order over exec edges minus back edges, which leaves no cycle. A column is the longest
  // path from a source: with a→b, a→c and b→c, c gets column 2. Value nodes keep 0.
  const std::size_t n = L.size();
  std::vector<std::int64_t> col(n, 0);
  std::vector<std::uint32_t> indeg(n, 0);
  for (Index p = 0; p < L.edges.size(); ++p) {
    if (!L.edges[p].is_data && !L.back[p]) ++indeg[L.edges[p].to];
  }
  std::deque<Index> queue;
  for (Index v = 0; v < n; ++v) {
    if (L.is_exec[v] && indeg[v] == 0) queue.push_back(v);
  }
  while (!queue.empty()) {
    const Index u = queue.front();
    queue.pop_front();
    for (Index e : L.exec_out_edges[u]) {
      if (L.back[e]) continue;
      const Index t = L.edges[e].to;
      col[t] = std::max(col[t], col[u] + 1);
      if (--indeg[t] == 0) queue.push_back(t);
    }
  }
  return col;
}

// Step 6: every value node hangs off one reader of its value.
void anchor_value_nodes(ColumnLayering& L, const std::vector<std::int64_t>& exec_col) {
  // Data edges are searched in post order, so a value node is finished only after its readers.
  // Exec nodes count as finished from the start. Readers still open (on a data cycle) are skipped
  // as anchors.
  const std::size_t n = L.size();
  enum : std::uint8_t { Unseen, Seen, Finished };
  std::vector<std::uint8_t> state(n, Unseen);
  for (Index v = 0; v < n; ++v) {
    L.anchor[v] = v;
    if (L.is_exec[v]) state[v] = Finished;
  }
  const auto finish = [&](Index u) {
    Index best = kNoIndex;
    std::int64_t best_score = 0;
    for (Index e : L.data_out_edges[u]) {
      const Index t = L.edges[e].to;
      if (state[t] != Finished) continue;
      const Index a = L.anchor[t];
      // A lower score wins: it is the anchor's exec column minus the reader's depth. An exec
      // reader at column 4 scores 4, while a value reader at depth 2 under an anchor at column 5
      // scores 3 and wins. Ties go to the lower ordering key, then the deeper reader, then the
      // lower reader index, then the lower pin.
      const std::int64_t score = (L.is_exec[a] ? exec_col[a] : 0) - L.depth[t];
      bool better = best == kNoIndex;
      if (!better) {
        const Index bt = L.edges[best].to;
        const Index ba = L.anchor[bt];
        if (score != best_score) {
          better = score < best_score;
        } else if (L.ordering_key(a) != L.ordering_key(ba)) {
          better = L.ordering_key(a) < L.ordering_key(ba);
        } else if (L.depth[t] != L.depth[bt]) {
          better = L.depth[t] > L.depth[bt];
        } else if (t != bt) {
          better = t < bt;
        } else {
          better = L.edges[e].to_pin < L.edges[best].to_pin;
        }
      }
      if (better) {
        best = e;
        best_score = score;
      }
    }
    if (best != kNoIndex) {
      const Index t = L.edges[best].to;
      L.feeder_edge[u] = best;
      L.anchor[u] = L.anchor[t];
      L.depth[u] = L.depth[t] + 1;
      // max_depth records how many columns the anchor's feeders reach to its left.
      L.max_depth[L.anchor[u]] = std::max(L.max_depth[L.anchor[u]], L.depth[u]);
    }
    state[u] = Finished;
  };
  std::vector<std::pair<Index, std::size_t>> stack;
  for (Index s = 0; s < n; ++s) {
    if (state[s] != Unseen) continue;
    state[s] = Seen;
    stack.emplace_back(s, 0);
    while (!stack.empty()) {
      auto& [u, next] = stack.back();
      const auto& out = L.data_out_edges[u];
      while (next < out.size() && state[L.edges[out[next]].to] != Unseen) ++next;
      if (next < out.size()) {
        const Index t = L.edges[out[next++]].to;
        state[t] = Seen;
        stack.emplace_back(t, 0);
        continue;
      }
      const Index done = u;
      stack.pop_back();
      finish(done);
    }
  }
}

// weight is how many columns the target block must sit to the right of the source.
struct BlockEdge {
  Index target;
  std::int64_t weight;
  bool exec;
};

// Steps 7 and 8: columns of blocks (nodes that are their own anchor).
void block_columns(ColumnLayering& L) {
  // A block is a node that is its own anchor. Forward exec edges give weight 1. An exec node's
  // data edge into another block's value node t gives weight depth[t]+1 to t's anchor, so t lands
  // right of its source. Data into exec nodes, or within one block, adds nothing.
  const std::size_t n = L.size();
  std::vector<std::vector<BlockEdge>> out(n);
  std::vector<std::uint32_t> exec_in(n, 0), data_in(n, 0);
  for (Index a = 0; a < n; ++a) {
    if (!L.is_exec[a]) continue;
    for (Index e : L.exec_out_edges[a]) {
      if (L.back[e]) continue;
      const Index t = L.edges[e].to;
      out[a].push_back({t, 1, true});
      ++exec_in[t];
    }
    for (Index e : L.data_out_edges[a]) {
      const Index t = L.edges[e].to;
      if (L.is_exec[t] || L.anchor[t] == a) continue;
      out[a].push_back({L.anchor[t], L.depth[t] + 1, false});
      ++data_in[L.anchor[t]];
    }
  }
  std::size_t blocks = 0;
  std::deque<Index> queue;
  // Blocks whose exec in-degree is 0, smallest ordering key on top: the
  // candidates of a forced start.
  using Entry = std::pair<std::uint64_t, Index>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> free_blocks;
  std::vector<bool> done(n, false);
  for (Index r = 0; r < n; ++r) {
    if (L.anchor[r] != r) continue;
    ++blocks;
    // Starting at max_depth keeps the block's feeders, at column minus depth, from going below 0.
    L.column[r] = L.max_depth[r];
    if (exec_in[r] == 0) {
      free_blocks.emplace(L.ordering_key(r), r);
      if (data_in[r] == 0) queue.push_back(r);
    }
  }
  std::size_t finished = 0;
  // Blocks are taken in Kahn's order. When data constraints block every remaining block, the free
  // block with the smallest ordering key is forced, and its remaining data in-edges are ignored.
  // The loop ends when no free block is left.
  while (finished < blocks) {
    while (!queue.empty()) {
      const Index b = queue.front();
      queue.pop_front();
      done[b] = true;
      ++finished;
      for (const BlockEdge& be : out[b]) {
        const Index c = be.target;
        if (done[c]) continue;
        L.column[c] = std::max(L.column[c], L.column[b] + be.weight);
        if (be.exec) {
          if (--exec_in[c] == 0) {
            free_blocks.emplace(L.ordering_key(c), c);
            if (data_in[c] == 0) queue.push_back(c);
          }
        } else if (--data_in[c] == 0 && exec_in[c] == 0) {
          queue.push_back(c);
        }
      }
    }
    while (!free_blocks.empty() && done[free_blocks.top().second]) free_blocks.pop();
    if (free_blocks.empty()) break;
    const Index forced = free_blocks.top().second;
    free_blocks.pop();
    data_in[forced] = 0;
    queue.push_back(forced);
  }
}

}  // namespace

// A counting sort by node: node v's edges are items_[start_[v]] up to start_[v+1], in the order of
// pairs. Pairs (1,e0), (0,e1), (1,e2) give start_ [0,1,3] and items_ [e1,e0,e2].
void EdgeLists::build(std::size_t nodes, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) {
  start_.assign(nodes + 1, 0);
  for (const auto& [v, e] : pairs) ++start_[v + 1];
  for (std::size_t v = 0; v < nodes; ++v) start_[v + 1] += start_[v];
  items_.resize(pairs.size());
  std::vector<std::uint32_t> next(start_.begin(), start_.end() - 1);
  for (const auto& [v, e] : pairs) items_[next[v]++] = e;
}

ColumnLayering assign_columns(const std::vector<NodeBox>& boxes, const std::vector<LayoutEdge>& edges) {
  ColumnLayering L;
  order_nodes(L, boxes);
  const std::size_t n = L.size();
  clean_edges(L, edges);

  // A node counts as exec if it has exec pins or takes part in any exec edge.
  L.is_exec.assign(n, false);
  for (Index v = 0; v < n; ++v)
    L.is_exec[v] = !L.order[v]->exec_in.empty() || !L.order[v]->exec_out.empty();
  for (const KeptEdge& e : L.edges) {
    if (!e.is_data) L.is_exec[e.from] = L.is_exec[e.to] = true;
  }
  // Sorting by pin, then input order, fixes the order in which the search visits nodes and the
  // order of tree children.
  for (Index v = 0; v < n; ++v) {
    const std::span<Index> list = L.exec_out_edges[v];
    std::sort(list.begin(), list.end(), [&](Index a, Index b) {
      const KeptEdge &x = L.edges[a], &y = L.edges[b];
      return x.from_pin != y.from_pin ? x.from_pin < y.from_pin : x.input_index < y.input_index;
    });
  }

  L.back.assign(L.edges.size(), false);
  L.visit.assign(n, kNoIndex);
  L.tree_edge.assign(n, kNoIndex);
  mark_back_edges(L);
  const std::vector<std::int64_t> exec_col = exec_columns(L);

  L.anchor.assign(n, 0);
  L.depth.assign(n, 0);
  L.max_depth.assign(n, 0);
  L.feeder_edge.assign(n, kNoIndex);
  L.column.assign(n, 0);
  anchor_value_nodes(L, exec_col);
  block_columns(L);
  // A non-block node sits depth columns left of its anchor.
  for (Index v = 0; v < n; ++v) {
    if (L.anchor[v] != v) L.column[v] = L.column[L.anchor[v]] - L.depth[v];
  }
  return L;
}

}  // namespace jorvanteli::automation
