#include "jorvanteli/automation/layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "jorvanteli/json/value.hpp"

namespace jorvanteli::automation {

void PrintTo(const NodePlacement& p, std::ostream* os) { *os << p.id << " (" << p.x << ", " << p.y << ")"; }

namespace {

using Where = std::map<std::string, std::pair<double, double>>;

Where as_map(const std::vector<NodePlacement>& placements) {
  Where out;
  for (const NodePlacement& p : placements) out[p.id] = {p.x, p.y};
  return out;
}

std::optional<Where> on_save(std::string_view graph) {
  const auto placed = layout_graph(json::parse(graph));
  if (!placed) return std::nullopt;
  return as_map(*placed);
}

TEST(LayoutGraph, WhatASavePlaces) {
  EXPECT_FALSE(on_save("{}"));
  EXPECT_FALSE(on_save(R"({"nodes": []})"));
  const std::string three = R"({"nodes": [{"id": "a", "type": "delay"}, {"id": "b", "type": "delay"},
                                          {"id": "c", "type": "delay"}], "exec_edges": [{"from": "a:out", "to": "b:in"}]})";
  const auto all = on_save(three);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 3u);
  // Every node at one and the same place counts as no position.
  const auto same = on_save(R"({"nodes": [{"id": "a", "type": "delay", "pos": {"x": 0, "y": 0}},
      {"id": "b", "type": "delay", "pos": {"x": 0, "y": 0}}, {"id": "c", "type": "delay", "pos": {"x": 0, "y": 0}}],
      "exec_edges": [{"from": "a:out", "to": "b:in"}]})");
  EXPECT_EQ(same, all);
  EXPECT_FALSE(on_save(R"({"nodes": [{"id": "a", "pos": {"x": 1, "y": 0}}, {"id": "b", "pos": {"x": 2, "y": 0}},
                                     {"id": "c", "pos": {"x": 3, "y": 0}}]})"));
  EXPECT_FALSE(on_save(R"({"nodes": [{"id": "a", "pos": {"x": 7, "y": 7}}]})"));
  // Stored coordinates that are not numbers equal nothing, so they are kept.
  EXPECT_FALSE(on_save(R"({"nodes": [{"id": "a", "pos": {"x": "?", "y": 0}}, {"id": "b", "pos": {"x": "?", "y": 0}}]})"));
}

TEST(LayoutGraph, NewNodesKeepTheirDistanceFromTheirAnchor) {
  // n comes after a and before b; a anchors it (an exec edge from the anchor
  // comes first). Whole layout: a (0, 0), n (288, 0); n would land on
  // (388, 100), within 18 of b, so it goes down to the first grid step that
  // clears b's bottom (253) by 18: 100 + 180.
  const auto placed = on_save(R"({"nodes": [
      {"id": "a", "type": "on_start", "pos": {"x": 100, "y": 100}},
      {"id": "n", "type": "delay"},
      {"id": "b", "type": "delay", "pos": {"x": 400, "y": 150}}],
    "exec_edges": [{"from": "a:start", "to": "n:in"}, {"from": "n:out", "to": "b:in"}]})");
  ASSERT_TRUE(placed);
  EXPECT_EQ(*placed, (Where{{"n", {388, 280}}}));
}

