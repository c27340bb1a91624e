/*
 * Estimates the size of each node box in the editor canvas and the vertical positions of its exec
 * and data pin rows. The width is the largest of the header, the parameter rows, the exec section
 * and the data section, plus 2, rounded up and clamped to 184..280. The height is built by moving
 * a running top down past the header (taller with a picture), the wrapped parameter rows, the exec
 * section and the data section. measure_nodes caches the per-type TypeMetrics and decides for each
 * node whether it shows a bitmap picture.
 */
#include "jorvanteli/automation/node_box.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "jorvanteli/automation/errors.hpp"
#include "jorvanteli/automation/js_text.hpp"
#include "jorvanteli/automation/natural_order.hpp"
#include "jorvanteli/platform/unicode.hpp"
#include "node_box_text.hpp"

namespace jorvanteli::automation {

namespace {

constexpr double kMinWidth = 184;
constexpr double kMaxWidth = 280;
constexpr std::size_t kShownRows = 6;

// The type text is measured at 9 * 0.6 per unit, with one more unit when the pin is optional; a
// required "int" pin adds 3 * 5.4 = 16.2 to its name width.
double pin_width(const BoxPin& p) {
  return box_text::pin_name_width(p.name) +
         static_cast<double>((p.optional ? 1 : 0) + utf16_length(p.type)) * 9 * 0.6;
}

double binding_chip_width(const PinBinding& b) {
  const auto len = static_cast<double>(utf16_length(b.name));
  // A Var chip counts two more units than its name: for name "x", Var gives 6 + 18 + 12 = 36 and
  // the other kind gives 13 + 6 + 12 = 31, both capped at 150.
  const double w = b.kind == PinBinding::Kind::Var ? 6 + 6 * (len + 2) + 12 : 13 + 6 * len + 12;
  return std::min(w, 150.0);
}

// The text when it is one of the first `count` value type names.
std::optional<std::string_view> value_type_word(const json::Value* v, std::size_t count) {
  if (!v || !v->is_string()) return std::nullopt;
  const auto names = value_type_names();
  // Only a prefix of the names list is accepted, so each node type allows a different number of
  // value types.
  for (std::size_t i = 0; i < count && i < names.size(); ++i) {
    if (names[i] == *v->as_string()) return names[i];
  }
  return std::nullopt;
}

std::vector<std::string> pin_names(const std::vector<BoxPin>& pins) {
  std::vector<std::string> out;
  out.reserve(pins.size());
  for (const BoxPin& p : pins) out.push_back(p.name);
  return out;
}

// The help document, or nullptr when it cannot be read.
const NodeHelpDoc* help_doc() {
  // A registry failure is swallowed, so measuring falls back to the spec label, the raw category
  // and "run".
  try {
    return &node_help_doc();
  } catch (const RegistryError&) {
    return nullptr;
  }
}

// Rows are 20 high with 4 between them plus 12 padding: 3 rows give 60 + 12 + 8 = 80. Callers pass
// at least 1, because each section is drawn only when it has a row.
double section_height(std::size_t rows) {
  const auto m = static_cast<double>(rows);
  return 20 * m + 12 + 4 * (m - 1);
}

std::string value_text(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Bool: return *v.as_bool() ? "true" : "false";
    case json::Kind::Int:
    case json::Kind::UInt:
    case json::Kind::Float: return format_js_number(*v.as_f64());
    // An empty string is shown as U+2205 so that the row is not blank.
    case json::Kind::String: return v.as_string()->empty() ? "\u2205" : *v.as_string();
    case json::Kind::Object:
      // An object with r, g and b members renders as a hex colour, for example {r:255,g:0,b:16}
      // gives "#ff0010". Alpha is appended unless it is the number 255.
      if (v.find("r") && v.find("g") && v.find("b")) {
        std::string out = "#" + color_channel_hex(v.find("r")) + color_channel_hex(v.find("g")) +
                          color_channel_hex(v.find("b"));
        const json::Value* a = v.find("a");
        if (a && !(a->is_number() && *a->as_f64() == 255)) out += color_channel_hex(a);
        return out;
      }
      return write_js_json(v);
    default: return write_js_json(v);
  }
}

}  // namespace

std::string color_channel_hex(const json::Value* value) {
  // A missing or non-numeric channel prints "00". Other values are truncated and clamped, so 171.9
  // gives "ab", 300 gives "ff" and -3 gives "00".
  if (!value || !value->is_number()) return "00";
  const double t = std::trunc(*value->as_f64());
  const int c = static_cast<int>(std::clamp(t, 0.0, 255.0));
  static constexpr char hex[] = "0123456789abcdef";
  return {hex[c >> 4], hex[c & 0xF]};
}

