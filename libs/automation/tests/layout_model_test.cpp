/*
 * Tests turn JSON graph text into a LayoutModel in two ways: by building it from a parsed
 * json::Value, and by reading the text directly. The first group feeds build_layout_model through
 * model_of and checks how odd shapes, fallback positions, option value types and pin bindings come
 * out. The second group runs sample texts and the test data files through both paths. Both paths
 * must give the same nodes, edges, bitmap ids and error messages.
 */
#include "jorvanteli/automation/layout_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <tuple>

#include "jorvanteli/json/error.hpp"
#include "jorvanteli/json/value.hpp"

namespace jorvanteli::automation {
namespace {

// The model points into its graph: both are kept for the test's duration.
LayoutModel model_of(std::string_view text) {
  // The static vector is never cleared, so every graph built by any test stays alive until the
  // program exits; storing unique_ptrs keeps each Value at a fixed address while the vector grows.
  static std::vector<std::unique_ptr<json::Value>> graphs;
  graphs.push_back(std::make_unique<json::Value>(json::parse(text)));
  return build_layout_model(*graphs.back());
}

TEST(LayoutModel, OddShapesGiveEmptyParts) {
  // A top-level array is not an object, so nothing is read from it.
  EXPECT_TRUE(model_of("[1, 2]").nodes.empty());
  const LayoutModel m = model_of(R"({
    "exec_edges": [{"from": "a", "to": "b:in"}, {"from": "a:x:y", "to": 3}, 7],
    "data_edges": "no",
    "assets": {"bitmaps": [{"id": ""}, {"id": 4}, {"id": "b1"}]}
  })");
  EXPECT_TRUE(m.nodes.empty());
  // Only the first exec edge survives: the second has a number as its target, the third is not an
  // object, and a string data_edges adds nothing.
  ASSERT_EQ(m.edges.size(), 1u);
  EXPECT_EQ(m.edges[0].from, "a");
  // An endpoint without a colon gives an empty pin, while "b:in" splits into node "b" and pin
  // "in".
  EXPECT_EQ(m.edges[0].from_pin, "");
  EXPECT_EQ(m.edges[0].to, "b");
  EXPECT_EQ(m.edges[0].to_pin, "in");
  EXPECT_FALSE(m.edges[0].is_data);
  // The empty string is kept as a bitmap id, but the number id 4 is dropped.
  EXPECT_EQ(m.bitmap_ids, (std::unordered_set<std::string>{"", "b1"}));

  const LayoutModel two = model_of(R"({"exec_edges": [{"from": "a:x:y", "to": "b"}],
                                       "data_edges": [{"from": "c:v", "to": "d:w"}]})");
  ASSERT_EQ(two.edges.size(), 2u);
  // The node id ends at the first colon, so "a:x:y" keeps "x:y" as its pin.
  EXPECT_EQ(two.edges[0].from_pin, "x:y");
  // Exec edges come first and data edges after them, each marked by is_data.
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
  // The bare number and the object without an id are skipped, leaving four nodes in input order.
  ASSERT_EQ(m.nodes.size(), 4u);
  const LayoutNode& b = m.nodes[0];
  EXPECT_EQ(b.type, "delay");
  // params that are not an object read as an empty object.
  EXPECT_TRUE(b.params->is_object() && b.params->size() == 0);
  EXPECT_FALSE(b.pos);
  // Without pos, the node takes a fallback position, here (396, 96), and pos itself stays empty.
  EXPECT_EQ(b.position.x, 396);
  EXPECT_EQ(b.position.y, 96);
  const LayoutNode& c = m.nodes[1];
  ASSERT_TRUE(c.pos);
  EXPECT_EQ(c.pos->x, 10);
  // A missing coordinate reads as NaN, not zero, and the pos is still kept.
  EXPECT_TRUE(std::isnan(c.pos->y));
  // A non-string type reads as empty, and a null pos counts as absent.
  EXPECT_EQ(m.nodes[2].type, "");
  EXPECT_FALSE(m.nodes[2].pos);
  EXPECT_EQ(m.nodes[3].position.x, 1.5);
  EXPECT_EQ(m.nodes[3].position.y, -2);
  // fallback_position is also pinned directly: index 4 gives (96, 316).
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
  // A type is set only for a value node whose value param is exactly {"$option": key} naming a
  // declared option; an int option gives Int.
  EXPECT_EQ(m.nodes[0].option_value_type, ValueType::Int);
  // No type for a position option (1), an undeclared key (2), an object with extra members (3), or
  // a node whose type is not value (5).
  for (int i : {1, 2, 3, 5}) EXPECT_FALSE(m.nodes[static_cast<std::size_t>(i)].option_value_type) << i;
  // A select option gives String.
  EXPECT_EQ(m.nodes[4].option_value_type, ValueType::String);
}

