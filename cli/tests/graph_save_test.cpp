/*
 * Tests the save path for script graphs. graph_of_detail turns a fetched script detail into a
 * graph value or refuses it. take_graph_member pulls the "graph" member out of a detail object.
 * prepare_graph_for_save adds layout positions to unplaced nodes and serialises the result. Each
 * test builds its graph JSON inline and checks the written text, the count of positioned nodes, or
 * the error code and message caught by failure_of and app_error_of.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "app_error_support.hpp"
#include "jorvanteli/automation/layout.hpp"
#include "jorvanteli/json/writer.hpp"
#include "ops/graph_save.hpp"
#include "ops/position_value.hpp"

namespace jorvanteli::cli::ops {
namespace {

using test::app_error_of;
using test::failure_of;

// Builds a detail for script "farm" with id "sc-1". A nullopt graph leaves the detail's graph
// unset, so a test can tell a missing graph apart from an unreadable one.
api::ScriptDetail detail_with(std::optional<std::string> graph, bool can_view_source) {
  api::ScriptDetail d;
  d.id = "sc-1";
  d.name = "farm";
  if (graph) d.graph = json::JsonText{*graph};
  d.can_view_source = can_view_source;
  return d;
}

TEST(GraphOfDetail, ReadableGraphOrRefusal) {
  const json::Value graph = graph_of_detail(detail_with(R"({"version":1,"nodes":[]})", true));
  // Written output sorts object keys, so "nodes" comes before "version" although the input gave
  // them the other way round.
  EXPECT_EQ(json::to_string(graph), R"({"nodes":[],"version":1})");

  // A hidden source and an absent graph produce this same message, so the text cannot tell the two
  // apart.
  const std::string hidden = "source_hidden: the graph of farm is private: it runs, but its source cannot be opened";
  EXPECT_EQ(failure_of([] { graph_of_detail(detail_with(R"({"nodes":[]})", false)); }), hidden);
  // Viewable, but the service holds no graph.
  EXPECT_EQ(failure_of([] { graph_of_detail(detail_with(std::nullopt, true)); }), hidden);
  // Only the first 38 characters are compared, which pins the code and the start of the message
  // but leaves the decoder's detail free.
  EXPECT_EQ(failure_of([] { graph_of_detail(detail_with("{nodes", true)); }).substr(0, 38),
            "decode_failed: decode: the stored grap");
}

TEST(GraphOfDetail, TakeGraphMember) {
  json::Value detail = json::parse(R"({"graph":null,"id":"x"})");
  // A member whose value is null is still taken and removed from the object. A second call, or a
  // value that is not an object, yields nothing.
  const auto taken = take_graph_member(detail);
  ASSERT_TRUE(taken);
  EXPECT_TRUE(taken->is_null());
  EXPECT_EQ(json::to_string(detail), R"({"id":"x"})");
  EXPECT_FALSE(take_graph_member(detail));
  json::Value array = json::parse("[1]");
  EXPECT_FALSE(take_graph_member(array));
}

TEST(PrepareGraphForSave, PlacesOnlyNodesWithTextIds) {
  // No node has a position: every node with a text id gets one; the others
  // are left alone and not counted.
  const json::Value graph = json::parse(R"({"version":1,"nodes":[
      {"id":"start","type":"on_start"},{"id":"log","type":"log","params":{"text":"hi"}},
      {"type":"log"},{"id":7,"type":"log"}],
      "exec_edges":[{"from":"start:start","to":"log:in"}],"data_edges":[]})");
  // Only the two nodes with string ids are placed. The node with no id and the node with numeric
  // id 7 are skipped and not counted.
  const PreparedGraph prepared = prepare_graph_for_save(graph, true);
  EXPECT_EQ(prepared.positioned, 2u);
  const json::Value saved = json::parse(prepared.text);
  const json::Array& nodes = *saved.find("nodes")->as_array();
  EXPECT_TRUE(nodes[0].find("pos") && nodes[1].find("pos"));
  EXPECT_FALSE(nodes[2].find("pos") || nodes[3].find("pos"));
  // The caller's value is left as it was.
  EXPECT_FALSE(graph.find("nodes")->as_array()->front().find("pos"));

  const json::Value placed = json::parse(
      R"({"version":1,"nodes":[{"id":"start","type":"on_start","pos":{"x":-40,"y":2.5}}],"exec_edges":[],"data_edges":[]})");
  // The graph is valid and its only node already has a pos, so nothing is placed and the text
  // equals plain serialisation, negative and fractional coordinates included.
  const PreparedGraph kept = prepare_graph_for_save(placed, false);
  EXPECT_EQ(kept.positioned, 0u);
  EXPECT_EQ(kept.text, json::to_string(placed));
}

TEST(PrepareGraphForSave, EveryNodeTakesTheFirstPlacementOfItsId) {
  // Many new nodes, two of them sharing an id: each node is placed once,
  // and the pair both take the position the layout gave that id first.
  std::string nodes = R"({"id":"dup","type":"log"},{"id":"dup","type":"log"})";
  // Adds n0 to n299 after the two "dup" nodes, giving 302 nodes, the positioned count checked
  // below.
  for (int i = 0; i < 300; ++i) nodes += fmt::format(R"(,{{"id":"n{}","type":"log"}})", i);
  const json::Value graph = json::parse(R"({"version":1,"nodes":[)" + nodes + "]}");
  // Runs the layout directly for reference; first_dup is its earliest placement for "dup", which
  // both duplicate nodes must share.
  const auto placements = automation::layout_graph(graph);
  ASSERT_TRUE(placements);
  const auto first_dup = std::find_if(placements->begin(), placements->end(),
                                      [](const automation::NodePlacement& p) { return p.id == "dup"; });
  ASSERT_NE(first_dup, placements->end());

  const PreparedGraph prepared = prepare_graph_for_save(graph, true);
  EXPECT_EQ(prepared.positioned, 302u);
  const json::Value saved = json::parse(prepared.text);
  const json::Array& out = *saved.find("nodes")->as_array();
  // pos_value builds the pos object from x and y, so comparing serialised text checks both the
  // numbers and the shape.
  EXPECT_EQ(json::to_string(*out[0].find("pos")), json::to_string(pos_value(first_dup->x, first_dup->y)));
  EXPECT_EQ(json::to_string(*out[1].find("pos")), json::to_string(*out[0].find("pos")));
  for (const json::Value& node : out) EXPECT_TRUE(node.find("pos")) << json::to_string(node);
}

TEST(PrepareGraphForSave, RefusalsWithAndWithoutAllowInvalid) {
  // The unknown node type "nope" makes the graph fail validation even though its node already has
  // a position.
  const json::Value bad = json::parse(R"({"version":1,"nodes":[{"id":"a","type":"nope","pos":{"x":0,"y":0}}]})");
  EXPECT_EQ(error_code(app_error_of([&] { prepare_graph_for_save(bad, false); })), "graph_invalid");
  // With the flag set, the invalid graph passes through unchanged.
  EXPECT_EQ(prepare_graph_for_save(bad, true).text, json::to_string(bad));
  // A root that is not an object fails with invalid_argument even when invalid graphs are allowed;
  // without the flag, validation reports graph_invalid instead.
  for (const char* text : {"null", "[]", "3", "\"g\""}) {
    const json::Value not_object = json::parse(text);
    EXPECT_EQ(failure_of([&] { prepare_graph_for_save(not_object, true); }),
              "invalid_argument: the graph is not a JSON object")
        << text;
    EXPECT_EQ(error_code(app_error_of([&] { prepare_graph_for_save(not_object, false); })), "graph_invalid");
  }
}

}  // namespace
}  // namespace jorvanteli::cli::ops
