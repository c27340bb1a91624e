/*
 * Tests the box node_box measures for a node type and its params: the width, the height and the y
 * of each exec and data pin row, against pinned numbers. Further tests cover sequence output
 * counts, param rows and their wrapping, and output pin types. They also cover bound-input chips,
 * and the pictures measure_nodes adds when a node is fed a declared bitmap asset. box_of fixes the
 * id and defaults to empty params, no picture, no bindings and no option type.
 */
#include "jorvanteli/automation/node_box.hpp"

#include <gtest/gtest.h>

#include "jorvanteli/json/value.hpp"
#include "jorvanteli/json/writer.hpp"

namespace jorvanteli::automation {
namespace {

NodeBox box_of(std::string_view type, std::string_view params = "{}", bool picture = false,
               const BindingList& bindings = {}, std::optional<ValueType> option_type = std::nullopt) {
  // Arguments are passed in node_box's own order, which puts the picture flag last.
  return node_box("n", type, json::parse(params), bindings, option_type, picture);
}

std::vector<double> ys(const std::vector<PinRow>& rows) {
  std::vector<double> out;
  for (const auto& r : rows) out.push_back(r.y);
  return out;
}

std::vector<std::string> names(const std::vector<PinRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.name);
  return out;
}

TEST(NodeBox, EditorExamples) {
  const NodeBox interval = box_of("interval", R"({"period_ms": 1000})");
  EXPECT_EQ(interval.width, 184);
  EXPECT_EQ(interval.height, 97);
  EXPECT_EQ(names(interval.exec_out), std::vector<std::string>{"tick"});
  EXPECT_EQ(ys(interval.exec_out), std::vector<double>{79.75});
  EXPECT_TRUE(interval.inputs.empty() && interval.outputs.empty() && interval.exec_in.empty());

  const NodeBox branch = box_of("branch");
  // Exec rows start at 52.75 and step by 24; the data input row sits below both exec rows, at
  // 109.75.
  EXPECT_EQ(ys(branch.exec_in), std::vector<double>{52.75});
  EXPECT_EQ(ys(branch.exec_out), (std::vector<double>{52.75, 76.75}));
  EXPECT_EQ(names(branch.inputs), std::vector<std::string>{"condition"});
  EXPECT_EQ(ys(branch.inputs), std::vector<double>{109.75});
  EXPECT_EQ(branch.width, 184);
  EXPECT_EQ(branch.height, 127);

  // find_bitmap has only data pins: six input rows and two outputs.
  const NodeBox find = box_of("find_bitmap");
  EXPECT_TRUE(find.exec_in.empty() && find.exec_out.empty());
  EXPECT_EQ(ys(find.inputs), (std::vector<double>{52.75, 76.75, 100.75, 124.75, 148.75, 172.75}));
  EXPECT_EQ(names(find.outputs), (std::vector<std::string>{"found", "box"}));
  EXPECT_EQ(find.width, 212);
  EXPECT_EQ(find.height, 190);
  const NodeBox pictured = box_of("find_bitmap", "{}", true);
  // A picture pushes the rows down and grows the box by 61: 52.75 becomes 113.75, and 190 becomes
  // 251.
  EXPECT_EQ(ys(pictured.inputs).front(), 113.75);
  EXPECT_EQ(pictured.height, 251);
}

TEST(NodeBox, LetterSpacingCountsPerCharacter) {
  // Wide enough titles decide the width: the spacing is added per character.
  const std::vector<std::pair<std::string, double>> widths = {
      {"overlay_remove", 199}, {"on_app_foreground", 222}, {"overlay_rect", 211}, {"wait_for_bitmap", 189}};
  for (const auto& [type, width] : widths) EXPECT_EQ(box_of(type).width, width) << type;
}

TEST(NodeBox, SequenceOutputs) {
  const std::vector<std::pair<std::string, std::size_t>> counts = {
      {R"({"count": 40})", 32}, {R"({"count": 0})", 1}, {R"({"count": -3})", 1},
      {R"({"count": 2.9})", 2}, {R"({"count": "3"})", 2}, {"{}", 2}};
  for (const auto& [params, n] : counts) {
    const NodeBox b = box_of("sequence", params);
    EXPECT_EQ(b.exec_out.size(), n) << params;
    // Outputs are named by index from "0", so the last is n - 1.
    EXPECT_EQ(b.exec_out.back().name, std::to_string(n - 1));
  }
}

TEST(NodeBox, UnknownTypeAndLimits) {
  const NodeBox unknown = box_of("no_such_node");
  EXPECT_EQ(unknown.width, 184);
  // An unknown type still gets the minimum width 184 and a header-only height of 37.75.
  EXPECT_EQ(unknown.height, 37.75);
  EXPECT_TRUE(unknown.exec_in.empty() && unknown.exec_out.empty() && unknown.inputs.empty() && unknown.outputs.empty());

  const std::string long_text(400, 'W');
  // Width stops at 280 however long a param text is.
  EXPECT_EQ(box_of("log", R"({"text": ")" + long_text + R"("})").width, 280);
  EXPECT_EQ(box_of("delay").width, 184);
}

TEST(NodeBox, ParamRows) {
  const NodeSpec& log = *node_spec("log");
  struct Case {
    std::string params;
    std::string value;
    bool chip;
  };
  // An empty string shows the empty-set sign, and exactly {"$option": key} shows the key as a
  // chip. A colour object with r, g and b shows hex: fractions truncate, values clamp to 0..255,
  // non-numbers read as 0, and alpha is added only when it is not 255. Anything else shows compact
  // JSON with sorted keys and shortest numbers.
  const std::vector<Case> cases = {
      {R"({"text": ""})", "\u2205", false},
      {R"({"text": {"$option": "speed"}})", "speed", true},
      {R"({"text": {"$option": "speed", "x": 1}})", R"({"$option":"speed","x":1})", false},
      {R"({"text": {"r": 255, "g": 0, "b": 0}})", "#ff0000", false},
      {R"({"text": {"r": 255, "g": 0, "b": 0, "a": 128}})", "#ff000080", false},
      {R"({"text": {"r": 255, "g": 0, "b": 0, "a": 255}})", "#ff0000", false},
      {R"({"text": {"r": 1.9, "g": -4, "b": "x"}})", "#010000", false},
      {R"({"text": {"r": 12.7, "g": 300, "b": 0, "a": 300}})", "#0cff00ff", false},
      {R"({"text": {"r": 1, "g": 2}})", R"({"g":2,"r":1})", false},
      {R"({"text": [1, 2.50]})", "[1,2.5]", false},
      {R"({"text": 1e21})", "1e+21", false},
      {R"({"text": true})", "true", false},
  };
  for (const auto& c : cases) {
    const auto rows = node_param_rows(log, json::parse(c.params));
    ASSERT_EQ(rows.size(), 1u) << c.params;
    EXPECT_EQ(rows[0].label, log.params.front().name);
    EXPECT_EQ(rows[0].value, c.value) << c.params;
    EXPECT_EQ(rows[0].chip, c.chip) << c.params;
  }
  // A null param gives no row at all.
  EXPECT_TRUE(node_param_rows(log, json::parse(R"({"text": null})")).empty());

  const NodeSpec& value = *node_spec("value");
  const auto literal = node_param_rows(value, json::parse(R"({"value": {"type": "float", "value": 0.50}})"));
  ASSERT_EQ(literal.size(), 1u);
  // A literal's row is labelled with its own type, "?" when the type is missing, and its value is
  // empty when the value is missing.
  EXPECT_EQ(literal[0].label, "float");
  EXPECT_EQ(literal[0].value, "0.5");
  EXPECT_EQ(node_param_rows(value, json::parse(R"({"value": {"value": 1}})"))[0].label, "?");
  EXPECT_EQ(node_param_rows(value, json::parse(R"({"value": {"type": "int"}})"))[0].value, "");
}

TEST(NodeBox, ParamTextsWrapAtSingleSpaces) {
  // A log text of 37 units or more makes the box 280 wide: 37 characters a
  // line. Each further line adds 14; three lines at most.
  const auto a = [](std::size_t n) { return std::string(n, 'a'); };
  const std::string smile = "\xF0\x9F\x98\x80";  // two UTF-16 units
  std::string smiles;
  for (int i = 0; i < 18; ++i) smiles += smile;
  // Breaks fall only at single spaces, and each space ends a piece. A piece longer than 37 units
  // is cut. Lengths count UTF-16 units, so 18 smiles (36 units) plus "a" make 37 and still fit one
  // line.
  const std::vector<std::pair<std::string, int>> cases = {
      {a(37), 1},
      {a(38), 2},
      {a(20) + " " + a(16), 1},
      {a(20) + " " + a(17), 2},
      {a(20) + "  " + a(16), 2},  // two spaces: an empty piece between
      {" " + a(37), 1},           // a leading space is an empty first piece
      {a(37) + " ", 2},
      {a(74), 2},
      {a(75), 3},
      {a(74) + " b", 3},
      {a(200) + " b", 3},
      {smiles + "a", 1},
      {smiles + smile, 2},
  };
  const auto height = [](const std::string& text) {
    // The text is serialized as JSON so quotes and multi-byte characters are encoded correctly.
    const NodeBox b = box_of("log", json::to_string(json::Value::object({{"text", text}})));
    EXPECT_EQ(b.width, 280) << text;
    return b.height;
  };
  // The one-line height is the baseline; each expected extra line adds 14.
  const double one = height(a(37));
  for (const auto& [text, lines] : cases) EXPECT_EQ(height(text), one + 14 * (lines - 1)) << text;
}

TEST(NodeBox, RowsBeyondTheSixthReserveOneLine) {
  // find_bitmap has five params; a type with at least seven is needed.
  const NodeSpec* spec = nullptr;
  for (const NodeSpec& s : node_registry().nodes) {
    // Disabled specs are skipped, and the first spec with nine or more params is used.
    if (s.params.size() >= 9 && !s.disabled) {
      spec = &s;
      break;
    }
  }
  ASSERT_NE(spec, nullptr);
  json::Object six, nine;
  for (std::size_t i = 0; i < 9; ++i) {
    // Each value is one character long except the ninth, which has 300.
    json::Value v = std::string(i == 8 ? 300 : 1, 'x');  // the ninth row is long
    if (i < 6) six.emplace(spec->params[i].name, v);
    nine.emplace(spec->params[i].name, v);
  }
  const NodeBox a = box_of(spec->type, json::to_string(json::Value(six)));
  const NodeBox b = box_of(spec->type, json::to_string(json::Value(nine)));
  EXPECT_EQ(b.width, a.width);
  // The three rows past the sixth add one 14-high line plus 2, and the long ninth value does not
  // widen the box.
  EXPECT_EQ(b.height, a.height + 14 + 2);
}

TEST(NodeBox, DataOutputTypes) {
  const auto types = [](std::string_view type, std::string_view params, std::optional<ValueType> option = {}) {
    std::vector<std::string> out;
    for (const BoxPin& p : box_data_outputs(*node_spec(type), type, json::parse(params), option))
      out.push_back(p.name + ":" + std::string(p.type));
    return out;
  };
  using V = std::vector<std::string>;
  // get_variable takes its output type from a string type param, and any when the param is not a
  // string.
  EXPECT_EQ(types("get_variable", R"({"type": "image"})"), V{"value:image"});
  EXPECT_EQ(types("get_variable", R"({"type": 3})"), V{"value:any"});
  // option_get shows position but falls back to any for image.
  EXPECT_EQ(types("option_get", R"({"type": "image"})"), (V{"value:any", "found:bool"}));
  EXPECT_EQ(types("option_get", R"({"type": "position"})"), (V{"value:position", "found:bool"}));
  // A value literal of type image shows any and one of type asset shows asset; an option reference
  // takes the option type passed in.
  EXPECT_EQ(types("value", R"({"value": {"type": "image", "value": 1}})"), V{"value:any"});
  EXPECT_EQ(types("value", R"({"value": {"type": "asset", "value": "b"}})"), V{"value:asset"});
  EXPECT_EQ(types("value", R"({"value": {"$option": "k"}})", ValueType::Color), V{"value:color"});
  EXPECT_EQ(types("compare", "{}"), V{"result:bool"});
}

TEST(NodeBox, BoundInputShowsItsChipUpTo150) {
  // delay's one input, duration_ms, decides its width once it is bound.
  const auto width = [](PinBinding b) { return box_of("delay", "{}", false, {{std::move(b), "duration_ms"}}).width; };
  EXPECT_EQ(box_of("delay").width, 184);
  // A var chip widens the box from 184 to 263 at 19 characters and 269 at 20, and stops there: 30
  // characters also gives 269.
  EXPECT_EQ(width(PinBinding::var(std::string(19, 'v'))), 263);
  EXPECT_EQ(width(PinBinding::var(std::string(20, 'v'))), 269);
  EXPECT_EQ(width(PinBinding::var(std::string(30, 'v'))), 269);
  // A setting chip of the same length is 5 narrower.
  EXPECT_EQ(width(PinBinding::setting(std::string(19, 's'))), 258);
  // A binding on another pin changes nothing.
  EXPECT_EQ(box_of("delay", "{}", false, {{PinBinding::var(std::string(30, 'v')), "other"}}).width, 184);
}

TEST(NodeBox, PicturesFromBitmapAssets) {
  const json::Value graph = json::parse(R"({
    "assets": {"bitmaps": [{"id": "b1"}]},
    "nodes": [
      {"id": "img", "type": "value", "params": {"value": {"type": "asset", "value": "b1"}}},
      {"id": "other", "type": "value", "params": {"value": {"type": "asset", "value": "b2"}}},
      {"id": "w1", "type": "wait_for_bitmap"},
      {"id": "w2", "type": "wait_for_bitmap"},
      {"id": "w3", "type": "wait_for_bitmap"}
    ],
    "data_edges": [{"from": "img:value", "to": "w1:bitmap"}, {"from": "other:value", "to": "w2:bitmap"},
                   {"from": "img:value", "to": "w3:region"}]
  })");
  const LayoutModel model = build_layout_model(graph);
  std::vector<const LayoutNode*> nodes;
  for (const auto& n : model.nodes) nodes.push_back(&n);
  // Boxes come back in the order of the nodes passed.
  const auto boxes = measure_nodes(nodes, model.edges, model.bitmap_ids);
  const double plain = box_of("wait_for_bitmap").height;
  // The value node pointing at the declared bitmap b1 gets a picture; b2 is not declared, so the
  // other node does not.
  EXPECT_EQ(boxes[0].height, box_of("value", R"({"value": {"type": "asset", "value": "b1"}})", true).height);
  EXPECT_EQ(boxes[1].height, box_of("value", R"({"value": {"type": "asset", "value": "b2"}})").height);
  // Only w1 gains the picture's 61, since its bitmap pin is fed from b1; w2 is fed from the
  // undeclared b2, and w3 is fed through its region pin.
  EXPECT_EQ(boxes[2].height, plain + 61);
  EXPECT_EQ(boxes[3].height, plain);
  EXPECT_EQ(boxes[4].height, plain);
  // Without the value node among the measured nodes, no picture.
  const auto alone = measure_nodes({nodes[2]}, model.edges, model.bitmap_ids);
  EXPECT_EQ(alone[0].height, plain);
}

TEST(NodeBox, PinRowsAt) {
  const auto rows = pin_rows_at({"a", "b", "c"}, 36.75);
  // Rows begin 16 below the given y and step by 24.
  EXPECT_EQ(ys(rows), (std::vector<double>{52.75, 76.75, 100.75}));
}

}  // namespace
}  // namespace jorvanteli::automation