TEST(LayoutGraph, TheAnchorByPriorityThenNaturalOrder) {
  // Stored nodes stand 5000 apart, so a new group lands beside its anchor
  // without a push: at the anchor's stored place plus their distance in the
  // whole layout. Edges are listed so that the first candidate met is never
  // the one that should win.
  struct Case {
    const char* name;
    std::string nodes;  // the stored ones get "pos" from `stored`
    std::string edges;
    std::vector<std::string> stored;
    std::string anchor;
  };
  const std::vector<Case> cases = {
      {"exec in before exec out",
       R"({"id": "n", "type": "delay"}, {"id": "a", "type": "on_start"}, {"id": "b", "type": "delay"})",
       R"("exec_edges": [{"from": "n:out", "to": "b:in"}, {"from": "a:start", "to": "n:in"}])", {"b", "a"}, "a"},
      {"exec before data",
       R"({"id": "n", "type": "send_tap"}, {"id": "b", "type": "delay"}, {"id": "c", "type": "send_tap"})",
       R"("data_edges": [{"from": "n:pos", "to": "c:pos"}], "exec_edges": [{"from": "n:out", "to": "b:in"}])",
       {"c", "b"}, "b"},
      {"data out before data in",
       R"({"id": "n", "type": "send_tap"}, {"id": "c", "type": "send_tap"}, {"id": "d", "type": "screen_point"})",
       R"("data_edges": [{"from": "d:pos", "to": "n:pos"}, {"from": "n:pos", "to": "c:pos"}])", {"d", "c"}, "c"},
      {"the new node first in natural order",
       R"({"id": "n10", "type": "delay"}, {"id": "n2", "type": "delay"}, {"id": "a", "type": "on_start"},
          {"id": "e", "type": "on_start"})",
       R"("exec_edges": [{"from": "a:start", "to": "n10:in"}, {"from": "e:start", "to": "n2:in"},
                         {"from": "n2:out", "to": "n10:in"}])",
       {"a", "e"}, "e"},
      {"the anchor first in natural order",
       R"({"id": "n", "type": "delay"}, {"id": "x10", "type": "delay"}, {"id": "x2", "type": "delay"})",
       R"("exec_edges": [{"from": "n:out", "to": "x10:in"}, {"from": "n:out", "to": "x2:in"}])", {"x10", "x2"},
       "x2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto whole = on_save("{\"nodes\": [" + c.nodes + "], " + c.edges + "}");
    ASSERT_TRUE(whole);
    json::Value graph = json::parse("{\"nodes\": [" + c.nodes + "], " + c.edges + "}");
    std::map<std::string, std::pair<double, double>> stored;
    for (std::size_t i = 0; i < c.stored.size(); ++i) stored[c.stored[i]] = {5000.0 * static_cast<double>(i + 1), 900};
    for (json::Value& node : *graph.find("nodes")->as_array()) {
      const auto s = stored.find(*node.find("id")->as_string());
      if (s != stored.end())
        node.insert("pos", json::Value::object({{"x", s->second.first}, {"y", s->second.second}}));
    }
    const auto placed = layout_graph(graph);
    ASSERT_TRUE(placed);
    const auto [ax, ay] = stored.at(c.anchor);
    for (const NodePlacement& p : *placed) {
      EXPECT_EQ(p.x - ax, whole->at(p.id).first - whole->at(c.anchor).first) << p.id;
      EXPECT_EQ(p.y - ay, whole->at(p.id).second - whole->at(c.anchor).second) << p.id;
    }
  }
}

TEST(LayoutGraph, UnwiredNewNodesGoBelowEverything) {
  const auto placed = layout_graph(json::parse(R"({"nodes": [
      {"id": "a", "type": "delay", "pos": {"x": 100, "y": 100}},
      {"id": "x10", "type": "delay"},
      {"id": "b", "type": "delay", "pos": {"x": 50, "y": 400}},
      {"id": "x2", "type": "delay"}]})"));
  ASSERT_TRUE(placed);
  // Left edge 50; the lowest stored bottom is 503 (delay boxes are 103 tall).
  EXPECT_EQ(*placed, (std::vector<NodePlacement>{{"x2", 50, 612}, {"x10", 50, 828}}));
}

TEST(LayoutGraph, ConnectedNewNodesMoveTogether) {
  const std::string nodes = R"({"id": "s", "type": "delay"POS},
      {"id": "q", "type": "delay"}, {"id": "p", "type": "value", "params": {"value": {"type": "int", "value": 1}}})";
  const std::string edges = R"("data_edges": [{"from": "p:value", "to": "q:duration_ms"},
                                              {"from": "p:value", "to": "s:duration_ms"}])";
  const auto graph = [&](std::string_view pos) {
    std::string n = nodes;
    n.replace(n.find("POS"), 3, pos);
    return "{\"nodes\": [" + n + "], " + edges + "}";
  };
  const auto fresh = on_save(graph(""));
  const auto placed = on_save(graph(R"(, "pos": {"x": 1000, "y": 500})"));
  ASSERT_TRUE(fresh && placed);
  ASSERT_EQ(placed->size(), 2u);
  const auto& [px, py] = placed->at("p");
  const auto& [qx, qy] = placed->at("q");
  EXPECT_EQ(px - 1000, fresh->at("p").first - fresh->at("s").first);
  EXPECT_EQ(py - 500, fresh->at("p").second - fresh->at("s").second);
  EXPECT_EQ(qx - px, fresh->at("q").first - fresh->at("p").first);
  EXPECT_EQ(qy - py, fresh->at("q").second - fresh->at("p").second);
}

