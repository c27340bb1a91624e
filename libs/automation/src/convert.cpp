/*
 * Turns chosen source nodes of a JSON graph (Value, Get Variable, Get Setting and Screen Point)
 * into pin bindings on the nodes their value wires feed, declaring a new variable when one is
 * needed. convert_to_variable reads the declared variables and hands the graph to a Converter,
 * which works on a copy. For each id in turn it finds the node, builds either a Conversion or a
 * refusal, and applies a Conversion to the copy at once. Each later id therefore sees the names,
 * wires and nodes left by the earlier ones. finish writes the copy back only when something
 * converted; otherwise the caller's graph stays as it was and the refusals come back as the error.
 */
#include "jorvanteli/automation/convert.hpp"

#include <array>
#include <map>
#include <set>
#include <utility>

#include "jorvanteli/automation/binding_edits.hpp"
#include "jorvanteli/automation/options.hpp"
#include "jorvanteli/automation/variable_edits.hpp"
#include "jorvanteli/platform/unicode.hpp"

namespace jorvanteli::automation {

namespace {

using json::Value;
using NodeTypes = std::map<std::string, std::string, std::less<>>;
using Taken = std::set<std::string, std::less<>>;

// Indexed by the RefusalReason value, so the order must follow that enum's order.
constexpr std::array<std::string_view, 8> kRefusalNames = {
    "not_source", "no_wires", "no_type", "no_name", "computed_key", "computed_point", "unknown_setting",
    "type_conflict",
};

// Each message shares its index with the name in kRefusalNames.
constexpr std::array<std::string_view, 8> kRefusalMessages = {
    "only a Value, Get Variable, Get Setting or Screen Point node converts",
    "nothing reads its value",
    "its value has no variable type",
    "it names no variable or setting",
    "its setting key is worked out while the macro runs",
    "its x or y is worked out while the macro runs",
    "the options menu has no such setting",
    "a pin it feeds does not take its type",
};

// What one source node turns into, before it is applied.
struct Conversion {
  // The binding that every pin fed by the wires receives.
  PinBinding binding;
  // The data edges leaving the source pin; apply() replaces them with the binding and drops them.
  std::vector<GraphEdge> wires;
  std::optional<GraphVariable> variable;
  // Set only when a Get Variable name is not a valid variable name and a new name is used instead.
  std::optional<std::pair<std::string, std::string>> rename;  // old, new
};

using Built = std::variant<Conversion, RefusalReason>;

// Gives an empty view for a null or non-string value, so comparing it with a node type simply
// fails.
std::string_view text_or_empty(const Value* v) {
  return v && v->is_string() ? std::string_view(*v->as_string()) : std::string_view();
}

// Null when the graph is not an object, or the member is absent or not an array. The overload
// below is the mutable twin.
const json::Array* array_member(const Value& graph, std::string_view key) {
  const Value* m = graph.is_object() ? graph.find(key) : nullptr;
  return m && m->is_array() ? m->as_array() : nullptr;
}

json::Array* array_member(Value& graph, std::string_view key) {
  Value* m = graph.is_object() ? graph.find(key) : nullptr;
  return m && m->is_array() ? m->as_array() : nullptr;
}

// {"$option": "<key>"}: the key, else nullptr.
const std::string* option_reference(const Value* v) {
  // The reference must be an object with exactly one member, so {"$option":"k","x":1} is not a
  // reference.
  if (!v || !v->is_object() || v->size() != 1) return nullptr;
  const Value* key = v->find("$option");
  return key && key->is_string() ? key->as_string() : nullptr;
}

Conversion make_conversion(std::vector<GraphEdge> wires, PinBinding binding) {
  return Conversion{std::move(binding), std::move(wires), std::nullopt, std::nullopt};
}

GraphVariable new_variable(std::string name, std::string type, Value default_value, bool persist = false) {
  return GraphVariable{std::move(name), std::move(type), std::move(default_value), std::string(), persist};
}

// Exact equality with true: a persist param of 1 or "true" does not count. Any Set Variable node
// of that name that persists is enough.
bool set_variable_persists(const json::Array* nodes, std::string_view name) {
  if (!nodes) return false;
  for (const Value& n : *nodes) {
    if (!n.is_object() || text_or_empty(n.find("type")) != "set_variable") continue;
    const Value* node_name = node_param(n, "name");
    const Value* persist = node_param(n, "persist");
    if (node_name && node_name->is_string() && *node_name->as_string() == name && persist &&
        *persist == Value(true)) {
      return true;
    }
  }
  return false;
}

// A Screen Point coordinate that is a literal number: the param, or the
// catalogue's default when the param is absent.
std::optional<Value> literal_number_param(const Value& node, const NodeSpec* spec, std::string_view name) {
  // A param that is present but not a number (for example a string) refuses the point. Only an
  // absent param falls back to the catalogue default.
  if (const Value* held = node_param(node, name)) {
    if (held->is_number()) return *held;
    return std::nullopt;
  }
  const ParamSpec* param = spec ? spec->param(name) : nullptr;
  if (!param || !param->default_value) return std::nullopt;
  Value v = param_value_to_json(*param->default_value);
  if (!v.is_number()) return std::nullopt;
  return v;
}

// String, Select and Key settings all leave the switch and read as "string".
std::string_view setting_type_name(OptionType type) {
  switch (type) {
    case OptionType::Bool: return "bool";
    case OptionType::Int: return "int";
    case OptionType::Float: return "float";
    case OptionType::Color: return "color";
    case OptionType::Position: return "position";
    case OptionType::String:
    case OptionType::Select:
    case OptionType::Key: break;
  }
  return "string";
}

// The first option with the key is used. The readers' pins must accept that setting's variable
// type.
Built convert_setting_source(const std::vector<OptionDef>& options, const NodeTypes& index,
                             std::vector<GraphEdge> wires, const std::string& key) {
  const OptionDef* def = nullptr;
  for (const auto& o : options) {
    if (o.key == key) {
      def = &o;
      break;
    }
  }
  if (!def) return RefusalReason::UnknownSetting;
  if (!edges_accept_type(wires, index, setting_type_name(def->type))) return RefusalReason::TypeConflict;
  return make_conversion(std::move(wires), PinBinding::setting(key));
}

// The state of one call: the working copy and what it has declared so far.
class Converter {
 public:
  // The caller's graph is only read here. The settings are read once, from the graph as it was
  // before any conversion.
  Converter(const Value& graph, std::vector<GraphVariable> variables)
      : copy_(graph), variables_(std::move(variables)), options_(read_graph_options_value(graph)) {}