TEST(LayoutModel, BindingsInInputOrder) {
  // compare's inputs are a then b; "zz" is no input; "y" is no binding.
  const LayoutModel m = model_of(R"({"nodes": [{"id": "c", "type": "compare",
    "bindings": {"a": {"setting": "k"}, "b": {"var": "v"}, "y": 3, "zz": {"var": "w"}}}]})");
  ASSERT_EQ(m.nodes.size(), 1u);
  const auto& b = m.nodes[0].bindings;
  // The non-object "y" is dropped; "a" and "b" follow compare's input order, and the non-input
  // "zz" comes after them.
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].second, "a");
  EXPECT_EQ(b[0].first, PinBinding::setting("k"));
  EXPECT_EQ(b[1].second, "b");
  EXPECT_EQ(b[2].second, "zz");
}

TEST(LayoutModel, ReadPosXy) {
  // A non-object gives no position at all.
  EXPECT_FALSE(read_pos_xy(json::parse("[1, 2]")));
  const auto p = read_pos_xy(json::parse(R"({"y": 2, "x": "1"})"));
  ASSERT_TRUE(p);
  // Member order does not matter, and a string coordinate reads as NaN.
  EXPECT_TRUE(std::isnan(p->x));
  EXPECT_EQ(p->y, 2);
}

}  // namespace
}  // namespace jorvanteli::automation

