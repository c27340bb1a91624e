#include "jorvanteli/automation/layered_placement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "layout_fixture.hpp"

namespace jorvanteli::automation {
namespace {

using namespace testing;
using Where = std::map<std::string, std::pair<double, double>>;

Where place(const std::vector<NodeBox>& boxes, const std::vector<LayoutEdge>& edges,
            const LayoutSettings& settings = kEditorLayout) {
  Where out;
  for (const NodePlacement& p : place_layers(boxes, edges, settings)) out[p.id] = {p.x, p.y};
  return out;
}

TEST(LayeredPlacement, SmallCases) {
  EXPECT_TRUE(place_layers({}, {}, kEditorLayout).empty());
  EXPECT_EQ(place({step("only")}, {}), (Where{{"only", {0, 0}}}));
  // Columns 184 wide: the second starts at snap_up(184 + 90) = 288.
  EXPECT_EQ(place({trigger("T"), step("n")}, {exec_edge("T", "out", "n")}), (Where{{"T", {0, 0}}, {"n", {288, 0}}}));
  // An exit row 16 lower than the entry row: the wire stays level.
  NodeBox low = exec_box("T", {}, {"out"});
  low.exec_out[0].y += 16;
  EXPECT_EQ(place({low, step("n")}, {exec_edge("T", "out", "n")}), (Where{{"T", {0, 0}}, {"n", {288, 16}}}));
}

TEST(LayeredPlacement, BranchesHangBelowTheMainLine) {
  const std::vector<NodeBox> boxes = {trigger("T"), exec_box("i", {"in"}, {"a", "b"}), exec_box("A", {"in"}, {}),
                                      exec_box("B", {"in"}, {})};
  const Where w = place(boxes, {exec_edge("T", "out", "i"), exec_edge("i", "a", "A"), exec_edge("i", "b", "B")});
  // The first exit continues the line; the second goes under it.
  EXPECT_EQ(w, (Where{{"T", {0, 0}}, {"i", {288, 0}}, {"A", {576, 0}}, {"B", {576, 144}}}));
}

TEST(LayeredPlacement, ALoopingBranchGoesAboveTheMainLine) {
  const std::vector<NodeBox> boxes = {trigger("T"), exec_box("i", {"in"}, {"a", "b"}), step("A"),
                                      exec_box("B", {"in"}, {})};
  const Where w = place(boxes, {exec_edge("T", "out", "i"), exec_edge("i", "a", "A"), exec_edge("A", "out", "i"),
                                exec_edge("i", "b", "B")});
  // B, on the line through i:b (24 below i), must clear A: the row is snap_up(144 - 24).
  EXPECT_EQ(w, (Where{{"T", {0, 126}}, {"i", {288, 126}}, {"A", {576, 0}}, {"B", {576, 150}}}));
}

TEST(LayeredPlacement, MergePointsHangOffTheLeftmostAncestor) {
  // s:0 runs through x to m; s:1 goes straight to m, which hangs off s.
  const std::vector<NodeBox> boxes = {trigger("T"), exec_box("s", {"in"}, {"0", "1"}), step("x"), step("m")};
  const Where w = place(boxes, {exec_edge("T", "out", "s"), exec_edge("s", "0", "x"), exec_edge("x", "out", "m"),
                                exec_edge("s", "1", "m")});
  // x (its own branch, placed first) takes column 2; the line T, s, m passes
  // under it, with the wire s:1 to m level.
  EXPECT_EQ(w, (Where{{"T", {0, 72}}, {"s", {288, 72}}, {"x", {576, 0}}, {"m", {864, 96}}}));
}

TEST(LayeredPlacement, ValueNodesUnderTheirReaders) {
  // The editor's example: a repeat trigger, a tap and a delay, a screen
  // point feeding the tap and a value feeding the delay.
  const std::vector<NodeBox> boxes = {
      node_box("r", "repeat", json::parse("{}"), {}, {}, false),
      node_box("t", "send_tap", json::parse("{}"), {}, {}, false),
      node_box("d", "delay", json::parse("{}"), {}, {}, false),
      node_box("p", "screen_point", json::parse("{}"), {}, {}, false),
      node_box("v", "value", json::parse(R"({"value": {"type": "int", "value": 5}})"), {}, {}, false)};
  const std::vector<LayoutEdge> edges = {exec_edge("r", "run", "t"), exec_edge("t", "out", "d"),
                                         data_edge("p", "pos", "t", "pos"), data_edge("v", "value", "d", "duration_ms")};
  ASSERT_EQ(boxes[1].exec_out[0].name, "out");
  const Where w = place(boxes, edges);
  const double lowest = std::max({w.at("r").second + boxes[0].height, w.at("t").second + boxes[1].height,
                                  w.at("d").second + boxes[2].height});
  const double under = std::ceil((lowest + 36 - 0.000001) / 18) * 18;
  EXPECT_EQ(w.at("p").second, under);
  EXPECT_EQ(w.at("v").second, under);
  EXPECT_EQ(w.at("p").first, w.at("r").first);  // column 0
  EXPECT_EQ(w.at("v").first, w.at("t").first);  // column 1
}

TEST(LayeredPlacement, ValueChainsLineUpWhereTheColumnIsFree) {
  // f2 feeds f1, which feeds n. f1 starts on the first grid line under the
  // line (144); f2's output row levels with f1's input row (70 + 144 - 60).
  NodeBox f1 = value_box("f1", {"i"});
  f1.inputs[0].y = 70;
  const Where w = place({trigger("T"), step("n", {"d"}), f1, value_box("f2")},
                        {exec_edge("T", "out", "n"), data_edge("f1", "out", "n", "d"), data_edge("f2", "out", "f1", "i")});
  EXPECT_EQ(w.at("f1"), (std::pair<double, double>{288, 144}));
  EXPECT_EQ(w.at("f2"), (std::pair<double, double>{0, 154}));
  EXPECT_EQ(w.at("n"), (std::pair<double, double>{576, 0}));
}

TEST(LayeredPlacement, EachRootGetsItsBand) {
  const Where w = place({trigger("T1"), step("a"), trigger("T2"), step("b")},
                        {exec_edge("T1", "out", "a"), exec_edge("T2", "out", "b")});
  EXPECT_EQ(w.at("T1").second, 0);
  EXPECT_EQ(w.at("T2").second, 216);  // snap_up(100 + 108)
  EXPECT_EQ(w.at("b").second, 216);
}

TEST(LayeredPlacement, LooseNodesFillAGrid) {
  std::vector<NodeBox> boxes;
  for (const char* id : {"a", "b", "c", "d", "e"}) boxes.push_back(value_box(id, {}, {}, 184, 37.75));
  EXPECT_EQ(place(boxes, {}),
            (Where{{"a", {0, 0}}, {"b", {234, 0}}, {"c", {468, 0}}, {"d", {702, 0}}, {"e", {0, 90}}}));
  // Under the placed bands, at the next band's top.
  boxes.push_back(trigger("T"));
  boxes.push_back(step("s"));
  const Where w = place(boxes, {exec_edge("T", "out", "s")});
  EXPECT_EQ(w.at("a"), (std::pair<double, double>{0, 216}));
}

TEST(LayeredPlacement, CoordinatesRoundHalfUp) {
  EXPECT_EQ(round_half_up(2.5), 3);
  EXPECT_EQ(round_half_up(-2.5), -2);
  EXPECT_EQ(round_half_up(0.49999999999999994), 0);
  LayoutSettings s = kEditorLayout;
  s.origin_x = 2.5;
  s.origin_y = -2.5;
  EXPECT_EQ(place({step("a")}, {}, s), (Where{{"a", {3, -2}}}));
}

TEST(LayeredPlacement, DuplicateIdsAreLaidOutOnce) {
  const auto placed = place_layers({step("a"), step("a"), trigger("T")}, {exec_edge("T", "out", "a")}, kEditorLayout);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].id, "T");
  EXPECT_EQ(placed[1].id, "a");
}

}  // namespace
}  // namespace jorvanteli::automation