  // An id with no matching node, or a graph without a nodes array, is skipped: it is neither
  // converted nor refused. When ids repeat, the first node with the id is taken.
  void convert(const std::string& id) {
    json::Array* nodes = array_member(copy_, "nodes");
    if (!nodes) return;
    std::size_t at = 0;
    for (; at < nodes->size(); ++at) {
      const Value& n = (*nodes)[at];
      const Value* nid = n.is_object() ? n.find("id") : nullptr;
      if (nid && nid->is_string() && *nid->as_string() == id) break;
    }
    if (at == nodes->size()) return;
    Built built = build(id, (*nodes)[at]);
    if (auto* reason = std::get_if<RefusalReason>(&built)) {
      report_.refused.push_back({id, *reason});
      return;
    }
    apply(id, at, std::move(std::get<Conversion>(built)));
  }

  // Nothing converted: the refusals. Else the graph takes the working copy.
  std::variant<ConversionReport, ConvertError> finish(Value& graph) {
    // On this path the working copy is dropped, together with any renames or removals made in it.
    if (report_.converted.empty()) return ConvertError{std::move(report_.refused)};
    if (!report_.declared.empty()) set_graph_variables(copy_, variables_);
    // Runs on every successful finish, even when no variable was declared.
    sync_variable_nodes(copy_, variables_);
    graph = std::move(copy_);
    return std::move(report_);
  }

