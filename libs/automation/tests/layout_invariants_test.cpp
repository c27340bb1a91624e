// Properties of the whole layout on realistic and generated graphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "jorvanteli/automation/layout.hpp"
#include "jorvanteli/automation/layout_columns.hpp"
#include "jorvanteli/json/value.hpp"

namespace jorvanteli::automation {
namespace {

// Describes one node kind for generated graphs: its type, its exec output pins (none means a value
// node), its data input pins and at most one data output pin.
struct Spec {
  const char* type;
  std::vector<const char*> exec_out;  // empty: a value node
  std::vector<const char*> data_in;
  const char* data_out;  // nullptr: none
};

// The table is built once, on first call, and is indexed by the kind drawn for each node; adding,
// removing or reordering a kind changes the graph that every seed produces.
const std::vector<Spec>& kinds() {
  static const std::vector<Spec> k = {
      {"on_start", {"start"}, {}, nullptr},      {"repeat", {"run"}, {}, "iteration"},
      {"delay", {"out"}, {"duration_ms"}, nullptr}, {"branch", {"true", "false"}, {"condition"}, nullptr},
      {"sequence", {"0", "1"}, {}, nullptr},      {"send_tap", {"out"}, {"pos"}, "pos"},
      {"log", {"out"}, {"text"}, nullptr},        {"value", {}, {}, "value"},
      {"screen_point", {}, {}, "pos"},            {"math", {}, {"a", "b"}, "result"},
      {"compare", {}, {"a", "b"}, "result"},
  };
  return k;
}

// A random graph: exec nodes joined mostly forwards (some loops), value nodes
// feeding inputs of later nodes, a few nodes on their own.
json::Value generated_graph(unsigned seed, int n) {
  // The fixed seed makes each generated graph the same on every run, so a failing seed can be
  // replayed; pick maps a draw into 0..size-1 and needs size above zero.
  std::mt19937 rng(seed);
  const auto pick = [&](std::size_t size) { return static_cast<std::size_t>(rng() % size); };
  json::Array nodes, exec_edges, data_edges;
  std::vector<std::size_t> kind_of;
  for (int i = 0; i < n; ++i) {
    const std::size_t k = pick(kinds().size());
    kind_of.push_back(k);
    nodes.push_back(json::Value::object({{"id", "n_" + std::to_string(i)}, {"type", kinds()[k].type}}));
  }
  const auto ref = [](int i, const char* pin) { return "n_" + std::to_string(i) + ":" + pin; };
  for (int i = 0; i < n; ++i) {
    const Spec& s = kinds()[kind_of[static_cast<std::size_t>(i)]];
    for (const char* out : s.exec_out) {
      // Each exec output is left unwired about one time in five, and always on the last node,
      // which has no later node to point at.
      if (rng() % 5 == 0 || i + 1 >= n) continue;
      // Forward targets lie within the next six nodes: for i = 3 and n = 20, to falls in 4..9;
      // near the end the range shrinks to the nodes that remain.
      int to = i + 1 + static_cast<int>(pick(static_cast<std::size_t>(std::min(6, n - i - 1))));
      // About one time in twelve the target is redrawn from 0..i, which can point back to an
      // earlier node or to i itself and so closes a loop.
      if (rng() % 12 == 0) to = static_cast<int>(pick(static_cast<std::size_t>(i + 1)));  // a loop
      exec_edges.push_back(json::Value::object({{"from", ref(i, out)}, {"to", ref(to, "in")}}));
    }
    // A data output is wired about three times in four, to one of the next eight nodes; if that
    // node's kind has no data inputs, no edge is added.
    if (s.data_out && i + 1 < n && rng() % 4 != 0) {
      const int to = i + 1 + static_cast<int>(pick(static_cast<std::size_t>(std::min(8, n - i - 1))));
      const Spec& t = kinds()[kind_of[static_cast<std::size_t>(to)]];
      if (!t.data_in.empty())
        data_edges.push_back(json::Value::object({{"from", ref(i, s.data_out)}, {"to", ref(to, t.data_in[pick(t.data_in.size())])}}));
    }
  }
  return json::Value::object({{"version", 1}, {"nodes", std::move(nodes)}, {"exec_edges", std::move(exec_edges)},
                              {"data_edges", std::move(data_edges)}});
}

// Dropping every stored pos makes layout_graph place the whole graph rather than only new nodes;
// the graph is taken by value, so the caller's copy keeps its positions.
json::Value without_positions(json::Value graph) {
  if (json::Value* nodes = graph.find("nodes"); nodes && nodes->is_array()) {
    for (json::Value& node : *nodes->as_array()) {
      if (auto* o = node.as_object()) o->erase("pos");
    }
  }
  return graph;
}

void check_invariants(const json::Value& graph, const std::string& name) {
  SCOPED_TRACE(name);
  const auto placed = layout_graph(graph);
  ASSERT_TRUE(placed);
  // A second call on the same input must give an equal result, order included.
  EXPECT_EQ(layout_graph(graph), placed);  // deterministic

  // The same graph with its nodes in reverse order lays out the same.
  json::Value reversed = graph;
  // Only the node list is reversed; edges keep their order. The results are sorted by id before
  // comparing, so only each node's position has to match.
  auto& list = *reversed.find("nodes")->as_array();
  std::reverse(list.begin(), list.end());
  auto again = layout_graph(reversed);
  ASSERT_TRUE(again);
  const auto by_id = [](std::vector<NodePlacement> v) {
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return v;
  };
  EXPECT_EQ(by_id(*again), by_id(*placed));

  const LayoutModel model = build_layout_model(graph);
  std::vector<const LayoutNode*> nodes;
  for (const auto& n : model.nodes) nodes.push_back(&n);
  // The boxes are measured again from the model so the checks below use the widths and heights of
  // what was placed.
  const std::vector<NodeBox> boxes = measure_nodes(nodes, model.edges, model.bitmap_ids);
  ASSERT_EQ(placed->size(), boxes.size());
  std::map<std::string, std::pair<double, double>> at;
  for (const NodePlacement& p : *placed) {
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << p.id;
    // Every coordinate must be a whole number.
    EXPECT_EQ(p.x, std::round(p.x)) << p.id;
    EXPECT_EQ(p.y, std::round(p.y)) << p.id;
    at[p.id] = {p.x, p.y};
  }
  // Every pair of boxes is compared; seed 30 gives 230 nodes, about 26,000 pairs.
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const auto [ax, ay] = at.at(boxes[i].id);
    for (std::size_t j = i + 1; j < boxes.size(); ++j) {
      const auto [bx, by] = at.at(boxes[j].id);
      // Boxes may touch after rounding, never overlap by a whole unit.
      const bool apart = ax + boxes[i].width <= bx + 0.5 || bx + boxes[j].width <= ax + 0.5 ||
                         ay + boxes[i].height <= by + 0.5 || by + boxes[j].height <= ay + 0.5;
      EXPECT_TRUE(apart) << boxes[i].id << " and " << boxes[j].id;
    }
  }
  // The layering is rebuilt to get the kept edges and their back-edge flags: each forward exec
  // edge must end strictly right of where it starts, while data edges and back edges are exempt.
  const ColumnLayering L = assign_columns(boxes, model.edges);
  for (std::size_t p = 0; p < L.edges.size(); ++p) {
    const KeptEdge& e = L.edges[p];
    if (e.is_data || L.back[p]) continue;
    EXPECT_GT(at.at(L.order[e.to]->id).first, at.at(L.order[e.from]->id).first)
        << L.order[e.from]->id << " -> " << L.order[e.to]->id;
  }
  // Roots (nodes without a way in) start on grid lines.
  for (std::size_t v = 0; v < L.size(); ++v) {
    // A node counts as entered when it has an exec input edge or a feeder edge; std::fmod of a
    // negative multiple of 18 is -0, which still equals 0.
    const bool entered = !L.exec_in_edges[v].empty() || L.feeder_edge[v] != kNoIndex;
    if (!entered) {
      EXPECT_EQ(std::fmod(at.at(L.order[v]->id).second, 18.0), 0) << L.order[v]->id;
    }
  }
  // Every other node either starts a row (on a grid line) or sits at its
  // offset from a neighbour: the wire between their pins is level (within
  // the rounding of a box without pin rows, whose pins sit at half height).
  const auto pin_y = [](const std::vector<PinRow>& rows, std::uint32_t pin, double height) {
    // A pin index past the row list falls back to half the height: 50 for a box 100 tall.
    return pin < rows.size() ? rows[pin].y : height / 2;
  };
  for (std::size_t v = 0; v < L.size(); ++v) {
    const double y = at.at(L.order[v]->id).second;
    // Otherwise some kept edge at v must be level: an exit at y 0 + 68.75 and an entry at 16 +
    // 52.75 differ by 0 and pass.
    if (std::fmod(y, 18.0) == 0) continue;
    bool level = false;
    for (const KeptEdge& e : L.edges) {
      if (e.from != v && e.to != v) continue;
      const NodeBox &u = *L.order[e.from], &t = *L.order[e.to];
      const double out = at.at(u.id).second + pin_y(e.is_data ? u.outputs : u.exec_out, e.from_pin, u.height);
      const double in = at.at(t.id).second + pin_y(e.is_data ? t.inputs : t.exec_in, e.to_pin, t.height);
      level = level || std::fabs(out - in) < 1;
    }
    EXPECT_TRUE(level) << L.order[v]->id << " at y " << y;
  }
}

TEST(LayoutInvariants, GeneratedGraphs) {
  // Thirty seeds give graph sizes from 27 to 230 nodes, in steps of 7.
  for (unsigned seed = 1; seed <= 30; ++seed)
    check_invariants(generated_graph(seed, 20 + static_cast<int>(seed) * 7), "seed " + std::to_string(seed));
}

TEST(LayoutInvariants, ExampleGraphs) {
  for (const char* name : {"agent_example.json", "branch_merge.json", "loop.json", "value_chains.json",
                           "variables.json"}) {
    std::ifstream in(std::string(JV_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Stored positions are removed so each example is laid out from scratch.
    check_invariants(without_positions(json::parse(text.str())), name);
  }
}

}  // namespace
}  // namespace jorvanteli::automation