TEST(LayoutGraph, AnAnchorWithoutNumbersIsNoAnchor) {
  const auto placed = layout_graph(json::parse(R"({"nodes": [
      {"id": "a", "type": "on_start", "pos": {"x": "left", "y": 100}},
      {"id": "c", "type": "delay", "pos": {"x": 30, "y": 40}},
      {"id": "n", "type": "delay"}],
    "exec_edges": [{"from": "a:start", "to": "n:in"}]})"));
  ASSERT_TRUE(placed);
  // Not beside a (its x is no number): below the stored boxes (a's bottom,
  // 170, still counts), at c's left.
  EXPECT_EQ(*placed, (std::vector<NodePlacement>{{"n", 30, 288}}));
}

TEST(LayoutGraph, PlaceNewNodesEdgeCases) {
  EXPECT_TRUE(place_new_nodes({}, {}, {}, kEditorLayout).empty());
  NodeBox box{"a", {}, {}, {}, {}, 184, 40};
  EXPECT_TRUE(place_new_nodes({box}, {}, {{"a", 0, 0}}, kEditorLayout).empty());
  // A stored box far out at the edge of the doubles still gives finite numbers.
  NodeBox big = box;
  big.id = "z";
  const auto placed = place_new_nodes({box, big}, {{"z", "", "a", "", true}}, {{"z", 0, 1.7976931348623157e308}},
                                      kEditorLayout);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_TRUE(std::isfinite(placed[0].x) && std::isfinite(placed[0].y));
}

TEST(LayoutSelection, KeepsTheOldTopLeftOnTheGrid) {
  const json::Value graph = json::parse(R"({"nodes": [
      {"id": "a", "type": "delay", "pos": {"x": 10, "y": 40}},
      {"id": "b", "type": "delay", "pos": {"x": 30, "y": 26}},
      {"id": "c", "type": "delay", "pos": {"x": 900, "y": 900}}]})");
  EXPECT_TRUE(layout_selection(graph, std::unordered_set<std::string>{"zz"}, kEditorLayout).empty());
  EXPECT_TRUE(layout_selection(graph, std::unordered_set<std::string>{}, kEditorLayout).empty());
  EXPECT_EQ(layout_selection(graph, std::unordered_set<std::string>{"a", "b"}, kEditorLayout),
            (std::vector<NodePlacement>{{"a", 18, 18}, {"b", 252, 18}}));
  EXPECT_EQ(layout_selection(json::parse("[]"), std::nullopt, kEditorLayout).size(), 0u);
  EXPECT_EQ(layout_selection(graph, std::nullopt, kEditorLayout).size(), 3u);
}

TEST(LayoutSelection, OldCornersWithoutNumbers) {
  // No chosen node has a numeric x: x stays where the layout puts it; y
  // still follows the old corner. A node without pos counts at its fallback.
  const json::Value graph = json::parse(R"({"nodes": [
      {"id": "a", "type": "delay", "pos": {"x": null, "y": 100}},
      {"id": "b", "type": "delay", "pos": {"y": 200}}]})");
  EXPECT_EQ(layout_selection(graph, std::nullopt, kEditorLayout),
            (std::vector<NodePlacement>{{"a", 0, 108}, {"b", 234, 108}}));
  const json::Value fallback = json::parse(R"({"nodes": [{"id": "a", "type": "delay"}]})");
  EXPECT_EQ(layout_selection(fallback, std::nullopt, kEditorLayout), (std::vector<NodePlacement>{{"a", 90, 90}}));
}

}  // namespace
}  // namespace jorvanteli::automation