 private:
  // The refusals are checked in this order: NotSource, then NoWires, then the kind's own checks.
  Built build(const std::string& id, const Value& node) {
    const std::string_view type = text_or_empty(node.find("type"));
    if (type != "value" && type != "get_variable" && type != "option_get" && type != "screen_point") {
      return RefusalReason::NotSource;
    }
    // The source pin is id plus ":pos" for a Screen Point and ":value" for the other kinds: node
    // "n3" is read from "n3:value".
    const std::string source = id + (type == "screen_point" ? ":pos" : ":value");
    std::vector<GraphEdge> wires;
    if (const json::Array* edges = array_member(copy_, "data_edges")) {
      for (auto& w : next_json_edge_ends(*edges)) {
        if (w.from == source) wires.push_back(std::move(w));
      }
    }
    if (wires.empty()) return RefusalReason::NoWires;
    // Rebuilt for each node, because earlier conversions change the copy and the variables.
    index_nodes();
    if (type == "screen_point") return screen_point(node, std::move(wires));
    if (type == "get_variable") return get_variable(node, std::move(wires));
    if (type == "value") return value(node, std::move(wires));
    return get_setting(id, node, std::move(wires));
  }

  // The node type index, and the names a new variable must not take: the
  // declarations, and the names that Get/Set Variable nodes and bindings
  // use, declared or not, so that a new variable never merges with one the
  // macro already uses at run time.
  void index_nodes() {
    types_.clear();
    taken_.clear();
    for (const auto& v : variables_) taken_.insert(v.name);
    const json::Array* nodes = array_member(copy_, "nodes");
    if (!nodes) return;
    for (const Value& n : *nodes) {
      if (!n.is_object()) continue;
      const std::string_view type = text_or_empty(n.find("type"));
      // When ids repeat, the later node's type replaces the earlier one.
      types_.insert_or_assign(std::string(text_or_empty(n.find("id"))), std::string(type));
      if (type == "get_variable" || type == "set_variable") {
        if (const Value* name = node_param(n, "name"); name && name->is_string()) taken_.insert(*name->as_string());
      }
      for (const auto& [binding, pin] : node_bindings(n)) {
        if (binding.kind == PinBinding::Kind::Var) taken_.insert(binding.name);
      }
    }
  }

  // A linear scan that also sees variables declared by earlier conversions in this call.
  const GraphVariable* declared(std::string_view name) const {
    for (const auto& v : variables_) {
      if (v.name == name) return &v;
    }
    return nullptr;
  }

  // Both coordinates must be literal numbers. The new position variable takes them as its default
  // {x, y}, under a name made unique against taken_.
  Built screen_point(const Value& node, std::vector<GraphEdge> wires) {
    const NodeSpec* spec = find_node_spec(text_or_empty(node.find("type")));
    auto x = literal_number_param(node, spec, "x");
    if (!x) return RefusalReason::ComputedPoint;
    auto y = literal_number_param(node, spec, "y");
    if (!y) return RefusalReason::ComputedPoint;
    if (!edges_accept_type(wires, types_, "position")) return RefusalReason::TypeConflict;
    std::string name = unique_variable_name(variable_name_for_wires(wires), taken_);
    Value def = Value::object({{"x", std::move(*x)}, {"y", std::move(*y)}});
    Conversion c = make_conversion(std::move(wires), PinBinding::var(name));
    c.variable = new_variable(std::move(name), "position", std::move(def));
    return c;
  }

  Built get_variable(const Value& node, std::vector<GraphEdge> wires) {
    const Value* name_param = node_param(node, "name");
    // A name made only of white space counts as no name.
    if (!name_param || !name_param->is_string() || platform::trim_white_space(*name_param->as_string()).empty()) {
      return RefusalReason::NoName;
    }
    const std::string name = *name_param->as_string();
    // A declared variable is bound as it is, with no new declaration, provided every reader pin
    // accepts its type.
    if (const GraphVariable* v = declared(name)) {
      if (!edges_accept_type(wires, types_, v->type)) return RefusalReason::TypeConflict;
      return make_conversion(std::move(wires), PinBinding::var(name));
    }
    const Value* type_param = node_param(node, "type");
    auto type = variable_type_from_name(type_param && type_param->is_string()
                                            ? std::optional<std::string_view>(*type_param->as_string())
                                            : std::nullopt);
    if (!type) return RefusalReason::NoType;
    // A valid name is kept even though taken_ holds it: the undeclared variable the nodes already
    // use is the one being declared. Only an invalid name gets a fresh unique one and a rename.
    std::string new_name = is_variable_name(name) ? name : unique_variable_name(variable_name_from_pin(name), taken_);
    const bool persist = set_variable_persists(array_member(copy_, "nodes"), name);
    Value def = default_for_type(*type);
    Conversion c = make_conversion(std::move(wires), PinBinding::var(new_name));
    if (new_name != name) c.rename.emplace(name, new_name);
    c.variable = new_variable(std::move(new_name), std::move(*type), std::move(def), persist);
    return c;
  }

