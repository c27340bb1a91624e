// Arbitrary text through the position splice of tidy and its scanner:
// nothing crashes or recurses on depth; every JSON text is scanned whole; a
// spliced JSON text reads back as the input value with only the moved nodes'
// "pos" changed; splicing the output again changes nothing; and the layout
// model read from the text is the model of the parsed value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "jorvanteli/automation/js_text.hpp"
#include "jorvanteli/automation/layout_model.hpp"
#include "jorvanteli/automation/tidy_splice.hpp"
#include "jorvanteli/json/error.hpp"
#include "jorvanteli/json/value.hpp"

using namespace jorvanteli;
using namespace jorvanteli::automation;

namespace {

std::optional<json::Value> parse(std::string_view text) {
  try {
    return json::parse(text);
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
}

// Moves for a few likely ids; the numbers vary with the input.
std::vector<PositionMove> moves_for(std::string_view text) {
  const double xs[] = {0, 18, -0.5, 1e21, 123456.75, -36};
  const std::size_t k = text.size();
  return {{"a", xs[k % 6], xs[(k / 6) % 6]}, {"b", 90, 36}, {"", xs[(k / 3) % 6], 0}, {"a1", 1e-7, 5e-324}};
}

// The input value with the pos of every moved node set, as parsing the
// spliced text must give it.
void expected_value(json::Value& graph, const std::vector<PositionMove>& moves) {
  json::Value* nodes = graph.find("nodes");
  if (!nodes || !nodes->is_array()) return;
  for (json::Value& node : *nodes->as_array()) {
    const json::Value* id = node.find("id");
    if (!id || !id->is_string()) continue;
    const PositionMove* move = nullptr;
    for (const PositionMove& m : moves) {
      if (m.id == *id->as_string()) move = &m;  // the later move wins
    }
    if (!move) continue;
    const json::Value* old = node.find("pos");
    const json::Value* x = old ? old->find("x") : nullptr;
    const json::Value* y = old ? old->find("y") : nullptr;
    if (x && y && x->is_number() && y->is_number() && *x->as_f64() == move->x && *y->as_f64() == move->y)
      continue;  // already there: kept as written
    const std::string pos = "{\"x\":" + format_js_number(move->x) + ",\"y\":" + format_js_number(move->y) + "}";
    node.insert("pos", json::parse(pos));
  }
}

void check_scanner(std::string_view text, bool is_json) {
  JsonScanner s(text);
  try {
    s.skip_json_value();
    s.skip_whitespace();
    if (is_json && !s.at_end()) std::abort();
  } catch (const ScanError&) {
    if (is_json) std::abort();  // the scanner refuses no JSON text
  }
}

bool same(double a, double b) { return a == b || (a != a && b != b); }

void check_model(std::string_view text, const std::optional<json::Value>& doc) {
  std::optional<LayoutModel> read;
  try {
    read = read_layout_model(text);
  } catch (const json::DecodeError&) {
  }
  if (read.has_value() != doc.has_value()) std::abort();
  if (!doc) return;
  const LayoutModel built = build_layout_model(*doc);
  if (read->nodes.size() != built.nodes.size() || read->edges.size() != built.edges.size() ||
      read->bitmap_ids != built.bitmap_ids)
    std::abort();
  for (std::size_t i = 0; i < built.nodes.size(); ++i) {
    const LayoutNode &a = read->nodes[i], &b = built.nodes[i];
    if (a.id != b.id || a.type != b.type || !(*a.params == *b.params) || a.bindings != b.bindings ||
        a.option_value_type != b.option_value_type || a.pos.has_value() != b.pos.has_value() ||
        !same(a.position.x, b.position.x) || !same(a.position.y, b.position.y))
      std::abort();
  }
  for (std::size_t i = 0; i < built.edges.size(); ++i) {
    const LayoutEdge &a = read->edges[i], &b = built.edges[i];
    if (a.from != b.from || a.from_pin != b.from_pin || a.to != b.to || a.to_pin != b.to_pin || a.is_data != b.is_data)
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<json::Value> doc = parse(text);
  check_scanner(text, doc.has_value());
  check_model(text, doc);

  const std::vector<PositionMove> moves = moves_for(text);
  auto result = splice_positions(text, moves);
  auto* spliced = std::get_if<SpliceResult>(&result);
  if (!spliced) {
    if (doc && doc->is_object()) std::abort();  // every JSON object is accepted
    return 0;
  }
  if (spliced->edits == 0 && spliced->text != text) std::abort();
  auto again = splice_positions(spliced->text, moves);
  auto* second = std::get_if<SpliceResult>(&again);
  if (!second || second->edits != 0 || second->text != spliced->text) std::abort();
  if (!doc) return 0;
  json::Value expected = *doc;
  expected_value(expected, moves);
  const std::optional<json::Value> out = parse(spliced->text);
  if (!out || !(*out == expected)) std::abort();

  return 0;
}
