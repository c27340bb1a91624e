#include "jorvanteli/automation/layout_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "jorvanteli/json/value.hpp"

namespace jorvanteli::automation {
namespace {

// The model points into its graph: both are kept for the test's duration.
LayoutModel model_of(std::string_view text) {
  static std::vector<std::unique_ptr<json::Value>> graphs;
  graphs.push_back(std::make_unique<json::Value>(json::parse(text)));
  return build_layout_model(*graphs.back());
}

TEST(LayoutModel, OddShapesGiveEmptyParts) {
  EXPECT_TRUE(model_of("[1, 2]").nodes.empty());
  const LayoutModel m = model_of(R"({
    "exec_edges": [{"from": "a", "to": "b:in"}, {"from": "a:x:y", "to": 3}, 7],
    "data_edges": "no",
    "assets": {"bitmaps": [{"id": ""}, {"id": 4}, {"id": "b1"}]}
  })");
  EXPECT_TRUE(m.nodes.empty());
  ASSERT_EQ(m.edges.size(), 1u);
  EXPECT_EQ(m.edges[0].from, "a");
  EXPECT_EQ(m.edges[0].from_pin, "");
  EXPECT_EQ(m.edges[0].to, "b");
  EXPECT_EQ(m.edges[0].to_pin, "in");
  EXPECT_FALSE(m.edges[0].is_data);
  EXPECT_EQ(m.bitmap_ids, (std::unordered_set<std::string>{"", "b1"}));

  const LayoutModel two = model_of(R"({"exec_edges": [{"from": "a:x:y", "to": "b"}],
                                       "data_edges": [{"from": "c:v", "to": "d:w"}]})");
  ASSERT_EQ(two.edges.size(), 2u);
  EXPECT_EQ(two.edges[0].from_pin, "x:y");
  EXPECT_TRUE(two.edges[1].is_data);
}

TEST(LayoutModel, NodesAndFallbackPositions) {
  const LayoutModel m = model_of(R"({"nodes": [
    5,
    {"id": "b", "type": "delay", "params": [1]},
    {"id": "c", "pos": {"x": 10}},
    {"id": "d", "type": 7, "pos": null},
    {"id": "e", "pos": {"x": 1.5, "y": -2}},
    {"type": "delay"}
  ]})");
  ASSERT_EQ(m.nodes.size(), 4u);
  const LayoutNode& b = m.nodes[0];
  EXPECT_EQ(b.type, "delay");
  EXPECT_TRUE(b.params->is_object() && b.params->size() == 0);
  EXPECT_FALSE(b.pos);
  EXPECT_EQ(b.position.x, 396);
  EXPECT_EQ(b.position.y, 96);
  const LayoutNode& c = m.nodes[1];
  ASSERT_TRUE(c.pos);
  EXPECT_EQ(c.pos->x, 10);
  EXPECT_TRUE(std::isnan(c.pos->y));
  EXPECT_EQ(m.nodes[2].type, "");
  EXPECT_FALSE(m.nodes[2].pos);
  EXPECT_EQ(m.nodes[3].position.x, 1.5);
  EXPECT_EQ(m.nodes[3].position.y, -2);
  EXPECT_EQ(fallback_position(4).x, 96);
  EXPECT_EQ(fallback_position(4).y, 316);
}

TEST(LayoutModel, OptionValueTypes) {
  const LayoutModel m = model_of(R"({
    "options": [{"key": "n", "type": "int", "label": "N", "default": 1},
                {"key": "p", "type": "position", "label": "P", "default": {"x": 0.5, "y": 0.5}},
                {"key": "s", "type": "select", "label": "S", "default": "a", "choices": [{"value": "a"}]}],
    "nodes": [
      {"id": "a", "type": "value", "params": {"value": {"$option": "n"}}},
      {"id": "b", "type": "value", "params": {"value": {"$option": "p"}}},
      {"id": "c", "type": "value", "params": {"value": {"$option": "zz"}}},
      {"id": "d", "type": "value", "params": {"value": {"$option": "n", "x": 1}}},
      {"id": "e", "type": "value", "params": {"value": {"$option": "s"}}},
      {"id": "f", "type": "log", "params": {"value": {"$option": "n"}}}
    ]})");
  ASSERT_EQ(m.nodes.size(), 6u);
  EXPECT_EQ(m.nodes[0].option_value_type, ValueType::Int);
  for (int i : {1, 2, 3, 5}) EXPECT_FALSE(m.nodes[static_cast<std::size_t>(i)].option_value_type) << i;
  EXPECT_EQ(m.nodes[4].option_value_type, ValueType::String);
}

TEST(LayoutModel, BindingsInInputOrder) {
  // compare's inputs are a then b; "zz" is no input; "y" is no binding.
  const LayoutModel m = model_of(R"({"nodes": [{"id": "c", "type": "compare",
    "bindings": {"a": {"setting": "k"}, "b": {"var": "v"}, "y": 3, "zz": {"var": "w"}}}]})");
  ASSERT_EQ(m.nodes.size(), 1u);
  const auto& b = m.nodes[0].bindings;
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].second, "a");
  EXPECT_EQ(b[0].first, PinBinding::setting("k"));
  EXPECT_EQ(b[1].second, "b");
  EXPECT_EQ(b[2].second, "zz");
}

TEST(LayoutModel, ReadPosXy) {
  EXPECT_FALSE(read_pos_xy(json::parse("[1, 2]")));
  const auto p = read_pos_xy(json::parse(R"({"y": 2, "x": "1"})"));
  ASSERT_TRUE(p);
  EXPECT_TRUE(std::isnan(p->x));
  EXPECT_EQ(p->y, 2);
}

}  // namespace
}  // namespace jorvanteli::automation