// True only for an object {type: "asset", value: id} whose id is non-empty and listed in
// bitmap_ids.
bool value_asset_bitmap(const std::unordered_set<std::string>& bitmap_ids, const json::Value* value) {
  if (!value || !value->is_object()) return false;
  const json::Value* type = value->find("type");
  const json::Value* id = value->find("value");
  return type && type->is_string() && *type->as_string() == "asset" && id && id->is_string() &&
         !id->as_string()->empty() && bitmap_ids.contains(*id->as_string());
}

// Three node types take their output type from params: get_variable accepts the first 9 value type
// names, option_get the first 6, and value the first 8 read from params.value.type, then
// option_value_type. Anything unmatched falls back to the Any pin type. Every other type copies
// the catalogue outputs.
std::vector<BoxPin> box_data_outputs(const NodeSpec& spec, std::string_view type, const json::Value& params,
                                     std::optional<ValueType> option_value_type) {
  const std::string_view any = name_of(PinType::Any);
  if (type == "get_variable") {
    return {{"value", value_type_word(params.find("type"), 9).value_or(any), false}};
  }
  if (type == "option_get") {
    return {{"value", value_type_word(params.find("type"), 6).value_or(any), false},
            {"found", name_of(PinType::Bool), false}};
  }
  if (type == "value") {
    const json::Value* value = params.find("value");
    std::optional<std::string_view> t = value_type_word(value ? value->find("type") : nullptr, 8);
    if (!t && option_value_type) t = name_of(*option_value_type);
    return {{"value", t.value_or(any), false}};
  }
  std::vector<BoxPin> out;
  out.reserve(spec.outputs.size());
  for (const PinSpec& p : spec.outputs) out.push_back({p.name, name_of(p.type), p.optional});
  return out;
}

std::vector<std::string> exec_output_names(const NodeSpec& spec, const json::Value& params) {
  // The count of a sequence is floored and clamped to 1..32, with 2 when it is missing or not a
  // number; 3.7 gives outputs "0", "1" and "2".
  if (spec.type != "sequence") return spec.exec_out;
  double n = 2;
  if (const json::Value* count = params.find("count"); count && count->is_number()) n = std::floor(*count->as_f64());
  const int count = static_cast<int>(std::clamp(n, 1.0, 32.0));
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(std::to_string(i));
  return out;
}

std::vector<ParamRow> node_param_rows(const NodeSpec& spec, const json::Value& params) {
  std::vector<ParamRow> rows;
  // Rows follow the order of spec.params, and a parameter that is absent or null gets no row.
  if (!params.is_object() || params.size() == 0) return rows;
  for (const ParamSpec& p : spec.params) {
    const json::Value* v = params.find(p.name);
    if (!v || v->is_null()) continue;
    // A single-member {"$option": key} object shows as a chip holding the option key.
    if (v->is_object() && v->size() == 1) {
      if (const json::Value* key = v->find("$option"); key && key->is_string()) {
        rows.push_back({p.name, *key->as_string(), true});
        continue;
      }
    }
    // A literal parameter labels its row with the literal's type name, or "?" when that is
    // missing, and shows its inner value as JSON.
    if (p.type == ParamType::Literal && v->is_object()) {
      const json::Value* type = v->find("type");
      const json::Value* inner = v->find("value");
      rows.push_back({type && type->is_string() ? *type->as_string() : "?", inner ? write_js_json(*inner) : "",
                      false});
      continue;
    }
    rows.push_back({p.name, value_text(*v), false});
  }
  return rows;
}

std::vector<PinRow> pin_rows_at(const std::vector<std::string>& names, double top) {
  std::vector<PinRow> rows;
  rows.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    rows.push_back({names[i], top + 6 + 10 + 24 * static_cast<double>(i)});
  return rows;
}