namespace jorvanteli::automation {
namespace {

// NaN compares unequal to itself, so two NaN coordinates have to be matched explicitly.
bool same_number(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The model read from text is the model of the parsed value, or both fail
// with the same message.
void expect_same_model(const std::string& text) {
  // Only the first 200 characters go into the trace, which keeps long samples readable.
  SCOPED_TRACE(text.substr(0, 200));
  std::string parse_error, read_error;
  std::optional<json::Value> value;
  try {
    value = json::parse(text);
  } catch (const json::DecodeError& e) {
    parse_error = e.display();
  }
  std::optional<LayoutModel> read;
  try {
    read = read_layout_model(text);
  } catch (const json::DecodeError& e) {
    read_error = e.display();
  }
  // Both paths must fail with identical messages, or both must succeed; an empty string on both
  // sides means success.
  ASSERT_EQ(read_error, parse_error);
  // When parsing failed there is no value to build from, and the check above has already required
  // the read to fail too.
  if (!value) return;
  const LayoutModel built = build_layout_model(*value);
  ASSERT_EQ(read->nodes.size(), built.nodes.size());
  for (std::size_t i = 0; i < built.nodes.size(); ++i) {
    const LayoutNode &a = read->nodes[i], &b = built.nodes[i];
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.type, b.type);
    // params are compared by the values they point to, not by pointer.
    EXPECT_EQ(*a.params, *b.params);
    ASSERT_EQ(a.pos.has_value(), b.pos.has_value());
    if (a.pos) {
      // Coordinates may be NaN, hence same_number instead of plain equality.
      EXPECT_TRUE(same_number(a.pos->x, b.pos->x) && same_number(a.pos->y, b.pos->y));
    }
    EXPECT_TRUE(same_number(a.position.x, b.position.x) && same_number(a.position.y, b.position.y));
    EXPECT_EQ(a.bindings, b.bindings);
    EXPECT_EQ(a.option_value_type, b.option_value_type);
  }
  ASSERT_EQ(read->edges.size(), built.edges.size());
  for (std::size_t i = 0; i < built.edges.size(); ++i) {
    const LayoutEdge &a = read->edges[i], &b = built.edges[i];
    EXPECT_EQ(std::tie(a.from, a.from_pin, a.to, a.to_pin, a.is_data),
              std::tie(b.from, b.from_pin, b.to, b.to_pin, b.is_data));
  }
  EXPECT_EQ(read->bitmap_ids, built.bitmap_ids);
}

TEST(LayoutModelText, ReadsAsTheParsedValue) {
  // Samples cover non-objects, empty and truncated text, trailing text, wrong member types,
  // repeated members, a trailing comma, a missing comma, a bad escape, and nesting 200 and 130
  // levels deep.
  const std::vector<std::string> texts = {
      "[]", "5", "{}", "", "{", R"({"nodes": 5})", R"({"nodes": [1, {"id": 2}, {"id": "a"}]} x)",
      R"({"nodes": [{"id": "a", "type": "value", "params": {"value": {"$option": "k"}},
                     "pos": {"x": 1, "y": "2"}, "bindings": {"b": {"var": "v"}, "a": {"setting": "s"}}}],
          "options": [{"key": "k", "type": "float", "label": "K", "default": 1.5}],
          "assets": {"bitmaps": [{"id": "b"}, 7]},
          "exec_edges": [{"from": "a:x:y", "to": "b"}, {"from": 1, "to": "c"}, 3],
          "data_edges": [{"to": "a:v", "from": "b:o", "from": "c:p"}]})",
      // Repeated members: the last counts, wherever it stands.
      R"({"nodes": [{"id": "gone"}], "nodes": [{"id": "a", "id": 5}, {"type": "delay", "id": "b", "type": 1,
          "pos": {"x": 1, "y": 1}, "pos": null}], "exec_edges": [{"from": "x", "to": "y"}], "exec_edges": []})",
      R"({"nodes": [{"id": "a", "pos": [1, 2]}], "options": 5, "assets": [], "assets": {"bitmaps": [{"id": "z"}]}})",
      R"({"nodes": [{"id": "a"}, ]})", R"({"nodes": [{"id": "a" "x": 1}]})", "{\"nodes\": [{\"id\": \"\\q\"}]}",
      std::string(200, '[') + std::string(200, ']'),
      R"({"nodes": [{"id": "a", "params": )" + std::string(130, '[') + std::string(130, ']') + "}]}",
  };
  for (const std::string& text : texts) expect_same_model(text);
  for (const char* name : {"agent_example.json", "branch_merge.json", "loop.json", "value_chains.json",
                           "variables.json"}) {
    // Binary mode keeps the bytes as stored, so both paths see exactly the same text.
    std::ifstream in(std::string(JV_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    expect_same_model(text.str());
  }
}

TEST(LayoutModelText, RemembersWhereEachPosStands) {
  // The pos object has two spaces before it and one after, so the span must exclude that
  // whitespace.
  const std::string text = R"({"nodes": [{"id": "a", "pos":  {"y": 2, "x": 1} }, {"id": "b"}]})";
  const LayoutModel m = read_layout_model(text);
  ASSERT_EQ(m.nodes.size(), 2u);
  // pos_begin and pos_end are byte offsets into the text that enclose exactly the pos object.
  EXPECT_EQ(text.substr(m.nodes[0].pos_begin, m.nodes[0].pos_end - m.nodes[0].pos_begin), R"({"y": 2, "x": 1})");
  // A node without pos gets an empty span.
  EXPECT_EQ(m.nodes[1].pos_begin, m.nodes[1].pos_end);
}

}  // namespace
}  // namespace jorvanteli::automation
