#include <gtest/gtest.h>

#include "app_error_support.hpp"
#include "jorvanteli/json/writer.hpp"
#include "ops/graph_save.hpp"

namespace jorvanteli::cli::ops {
namespace {

using test::failure_of;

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
  EXPECT_EQ(json::to_string(graph), R"({"nodes":[],"version":1})");

  const std::string hidden = "source_hidden: the graph of farm is private: it runs, but its source cannot be opened";
  EXPECT_EQ(failure_of([] { graph_of_detail(detail_with(R"({"nodes":[]})", false)); }), hidden);
  // Viewable, but the service holds no graph.
  EXPECT_EQ(failure_of([] { graph_of_detail(detail_with(std::nullopt, true)); }), hidden);
  EXPECT_EQ(failure_of([] { graph_of_detail(detail_with("{nodes", true)); }).substr(0, 38),
            "decode_failed: decode: the stored grap");
}

TEST(GraphOfDetail, TakeGraphMember) {
  json::Value detail = json::parse(R"({"graph":null,"id":"x"})");
  const auto taken = take_graph_member(detail);
  ASSERT_TRUE(taken);
  EXPECT_TRUE(taken->is_null());
  EXPECT_EQ(json::to_string(detail), R"({"id":"x"})");
  EXPECT_FALSE(take_graph_member(detail));
  json::Value array = json::parse("[1]");
  EXPECT_FALSE(take_graph_member(array));
}

}  // namespace
}  // namespace jorvanteli::cli::ops
