/*
 * Builds the node catalogue that `macros nodes` shows, in two ways. render_node_catalogue reads
 * the prepared listing text, whose first line is a JSON object of type and category lists and
 * whose other lines each hold one node's tab-separated cells ending in that node's compact JSON.
 * Listing walks those lines as views and copies nothing until a line is used. node_catalogue_json
 * and catalogue_lists_json build the same shapes from registry specs instead. Malformed data on
 * either path becomes a decode error through catalogue_error, and the text renderers read the
 * parsed JSON leniently, showing empty text or "-" where a key is missing or of the wrong kind.
 */
#include "ops/nodes.hpp"

#include <array>

#include "jorvanteli/automation/errors.hpp"
#include "jorvanteli/json/error.hpp"
#include "jorvanteli/json/writer.hpp"

namespace jorvanteli::cli::ops {

namespace {

namespace am = automation;
using json::Value;

// Index i holds the table text of the ParamType whose value is i; param_type_text tries each index
// from 0 to 6 and returns a name it cannot match unchanged.
constexpr std::array<std::string_view, 7> kParamTypeText = {"Int", "Float", "Bool", "String",
                                                            "Literal", "Color", "TypeId"};
constexpr std::string_view kHint = "`jorvanteli macros nodes <type>` shows a node's pins and params.";

// Each catalogue failure in this file ends here, as a decode error whose text starts with "node
// catalogue: ".
AppError catalogue_error(std::string reason) { return AppError::decode("node catalogue: " + reason); }

// A RawJson default carries JSON text, which is parsed so the output holds a JSON value rather
// than a quoted string; text that does not parse is a catalogue error. Every other kind goes
// through param_value_to_json.
Value default_json(const am::ParamValue& value) {
  if (const auto* raw = std::get_if<am::RawJson>(&value)) {
    try {
      return json::parse(raw->text);
    } catch (const json::DecodeError& e) {
      throw catalogue_error(e.display());
    }
  }
  return am::param_value_to_json(value);
}

Value pins_json(const std::vector<am::PinSpec>& pins) {
  json::Array out;
  for (const auto& p : pins) {
    Value pin = Value::object({{"name", Value(p.name)}, {"type", Value(pin_type_name(p.type))}});
    if (p.optional) pin.insert("optional", Value(true));
    out.push_back(std::move(pin));
  }
  return Value(std::move(out));
}

Value names_json(const std::vector<std::string>& names) {
  json::Array out(names.begin(), names.end());
  return Value(std::move(out));
}

template <typename T>
Value name_list(const std::vector<T>& values) {
  json::Array out;
  for (const auto& v : values) out.push_back(Value(am::name_of(v)));
  return Value(std::move(out));
}

}  // namespace

std::string_view pin_type_name(am::PinType type) { return am::name_of(type); }
std::string_view param_type_name(am::ParamType type) { return am::name_of(type); }

// For pins a (optional) and b, it gives "a:T?, b:U", with T and U their pin type names; an empty
// list gives "-" rather than empty text.
std::string pin_list_text(const std::vector<am::PinSpec>& pins) {
  if (pins.empty()) return "-";
  std::string out;
  for (std::size_t i = 0; i < pins.size(); ++i) {
    if (i) out += ", ";
    out += pins[i].name;
    out += ':';
    out += pin_type_name(pins[i].type);
    if (pins[i].optional) out += '?';
  }
  return out;
}

// A param's default, options, min, max and required appear only when set, and "disabled" and
// "description" likewise at node level, so the object carries only what the spec has.
Value node_catalogue_json(const am::NodeSpec& spec) {
  json::Array params;
  for (const auto& p : spec.params) {
    Value param = Value::object({{"name", Value(p.name)}, {"type", Value(param_type_name(p.type))}});
    if (p.default_value) param.insert("default", default_json(*p.default_value));
    if (!p.options.empty()) param.insert("options", names_json(p.options));
    if (p.min) param.insert("min", Value(*p.min));
    if (p.max) param.insert("max", Value(*p.max));
    if (p.required) param.insert("required", Value(true));
    params.push_back(std::move(param));
  }
  Value out = Value::object({
      {"type", Value(spec.type)},
      {"label", Value(spec.label)},
      {"category", Value(am::name_of(spec.category))},
      {"kind", Value(am::name_of(spec.kind))},
      {"params", Value(std::move(params))},
      {"inputs", pins_json(spec.inputs)},
      {"outputs", pins_json(spec.outputs)},
      {"exec_in", names_json(spec.exec_in)},
      {"exec_out", names_json(spec.exec_out)},
  });
  if (spec.disabled) out.insert("disabled", Value(true));
  if (spec.description) out.insert("description", Value(*spec.description));
  // node_help may throw RegistryError, which becomes a catalogue error; when it finds help for the
  // type, its description is inserted after any description from the spec.
  try {
    if (const am::NodeHelp* help = am::node_help(spec.type)) out.insert("description", Value(help->description));
  } catch (const am::RegistryError& e) {
    throw catalogue_error(e.detail());
  }
  return out;
}

// Categories become objects of name, label and color; option type names come from
// option_type_names rather than the registry; the other three lists hold each entry's name.
Value catalogue_lists_json(const am::NodeRegistry& registry) {
  json::Array categories;
  for (const auto& c : registry.categories) {
    categories.push_back(Value::object(
        {{"name", Value(am::name_of(c.name))}, {"label", Value(c.label)}, {"color", Value(c.color)}}));
  }
  json::Array option_types;
  for (auto name : am::option_type_names()) option_types.push_back(Value(name));
  return Value::object({
      {"categories", Value(std::move(categories))},
      {"option_types", Value(std::move(option_types))},
      {"param_types", name_list(registry.param_types)},
      {"pin_types", name_list(registry.pin_types)},
      {"value_types", name_list(registry.value_types)},
  });
}

namespace {

// One node type's line of the prepared listing.
struct ListedNode {
  // Every view points into the listing text and is valid only while that text is.
  std::string_view type;
  std::string_view category;
  std::string_view kind;  // as tables show it
  std::string_view label;
  bool disabled = false;
  // The sixth cell is everything after the fifth tab, so any tabs inside the JSON stay part of it.
  std::string_view json;  // compact
};

// Walks the prepared listing line by line; nothing of it is copied until a
// line is used.
class Listing {
 public:
  // The first line becomes lists_ and everything after its newline becomes rest_; text with no
  // newline at all has no node lines.
  Listing() : text_(am::builtin_node_listing_text()) {
    const std::size_t end = text_.find('\n');
    lists_ = text_.substr(0, end);
    rest_ = end == std::string_view::npos ? std::string_view() : text_.substr(end + 1);
  }