  Built value(const Value& node, std::vector<GraphEdge> wires) {
    const Value* held = node_param(node, "value");
    // A value holding an option reference converts as a setting, not as a variable.
    if (const std::string* key = option_reference(held)) {
      return convert_setting_source(options_, types_, std::move(wires), *key);
    }
    const Value* tag = held && held->is_object() ? held->find("type") : nullptr;
    auto type = variable_type_from_name(tag && tag->is_string() ? std::optional<std::string_view>(*tag->as_string())
                                                                : std::nullopt);
    // Reaching the lines below needs a tag, and a tag needs held to be an object, so held is not
    // null there.
    if (!type) return RefusalReason::NoType;
    // The literal must make a declaration that reads back: a value the
    // declaration rules refuse would give a graph that can never be saved.
    const Value* literal = held->find("value");
    if (!literal || !value_fits_type(*type, *literal) || !valid_declared_default(*type, *literal)) {
      return RefusalReason::NoType;
    }
    std::string name = unique_variable_name(variable_name_for_wires(wires), taken_);
    Conversion c = make_conversion(std::move(wires), PinBinding::var(name));
    c.variable = new_variable(std::move(name), std::move(*type), *literal);
    return c;
  }

  // A key worked out at run time refuses the node, whether it comes from an option reference, a
  // binding on the key pin, or a wire into id:key.
  Built get_setting(const std::string& id, const Value& node, std::vector<GraphEdge> wires) {
    const Value* key = node_param(node, "key");
    if (option_reference(key)) return RefusalReason::ComputedKey;
    if (const Value* bindings = node.find("bindings"); bindings && bindings->is_object()) {
      if (const Value* entry = bindings->find("key"); entry && parse_binding(*entry)) {
        return RefusalReason::ComputedKey;
      }
    }
    const std::string key_input = id + ":key";
    if (const json::Array* edges = array_member(copy_, "data_edges")) {
      for (const auto& e : next_json_edge_ends(*edges)) {
        if (e.to == key_input) return RefusalReason::ComputedKey;
      }
    }
    // These checks come after the computed-key checks, so a bound or wired key reports ComputedKey
    // rather than NoName.
    if (!key || !key->is_string() || key->as_string()->empty()) return RefusalReason::NoName;
    return convert_setting_source(options_, types_, std::move(wires), *key->as_string());
  }

  // The variable is declared, then references are renamed before the readers are bound, so the
  // bindings meet the new name. The source node goes only when no edge leaves it any more. The
  // report's binding is the first conversion's.
  void apply(const std::string& id, std::size_t at, Conversion c) {
    if (c.variable) {
      variables_.push_back(*c.variable);
      report_.declared.push_back(std::move(*c.variable));
    }
    if (c.rename) rename_variable_refs(copy_, c.rename->first, c.rename->second);
    bind_readers(c);
    drop_wires(c.wires);
    if (!still_read(id)) {
      remove_node(id, at);
      report_.removed.push_back(id);
    }
    if (report_.converted.empty()) report_.binding = c.binding;
    report_.converted.push_back(id);
    report_.bound += c.wires.size();
  }

