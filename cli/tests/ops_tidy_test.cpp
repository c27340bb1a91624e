/*
 * Checks the tidy-layout helpers. pos_value writes one coordinate pair, moved_nodes compares new
 * placements with the positions read from the graph text, render_tidy_moves prints the result as a
 * table, and macro_tidy_given runs all of them for a graph given as a JSON value or as text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app_error_support.hpp"
#include "error.hpp"
#include "jorvanteli/json/value.hpp"
#include "jorvanteli/json/writer.hpp"
#include "ops/args/operations.hpp"
#include "ops/authoring_tidy.hpp"
#include "ops/position_value.hpp"

namespace jorvanteli::cli::ops {
namespace {

using test::app_error_of;

TEST(PosValue, WholeNumbersAsIntegers) {
  const double inf = std::numeric_limits<double>::infinity();
  // 8999999999999999 prints as an integer while 9e15 prints as 9000000000000000.0, so the integer
  // form stops at that bound; -0.0 prints as 0, and NaN or infinity become null.
  const std::vector<std::pair<std::pair<double, double>, std::string>> cases = {
      {{18, -36}, R"({"x":18,"y":-36})"},
      {{-0.0, 0.5}, R"({"x":0,"y":0.5})"},
      {{8999999999999999, 9e15}, R"({"x":8999999999999999,"y":9000000000000000.0})"},
      {{std::nan(""), inf}, R"({"x":null,"y":null})"},
  };
  for (const auto& [xy, text] : cases) EXPECT_EQ(json::to_string(pos_value(xy.first, xy.second)), text) << text;
}

TEST(TidyMoves, WhatMovesAndHowItReads) {
  const std::string text = R"({"nodes": [
      {"id": "same", "pos": {"x": 18.0, "y": 36}}, {"id": "text", "pos": {"x": "18", "y": 36}},
      {"id": "none"}, {"id": "list", "pos": [18, 36]}, {"id": "far", "pos": {"x": 1e21, "y": -0.25}}]})";
  const automation::LayoutModel model = automation::read_layout_model(text);
  std::unordered_map<std::string_view, const automation::LayoutNode*> current;
  for (const auto& node : model.nodes) current.emplace(node.id, &node);
  // "same" already sits at 18,36 (18.0 equals 18), so it drops out; "gone" has no node in the
  // graph yet is still reported, which makes five moves.
  const std::vector<automation::NodePlacement> placed = {
      {"same", 18, 36}, {"text", 18, 36}, {"none", 18.5, -36}, {"list", 18, 36}, {"far", 0, 0}, {"gone", 1, 2}};
  const std::vector<json::Value> moves = moved_nodes(placed, current, text);
  ASSERT_EQ(moves.size(), 5u);
  // "from" keeps the position exactly as the text held it, even a string x.
  EXPECT_EQ(json::to_string(moves[0]), R"({"from":{"x":"18","y":36},"id":"text","to":{"x":18,"y":36}})");
  EXPECT_EQ(json::to_string(moves[1]), R"({"from":null,"id":"none","to":{"x":18.5,"y":-36}})");
  EXPECT_EQ(json::to_string(moves[2]), R"({"from":[18,36],"id":"list","to":{"x":18,"y":36}})");
  // FROM shows "-" unless the old position is an object of numbers; 1e21 is written out in full.
  EXPECT_EQ(render_tidy_moves(moves),
            "NODE  FROM                          TO\n"
            "text  -                             18,36\n"
            "none  -                             18.5,-36\n"
            "list  -                             18,36\n"
            "far   1000000000000000000000,-0.25  0,0\n"
            "gone  -                             1,2");
  EXPECT_EQ(render_tidy_moves({}), "nothing moves: already tidy");
}

TEST(TidyGiven, AnswersAndRefusals) {
  TidyArgs args;
  EXPECT_EQ(app_error_of([&] { macro_tidy_given(args); }).message(), "name a macro, or give a graph (--file)");

  // A graph given as a value is written compactly, keys sorted, first.
  args.graph = json::parse(R"({"nodes": [{"type": "delay", "id": "a", "pos": {"y": 90, "x": 90}}], "b": 1})");
  // No name and no node list, so the graph comes back compact with sorted keys, and nothing is
  // reported as moved.
  CommandOutput out = macro_tidy_given(args);
  EXPECT_EQ(out.text, R"({"b":1,"nodes":[{"id":"a","pos":{"x":90,"y":90},"type":"delay"}]})");
  EXPECT_EQ(json::to_string(out.json), R"({"graph":)" + out.text + R"(,"moved":0,"moves":[]})");

  // A string value is read as graph text; 5 is a numeric id, so it does not match the requested
  // "5".
  args.graph = json::Value(R"({"nodes": [{"id": "a"}, {"id": 5}]})");
  args.nodes = std::vector<std::string>{"b", "5", "a", "b"};
  const AppError missing = app_error_of([&] { macro_tidy_given(args); });
  EXPECT_EQ(error_code(missing), "invalid_argument");
  // Missing names are sorted and listed once, so the duplicate "b" appears a single time.
  EXPECT_EQ(missing.message(), "no node 5, b in the graph");

  args.nodes = std::vector<std::string>{};  // an empty list is the whole graph
  args.dry_run = true;
  // In a dry run the JSON answer has no graph; node a has no position, so it is reported as moved.
  out = macro_tidy_given(args);
  EXPECT_EQ(json::to_string(out.json), R"({"moved":1,"moves":[{"from":null,"id":"a","to":{"x":90,"y":90}}]})");
  EXPECT_EQ(out.text, "NODE  FROM  TO\na     -     90,90");

  args.graph = json::Value("[1]");
  args.nodes = std::vector<std::string>{"a"};
  // With a node list, a non-object graph fails on the missing node; without one, it fails on
  // parsing.
  EXPECT_EQ(app_error_of([&] { macro_tidy_given(args); }).message(), "no node a in the graph");
  args.nodes.reset();
  EXPECT_EQ(app_error_of([&] { macro_tidy_given(args); }).message(), "graph JSON: expected '{' at byte 0");
  args.graph = json::Value("{");
  EXPECT_EQ(app_error_of([&] { macro_tidy_given(args); }).message(),
            "the graph is not JSON: EOF while parsing an object at line 1 column 1");
}

}  // namespace
}  // namespace jorvanteli::cli::ops