  // The type and category lists as one JSON object.
  Value lists() const {
    Value lists = parse(lists_);
    if (!lists.is_object()) throw catalogue_error("node-listing.tsv: the first line is no object");
    return lists;
  }

  // The first line of that node type (the registry's lookup wins the first too).
  std::optional<ListedNode> find(std::string_view type) const {
    std::optional<ListedNode> found;
    // Returning false stops the walk at the first match, so later lines of the same type are never
    // seen.
    each([&](const ListedNode& node) {
      if (node.type != type) return true;
      found = node;
      return false;
    });
    return found;
  }

  // Calls `visit` with each node line in catalogue order while it answers true.
  template <typename F>
  void each(F&& visit) const {
    std::string_view rest = rest_;
    // A final newline leaves rest empty and ends the loop, so no empty last line is split; an
    // empty line in the middle is split and fails for having too few cells.
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (!visit(split(line))) return;
    }
  }

  static Value parse(std::string_view json) {
    try {
      return json::parse(json);
    } catch (const json::DecodeError& e) {
      throw catalogue_error("node-listing.tsv: " + e.display());
    }
  }

 private:
  // Cuts five cells at the first five tabs and keeps the rest as the sixth: for t, c, k, l, an
  // empty cell and {} separated by tabs, it gives type t, category c, kind k, label l, not
  // disabled, json {}. Fewer than five tabs throw.
  static ListedNode split(std::string_view line) {
    std::array<std::string_view, 6> cells;
    for (std::size_t i = 0; i + 1 < cells.size(); ++i) {
      const std::size_t tab = line.find('\t');
      if (tab == std::string_view::npos) throw catalogue_error("node-listing.tsv: a line has too few cells");
      cells[i] = line.substr(0, tab);
      line.remove_prefix(tab + 1);
    }
    cells[5] = line;
    return {cells[0], cells[1], cells[2], cells[3], cells[4] == "disabled", cells[5]};
  }

