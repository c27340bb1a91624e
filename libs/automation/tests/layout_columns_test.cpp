#include "jorvanteli/automation/layout_columns.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "layout_fixture.hpp"

namespace jorvanteli::automation {
namespace {

using namespace testing;

// Column of each id.
std::map<std::string, std::int64_t> columns(const ColumnLayering& L) {
  std::map<std::string, std::int64_t> out;
  for (std::size_t v = 0; v < L.size(); ++v) out[L.order[v]->id] = L.column[v];
  return out;
}

std::uint32_t pos_of(const ColumnLayering& L, std::string_view id) {
  for (std::uint32_t v = 0; v < L.size(); ++v) {
    if (L.order[v]->id == id) return v;
  }
  return kNoIndex;
}

using Cols = std::map<std::string, std::int64_t>;

// The layering keeps pointers to the boxes: both live here.
struct Laid {
  std::vector<NodeBox> boxes;
  ColumnLayering L;
};
std::unique_ptr<Laid> lay(std::vector<NodeBox> boxes, const std::vector<LayoutEdge>& edges) {
  auto out = std::make_unique<Laid>();
  out->boxes = std::move(boxes);
  out->L = assign_columns(out->boxes, edges);
  return out;
}

TEST(LayoutColumns, OrderAndEdgeCleanUp) {
  const std::vector<NodeBox> boxes = {step("tap_10"), step("tap_2"), trigger("t"), value_box("tap_2", {}, {"v"})};
  const std::vector<LayoutEdge> edges = {
      exec_edge("t", "out", "tap_2"),     // kept
      exec_edge("t", "out", "nowhere"),   // unknown node
      exec_edge("tap_2", "out", "tap_2"), // to itself
      exec_edge("t", "out", "tap_2"),     // the same again
      data_edge("t", "out", "tap_2", "in"),  // a data edge between the same pins: kept
      exec_edge("tap_2", "zz", "tap_10", "in"),  // a pin the box lacks
  };
  const auto laid = lay(boxes, edges);
  const ColumnLayering& L = laid->L;
  ASSERT_EQ(L.size(), 3u);
  EXPECT_EQ(L.order[0]->id, "t");
  EXPECT_EQ(L.order[1]->id, "tap_2");
  EXPECT_EQ(L.order[2]->id, "tap_10");
  EXPECT_FALSE(L.order[1]->exec_in.empty());  // the first box of tap_2 counts
  ASSERT_EQ(L.edges.size(), 3u);
  EXPECT_EQ(L.edges[0].input_index, 0u);
  EXPECT_TRUE(L.edges[1].is_data);
  EXPECT_EQ(L.edges[1].to_pin, 0u);  // the kept tap_2 has no data inputs: the list's length
  EXPECT_EQ(L.edges[2].input_index, 5u);
  EXPECT_EQ(L.edges[2].from_pin, 1u);  // "zz" is not among tap_2's one exec output
  EXPECT_EQ(columns(L), (Cols{{"t", 0}, {"tap_2", 1}, {"tap_10", 2}}));
}

TEST(LayoutColumns, LoopsCloseWithBackEdges) {
  {
    const auto laid = lay({trigger("T"), step("a"), step("b")},
                                            {exec_edge("T", "out", "a"), exec_edge("a", "out", "b"),
                                             exec_edge("b", "out", "a")});
    const ColumnLayering& L = laid->L;
    EXPECT_EQ(columns(L), (Cols{{"T", 0}, {"a", 1}, {"b", 2}}));
    EXPECT_EQ(L.back, (std::vector<bool>{false, false, true}));
  }
  {
    // No trigger: the search starts at the first node of the cycle.
    const auto laid = lay({step("c3"), step("c1"), step("c2")},
                                            {exec_edge("c1", "out", "c2"), exec_edge("c2", "out", "c3"),
                                             exec_edge("c3", "out", "c1")});
    const ColumnLayering& L = laid->L;
    EXPECT_EQ(columns(L), (Cols{{"c1", 0}, {"c2", 1}, {"c3", 2}}));
    EXPECT_EQ(L.back, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(L.visit[pos_of(L, "c1")], 0u);
  }
}

TEST(LayoutColumns, ValueNodesStandLeftOfTheirFirstReader) {
  // Exec columns: T 0, e1 1, e2 2, e3 3, e4 4, e5 5. v is read by e3 and e5;
  // w feeds only v.
  std::vector<NodeBox> boxes = {trigger("T"), step("e1"), step("e2"), step("e3", {"x"}), step("e4"),
                                step("e5", {"x"}), value_box("v", {"i"}), value_box("w")};
  std::vector<LayoutEdge> edges = {exec_edge("T", "out", "e1"), exec_edge("e1", "out", "e2"),
                                   exec_edge("e2", "out", "e3"), exec_edge("e3", "out", "e4"),
                                   exec_edge("e4", "out", "e5"), data_edge("v", "out", "e5", "x"),
                                   data_edge("v", "out", "e3", "x"), data_edge("w", "out", "v", "i")};
  const auto laid = lay(boxes, edges);
  const ColumnLayering& L = laid->L;
  const auto v = pos_of(L, "v"), w = pos_of(L, "w");
  EXPECT_EQ(L.anchor[v], pos_of(L, "e3"));
  EXPECT_EQ(L.depth[v], 1);
  EXPECT_EQ(L.anchor[w], pos_of(L, "e3"));
  EXPECT_EQ(L.depth[w], 2);
  EXPECT_EQ(L.max_depth[pos_of(L, "e3")], 2);
  EXPECT_EQ(columns(L), (Cols{{"T", 0}, {"e1", 1}, {"e2", 2}, {"e3", 3}, {"e4", 4}, {"e5", 5}, {"v", 2}, {"w", 1}}));
}

TEST(LayoutColumns, ValueChainsPushTheirBlockRight) {
  // A value chain three deep under e1 pushes e1 (and what follows) right.
  const auto laid = lay(
      {trigger("T"), step("e1", {"x"}), step("e2"), value_box("v1", {"i"}), value_box("v2", {"i"}), value_box("v3")},
      {exec_edge("T", "out", "e1"), exec_edge("e1", "out", "e2"), data_edge("v1", "out", "e1", "x"),
       data_edge("v2", "out", "v1", "i"), data_edge("v3", "out", "v2", "i")});
  const ColumnLayering& L = laid->L;
  EXPECT_EQ(columns(L), (Cols{{"T", 0}, {"e1", 3}, {"e2", 4}, {"v1", 2}, {"v2", 1}, {"v3", 0}}));
}

TEST(LayoutColumns, TiesGoToTheReaderVisitedFirst) {
  // v is read by a and b, both in column 1 of their own triggers; A is
  // visited first.
  const auto laid = lay(
      {trigger("A"), trigger("B"), step("b", {"x"}), step("a", {"x"}), value_box("v")},
      {exec_edge("B", "out", "b"), exec_edge("A", "out", "a"), data_edge("v", "out", "b", "x"),
       data_edge("v", "out", "a", "x")});
  const ColumnLayering& L = laid->L;
  EXPECT_EQ(L.anchor[pos_of(L, "v")], pos_of(L, "a"));
}

TEST(LayoutColumns, DataIntoAnotherBlockKeepsItRight) {
  // e's output feeds v, which hangs off c: c stands at least two columns
  // right of e, though no exec path joins them.
  const auto laid = lay(
      {trigger("T"), step("e", {}), step("f"), trigger("U"), step("c", {"x"}), value_box("v", {"i"})},
      {exec_edge("T", "out", "e"), exec_edge("e", "out", "f"), exec_edge("U", "out", "c"),
       data_edge("v", "out", "c", "x"), data_edge("e", "q", "v", "i")});
  const ColumnLayering& L = laid->L;
  const auto cols = columns(L);
  EXPECT_EQ(cols.at("e"), 1);
  EXPECT_EQ(cols.at("c"), 3);
  EXPECT_EQ(cols.at("v"), 2);
}

TEST(LayoutColumns, ValueCirclesAndValueOnlyGraphs) {
  {
    // p and q feed each other; q also feeds e: q hangs off e, p off q.
    const auto laid = lay(
        {trigger("T"), step("e", {"x"}), value_box("p", {"i"}), value_box("q", {"i"})},
        {exec_edge("T", "out", "e"), data_edge("p", "out", "q", "i"), data_edge("q", "out", "p", "i"),
         data_edge("q", "out", "e", "x")});
    const ColumnLayering& L = laid->L;
    EXPECT_EQ(L.anchor[pos_of(L, "q")], pos_of(L, "e"));
    EXPECT_EQ(L.anchor[pos_of(L, "p")], pos_of(L, "e"));
    EXPECT_EQ(columns(L), (Cols{{"T", 0}, {"e", 2}, {"p", 0}, {"q", 1}}));
  }
  {
    // Only value nodes: the unread ones are blocks at their max depth.
    const auto laid = lay({value_box("a", {"i"}), value_box("b", {"i"}), value_box("c")},
                                            {data_edge("c", "out", "b", "i"), data_edge("b", "out", "a", "i")});
    const ColumnLayering& L = laid->L;
    EXPECT_EQ(columns(L), (Cols{{"a", 2}, {"b", 1}, {"c", 0}}));
    EXPECT_EQ(L.anchor[pos_of(L, "c")], pos_of(L, "a"));
  }
  EXPECT_EQ(lay({}, {})->L.size(), 0u);
}

TEST(LayoutColumns, DataCyclesBetweenBlocksForceAStart) {
  // e1's output feeds v (read by e2) and e2's output feeds w (read by e1):
  // the blocks e1 and e2 wait on each other; the one visited first starts.
  const auto laid = lay(
      {trigger("T1"), trigger("T2"), step("e1", {"x"}), step("e2", {"x"}), value_box("v", {"i"}),
       value_box("w", {"i"})},
      {exec_edge("T1", "out", "e1"), exec_edge("T2", "out", "e2"), data_edge("v", "out", "e2", "x"),
       data_edge("w", "out", "e1", "x"), data_edge("e1", "r", "v", "i"), data_edge("e2", "r", "w", "i")});
  const ColumnLayering& L = laid->L;
  const auto cols = columns(L);
  EXPECT_EQ(cols.at("e1"), 1);
  EXPECT_EQ(cols.at("e2"), 3);
  EXPECT_EQ(cols.at("v"), 2);
  EXPECT_EQ(cols.at("w"), 0);
}

}  // namespace
}  // namespace jorvanteli::automation