namespace {

// What a box takes from its node type alone, worked out once per type.
struct TypeMetrics {
  const NodeSpec* spec = nullptr;  // none: the fallback box
  std::vector<BoxPin> inputs;
  std::vector<std::string> input_names;
  std::vector<BoxPin> outputs;        // the catalogue's, unless typed per node
  std::vector<std::string> output_names;
  bool typed_outputs = false;         // Get Variable, Get Option, Value
  double header = 0;          // title, category and padding
  double exec_in_part = 32;   // the exec-input label and padding
  double exec_out_width = 0;  // the widest exec output label (not for sequence)
};

// An unknown type yields metrics with a null spec, which measured_box turns into the fallback box.
// Typed outputs are left empty because they depend on each node's params. The header is the title
// width plus the upper-cased category width plus 16, and the help document's labels replace the
// spec's when present.
TypeMetrics type_metrics(std::string_view type) {
  TypeMetrics m;
  m.spec = node_spec(type);
  if (!m.spec) return m;
  const NodeSpec& spec = *m.spec;
  const NodeHelpDoc* help = help_doc();
  m.inputs.reserve(spec.inputs.size());
  for (const PinSpec& p : spec.inputs) m.inputs.push_back({p.name, name_of(p.type), p.optional});
  m.input_names = pin_names(m.inputs);
  m.typed_outputs = type == "get_variable" || type == "option_get" || type == "value";
  if (!m.typed_outputs) {
    m.outputs = box_data_outputs(spec, type, json::Value(), std::nullopt);
    m.output_names = pin_names(m.outputs);
  }
  std::string_view title = spec.label;
  std::string_view category = name_of(spec.category);
  std::string_view exec_input = "run";
  if (help) {
    if (auto it = help->nodes.find(type); it != help->nodes.end()) title = it->second.label;
    if (auto it = help->categories.find(category); it != help->categories.end()) category = it->second;
    exec_input = help->exec_input;
  }
  m.header = box_text::title_width(title) + box_text::category_width(platform::to_upper(category)) + 16;
  if (!spec.exec_in.empty()) m.exec_in_part = box_text::exec_label_width(platform::to_upper(exec_input)) + 32;
  for (const std::string& name : spec.exec_out)
    m.exec_out_width = std::max(m.exec_out_width, box_text::exec_label_width(platform::to_upper(name)));
  return m;
}

NodeBox measured_box(const TypeMetrics& m, std::string_view id, std::string_view type, const json::Value& params,
                     const BindingList& bindings, std::optional<ValueType> option_value_type, bool has_picture) {
  NodeBox box;
  box.id = std::string(id);
  // An unknown type gets a fixed 184 by 37.75 box with no pin rows.
  if (!m.spec) {
    box.width = kMinWidth;
    box.height = 37.75;
    return box;
  }
  const NodeSpec& spec = *m.spec;
  const std::vector<BoxPin>& inputs = m.inputs;
  std::vector<BoxPin> typed;
  std::vector<std::string> typed_names;
  if (m.typed_outputs) {
    typed = box_data_outputs(spec, type, params, option_value_type);
    typed_names = pin_names(typed);
  }
  const std::vector<BoxPin>& outputs = m.typed_outputs ? typed : m.outputs;
  const std::vector<std::string>& output_names = m.typed_outputs ? typed_names : m.output_names;
  std::vector<std::string> counted;
  if (spec.type == "sequence") counted = exec_output_names(spec, params);
  const std::vector<std::string>& exec_out = spec.type == "sequence" ? counted : spec.exec_out;
  const std::vector<ParamRow> rows = node_param_rows(spec, params);
  const std::size_t r_count = rows.size();
  // At most six parameter rows are measured and wrapped.
  const std::size_t shown = std::min(r_count, kShownRows);

  // Width.
  const double header = m.header;
  double label_width = 0;
  double rows_width = 0;
  if (shown > 0) {
    std::size_t label_len = 0;
    double value_width = 0;
    for (std::size_t i = 0; i < shown; ++i) {
      // Labels are measured by their longest unit count at 6 per unit. Values take 6 per unit,
      // plus 14 for a chip.
      label_len = std::max(label_len, utf16_length(rows[i].label));
      value_width = std::max(value_width, (rows[i].chip ? 14 : 0) +
                                              static_cast<double>(utf16_length(rows[i].value)) * 10 * 0.6);
    }
    label_width = static_cast<double>(label_len) * 10 * 0.6;
    rows_width = label_width + 24 + 8 + value_width;
  }
  const bool exec_section = !spec.exec_in.empty() || !exec_out.empty();
  double exec_width = 0;
  if (exec_section) {
    double outs = m.exec_out_width;
    // Sequence exec labels depend on each node's count, so they are measured here, as given and
    // not upper-cased.
    if (spec.type == "sequence") {
      outs = 0;
      for (const std::string& name : exec_out) outs = std::max(outs, box_text::exec_label_width(name));
    }
    exec_width = outs + m.exec_in_part;
  }
  const bool data_section = !inputs.empty() || !outputs.empty();
  double data_width = 0;
  if (data_section) {
    double in_col = 0, out_col = 0;
    for (const BoxPin& p : inputs) {
      // A bound input pin is measured with the chip of the first binding naming it, in place of
      // its type text.
      const auto bound = std::find_if(bindings.begin(), bindings.end(), [&](const auto& b) { return b.second == p.name; });
      in_col = std::max(in_col, bound == bindings.end()
                                    ? pin_width(p)
                                    : box_text::pin_name_width(p.name) + binding_chip_width(bound->first));
    }
    for (const BoxPin& p : outputs) out_col = std::max(out_col, pin_width(p));
    data_width = in_col + 32 + out_col;
  }
  // For example, a widest part of 200.3 gives ceil(202.3) = 203, which lies inside the 184..280
  // clamp.
  box.width = std::clamp(std::ceil(std::max({header, rows_width, exec_width, data_width}) + 2), kMinWidth, kMaxWidth);

  // Height and pin rows.
  double top = has_picture ? 97.75 : 36.75;
  if (r_count > 0) {
    // Counts the characters that fit in the value column at 6 each: width 280 with label width 30
    // gives floor(216 / 6) = 36.
    const long long per_line = static_cast<long long>(std::floor((box.width - 2 - 24 - label_width - 8) / 6));
    // Seven or more rows add one line, and below one gap, beyond the six that are shown.
    long long total = r_count >= 7 ? 1 : 0;
    for (std::size_t i = 0; i < shown; ++i) {
      if (rows[i].chip) {
        total += 1;
      } else {
        // A column narrower than one character counts as 3 lines, the wrap limit; wrapped_lines
        // also needs a width of at least 1 because it divides by it.
        total += per_line < 1 ? 3 : box_text::wrapped_lines(rows[i].value, per_line);
      }
    }
    const double extra = static_cast<double>(shown - 1) + (r_count >= 7 ? 1 : 0);
    // Two single-line rows out of two give 14 * 2 + 13 + 2 * 1 = 43.
    top += 14 * static_cast<double>(total) + 13 + 2 * extra;
  }
  if (exec_section) {
    // Exec inputs and outputs start at the same top, and the taller side sets the section height.
    box.exec_in = pin_rows_at(spec.exec_in, top);
    box.exec_out = pin_rows_at(exec_out, top);
    top += section_height(std::max(spec.exec_in.size(), exec_out.size()));
  }
  if (data_section) {
    // One unit separates the data section from the exec section above it.
    if (exec_section) top += 1;
    box.inputs = pin_rows_at(m.input_names, top);
    box.outputs = pin_rows_at(output_names, top);
    top += section_height(std::max(inputs.size(), outputs.size()));
  }
  box.height = std::ceil(top + 1);
  return box;
}

}  // namespace