  // The node and pin views point into c.wires, which outlives this call. Every node with a
  // matching id gets the bindings, even when several share it.
  void bind_readers(const Conversion& c) {
    // Targets grouped by node id, in the order of each node's first wire.
    std::vector<std::pair<std::string_view, std::vector<std::string_view>>> groups;
    std::map<std::string_view, std::size_t, std::less<>> group_of;
    for (const auto& w : c.wires) {
      const auto [node, pin] = split_pin_ref(w.to);
      auto [it, fresh] = group_of.try_emplace(node, groups.size());
      if (fresh) groups.emplace_back(node, std::vector<std::string_view>{});
      groups[it->second].second.push_back(pin);
    }
    json::Array* nodes = array_member(copy_, "nodes");
    if (!nodes) return;
    for (Value& n : *nodes) {
      if (!n.is_object()) continue;
      auto it = group_of.find(text_or_empty(n.find("id")));
      if (it == group_of.end()) continue;
      for (std::string_view pin : groups[it->second].second) set_pin_binding(n, pin, c.binding);
    }
  }

  // Every data edge whose from and to match a converted wire goes, duplicates included.
  void drop_wires(const std::vector<GraphEdge>& wires) {
    json::Array* edges = array_member(copy_, "data_edges");
    if (!edges) return;
    std::set<std::pair<std::string_view, std::string_view>> gone;
    for (const auto& w : wires) gone.emplace(w.from, w.to);
    std::erase_if(*edges, [&](const Value& e) {
      return gone.contains({text_or_empty(e.find("from")), text_or_empty(e.find("to"))});
    });
  }

  // Any edge leaving the node, exec or data, keeps it. Only the from ends are checked.
  bool still_read(std::string_view id) const {
    for (const char* key : {"exec_edges", "data_edges"}) {
      const json::Array* edges = array_member(copy_, key);
      if (!edges) continue;
      for (const Value& e : *edges) {
        const Value* from = e.find("from");
        if (from && from->is_string() && split_pin_ref(*from->as_string()).first == id) return true;
      }
    }
    return false;
  }

  // Only the element that was converted goes, even when others share its
  // id; the edges into that id go with it.
  void remove_node(std::string_view id, std::size_t at) {
    json::Array* nodes = array_member(copy_, "nodes");
    nodes->erase(nodes->begin() + static_cast<std::ptrdiff_t>(at));
    for (const char* key : {"exec_edges", "data_edges"}) {
      json::Array* edges = array_member(copy_, key);
      if (!edges) continue;
      std::erase_if(*edges, [&](const Value& e) { return split_pin_ref(text_or_empty(e.find("to"))).first == id; });
    }
  }

  // The working copy that finish moves into the caller's graph.
  Value copy_;
  // The declared variables, with each new declaration appended as it is applied.
  std::vector<GraphVariable> variables_;
  std::vector<OptionDef> options_;
  // Node id to node type, as index_nodes last built it.
  NodeTypes types_;
  Taken taken_;
  ConversionReport report_;
};

}  // namespace

std::string_view refusal_name(RefusalReason reason) { return kRefusalNames[static_cast<std::size_t>(reason)]; }

std::string_view refusal_message(RefusalReason reason) {
  return kRefusalMessages[static_cast<std::size_t>(reason)];
}

// Elements whose from or to is missing or not a string are skipped. The rest keep their array
// order.
std::vector<GraphEdge> next_json_edge_ends(const json::Array& elements) {
  std::vector<GraphEdge> out;
  for (const Value& e : elements) {
    const Value* from = e.find("from");
    const Value* to = e.find("to");
    if (from && to && from->is_string() && to->is_string()) out.push_back({*from->as_string(), *to->as_string()});
  }
  return out;
}

// If the declarations do not read, nothing is converted and the graph is not touched. Otherwise
// the ids are handled in the order given.
std::variant<ConversionReport, ConvertError> convert_to_variable(Value& graph, const std::vector<std::string>& ids) {
  auto declared = graph_variables(graph);
  if (auto* e = std::get_if<VariablesError>(&declared)) return ConvertError{std::move(*e)};
  Converter converter(graph, std::move(std::get<std::vector<GraphVariable>>(declared)));
  for (const auto& id : ids) converter.convert(id);
  return converter.finish(graph);
}

}  // namespace jorvanteli::automation