  std::string_view text_;
  std::string_view lists_;
  std::string_view rest_;
};

// A missing or non-string value reads as empty; returning a reference to a static empty string
// avoids a copy and outlives the call.
const std::string& text_of(const Value* v) {
  static const std::string kEmpty;
  return v && v->is_string() ? *v->as_string() : kEmpty;
}

const json::Array& items_of(const Value& object, std::string_view key) {
  static const json::Array kNone;
  const Value* v = object.find(key);
  return v && v->is_array() ? *v->as_array() : kNone;
}

std::string listed_names(const Value& node, std::string_view key) {
  const json::Array& names = items_of(node, key);
  if (names.empty()) return "-";
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += text_of(&names[i]);
  }
  return out;
}

// Rebuilds pin_list_text's format from the JSON; "?" is added only when "optional" equals true,
// and a pin lacking name or type shows empty text beside the colon.
std::string listed_pins(const Value& node, std::string_view key) {
  const json::Array& pins = items_of(node, key);
  if (pins.empty()) return "-";
  std::string out;
  for (std::size_t i = 0; i < pins.size(); ++i) {
    if (i) out += ", ";
    out += text_of(pins[i].find("name"));
    out += ':';
    out += text_of(pins[i].find("type"));
    if (const Value* optional = pins[i].find("optional"); optional && *optional == Value(true)) out += '?';
  }
  return out;
}

std::string_view param_type_text(std::string_view name) {
  for (std::size_t i = 0; i < kParamTypeText.size(); ++i) {
    if (param_type_name(static_cast<am::ParamType>(i)) == name) return kParamTypeText[i];
  }
  return name;
}

// Params are joined by "; " and options by "|". A param n with default 3, options x and y and
// required true reads "n (T) default 3 one of x|y required", T being the table text of its type;
// the default is printed as JSON, so a string default keeps its quotes.
std::string listed_params(const Value& node) {
  const json::Array& params = items_of(node, "params");
  if (params.empty()) return "-";
  std::string out;
  for (std::size_t i = 0; i < params.size(); ++i) {
    const Value& p = params[i];
    if (i) out += "; ";
    out += text_of(p.find("name"));
    out += " (";
    out += param_type_text(text_of(p.find("type")));
    out += ')';
    if (const Value* d = p.find("default")) out += " default " + json::to_string(*d);
    if (const json::Array& options = items_of(p, "options"); !options.empty()) {
      out += " one of ";
      for (std::size_t j = 0; j < options.size(); ++j) {
        if (j) out += '|';
        out += text_of(&options[j]);
      }
    }
    if (const Value* required = p.find("required"); required && *required == Value(true)) out += " required";
  }
  return out;
}

CommandOutput render_one_node(const ListedNode& node) {
  Value json = Listing::parse(node.json);
  std::string text = render_fields({
      {"type", std::string(node.type)},
      {"label", std::string(node.label)},
      {"category", std::string(node.category)},
      {"kind", std::string(node.kind)},
      {"description", text_of(json.find("description"))},
      {"exec in", listed_names(json, "exec_in")},
      {"exec out", listed_names(json, "exec_out")},
      {"inputs", listed_pins(json, "inputs")},
      {"outputs", listed_pins(json, "outputs")},
      {"params", listed_params(json)},
  });
  return CommandOutput{std::move(text), std::nullopt, std::move(json)};
}

}  // namespace

// Answers from the listing prepared with the built-in documents: one node
// type costs one line, and the registry is never built here.
CommandOutput render_node_catalogue(const NodesArgs& args) {
  const Listing listing;
  if (args.node_type) {
    auto node = listing.find(*args.node_type);
    if (!node) throw AppError::not_found("node type", *args.node_type);
    return render_one_node(*node);
  }
  json::Array nodes;
  std::vector<std::vector<std::string>> rows;
  listing.each([&](const ListedNode& node) {
    // Returning true keeps the walk going past skipped lines; disabled types never enter the list,
    // though find still returns them.
    if (node.disabled || (args.category && node.category != *args.category)) return true;
    nodes.push_back(Listing::parse(node.json));
    rows.push_back({std::string(node.type), std::string(node.category), std::string(node.kind),
                    std::string(node.label)});
    return true;
  });
  // A category that matches no enabled node is not found, even when only disabled nodes carry it;
  // with no category, an empty list just shows "no nodes".
  if (args.category && rows.empty()) throw AppError::not_found("node category", *args.category);
  Value json = listing.lists();
  json.insert("nodes", Value(std::move(nodes)));
  std::string text = render_table({"TYPE", "CATEGORY", "KIND", "LABEL"}, rows, "no nodes");
  text += "\n\n";
  text += kHint;
  return CommandOutput{std::move(text), std::nullopt, std::move(json)};
}

}  // namespace jorvanteli::cli::ops