NodeBox node_box(std::string_view id, std::string_view type, const json::Value& params, const BindingList& bindings,
                 std::optional<ValueType> option_value_type, bool has_picture) {
  return measured_box(type_metrics(type), id, type, params, bindings, option_value_type, has_picture);
}

std::vector<NodeBox> measure_nodes(const std::vector<const LayoutNode*>& nodes, const std::vector<LayoutEdge>& edges,
                                   const std::unordered_set<std::string>& bitmap_ids) {
  // If the registry cannot be read, no type counts as taking a bitmap, and only value nodes can
  // get a picture.
  std::unordered_set<std::string_view> bitmap_types;
  try {
    for (const NodeSpec& spec : node_registry().nodes) {
      if (spec.input("bitmap")) bitmap_types.insert(spec.type);
    }
  } catch (const RegistryError&) {
  }
  std::unordered_map<std::string_view, const LayoutEdge*> into_bitmap;
  for (const LayoutEdge& e : edges) {
    // When several data edges enter one node's "bitmap" pin, the last one in the list wins.
    if (e.is_data && e.to_pin == "bitmap") into_bitmap.insert_or_assign(e.to, &e);
  }
  std::unordered_map<std::string_view, const LayoutNode*> by_id;
  // The id index is only built when some edge feeds a bitmap pin.
  if (!into_bitmap.empty()) {
    by_id.reserve(nodes.size());
    for (const LayoutNode* n : nodes) by_id.emplace(n->id, n);
  }

  // The keys view the nodes' own type strings, so the cache is valid only during this call.
  std::unordered_map<std::string_view, TypeMetrics> by_type;
  std::vector<NodeBox> boxes;
  boxes.reserve(nodes.size());
  for (const LayoutNode* n : nodes) {
    bool picture = false;
    if (n->type == "value") {
      picture = value_asset_bitmap(bitmap_ids, n->params->find("value"));
    } else if (bitmap_types.contains(n->type)) {
      if (auto e = into_bitmap.find(n->id); e != into_bitmap.end()) {
        auto from = by_id.find(e->second->from);
        // A node shows a picture when its bitmap input comes straight from a value node holding a
        // known bitmap asset.
        picture = from != by_id.end() && from->second->type == "value" &&
                  value_asset_bitmap(bitmap_ids, from->second->params->find("value"));
      }
    }
    auto metrics = by_type.find(n->type);
    if (metrics == by_type.end()) metrics = by_type.emplace(n->type, type_metrics(n->type)).first;
    boxes.push_back(measured_box(metrics->second, n->id, n->type, *n->params, n->bindings, n->option_value_type, picture));
  }
  return boxes;
}

}  // namespace jorvanteli::automation
