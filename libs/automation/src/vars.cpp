/*
 * Parses and validates a graph's variable declarations and its pin bindings, each of the form
 * {"var": name} or {"setting": key}. It also provides helpers that build, read and name variables
 * and bindings. check_bindings parses the declarations and options into a Context and indexes node
 * ids and incoming data wires. For each node it then checks the bindings and, for get/set variable
 * nodes, agreement with the declaration. The first failure comes back as a VariablesError that
 * carries a reason and whichever node, pin, variable or setting was involved. Other helpers derive
 * variable names from pin names and make them unique.
 */
#include "jorvanteli/automation/vars.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "jorvanteli/automation/errors.hpp"
#include "jorvanteli/automation/options.hpp"
#include "jorvanteli/platform/unicode.hpp"
#include "json_util.hpp"

namespace jorvanteli::automation {

namespace {

using json::Value;
using Reason = VariablesErrorReason;

// reason_name indexes this array by the value of VariablesErrorReason, so the order must follow
// the enum.
constexpr std::array<std::string_view, 14> kReasonNames = {
    "variables_malformed",      "variable_limit",         "variable_name_invalid",
    "variable_duplicate",       "variable_type_invalid",  "variable_default_invalid",
    "binding_malformed",        "binding_unknown_pin",    "binding_conflict",
    "binding_unknown_variable", "binding_unknown_setting", "binding_type_mismatch",
    "variable_node_mismatch",   "reserved_node_id",
};

// Lists the only keys a declaration may use; it is quoted in the unknown-field error.
constexpr std::array<std::string_view, 5> kDeclarationKeys = {"name", "type", "default",
                                                             "description", "persist"};
// parse_variables rejects more than this many declarations.
constexpr std::size_t kVariableLimit = 256;
// Counted in bytes. variable_name_from_pin and unique_variable_name cut names to this length as
// well.
constexpr std::size_t kNameLimit = 48;
constexpr std::size_t kDescriptionLimit = 1024;
constexpr std::size_t kStringDefaultLimit = 4096;

// Builds an error with no node, pin, variable or setting attached; the caller fills in whichever
// apply.
VariablesError error(Reason reason, std::string message) {
  return VariablesError{reason, std::move(message), {}, {}, {}, {}};
}

VariablesError variable_error(Reason reason, std::string message, const std::string& variable) {
  VariablesError e = error(reason, std::move(message));
  e.variable = variable;
  return e;
}

// The first byte must be a-z or _, and the rest a-z, 0-9 or _. "_tmp2" passes, while "2x", "Speed"
// and "" fail.
bool valid_name(std::string_view name) {
  if (name.empty() || name.size() > kNameLimit) return false;
  auto lower = [](unsigned char c) { return (c >= 'a' && c <= 'z') || c == '_'; };
  if (!lower(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(), [&](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return lower(c) || (c >= '0' && c <= '9');
  });
}

// A declaration element; the error text when it does not read.
std::variant<GraphVariable, std::string> read_declaration(const Value& element) {
  // Only the shape is checked here; name rules, the type and the default value are checked later
  // in parse_variables.
  if (!element.is_object()) {
    return std::string("invalid type: a non-object JSON value, expected a JSON object");
  }
  GraphVariable v;
  bool has_name = false, has_type = false, has_default = false;
  // Members are read in object order, so an unknown or mistyped member fails at the point it is
  // reached.
  for (const auto& [key, m] : *element.as_object()) {
    if (key == "name" || key == "type") {
      if (!m.is_string()) return jv::invalid_type(m, "a string");
      (key == "name" ? v.name : v.type) = *m.as_string();
      (key == "name" ? has_name : has_type) = true;
    } else if (key == "default") {
      // Any JSON is accepted here; valid_default checks it once the type is known.
      v.default_value = m;
      has_default = true;
    } else if (key == "description") {
      // A null description counts the same as an absent one.
      if (m.is_null()) continue;
      if (!m.is_string()) return jv::invalid_type(m, "a string");
      v.description = *m.as_string();
    } else if (key == "persist") {
      if (!m.is_bool()) return jv::invalid_type(m, "a boolean");
      v.persist = *m.as_bool();
    } else {
      return "unknown field `" + key + "`, expected " + json::one_of(kDeclarationKeys);
    }
  }
  if (!has_name) return std::string("missing field `name`");
  if (!has_type) return std::string("missing field `type`");
  if (!has_default) return std::string("missing field `default`");
  return v;
}

// Requires an integer that converts to int64 and lies in 0..=255.
bool integer_channel(const Value* v) {
  if (!v || !v->is_integer()) return false;
  auto i = v->as_i64();
  return i && *i >= 0 && *i <= 255;
}

// A record default (colour, position, bbox) in its object or array form.
bool valid_record_default(const Value& v, std::span<const std::string_view> keys,
                          std::size_t optional_last, bool (*member_ok)(const Value*)) {
  // The last optional_last keys may be absent or null. For a colour, keys r,g,b,a with
  // optional_last 1 make "a" optional.
  const std::size_t n = keys.size();
  if (v.is_object()) {
    // In object form, any key outside keys makes the whole default invalid.
    for (const auto& [key, m] : *v.as_object()) {
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const Value* m = v.find(keys[i]);
      const bool optional = i >= n - optional_last;
      if (optional && (!m || m->is_null())) continue;
      if (!member_ok(m)) return false;
    }
    return true;
  }
  if (v.is_array()) {
    const auto& items = *v.as_array();
    // The array length must fall between n - optional_last and n: a colour takes 3 or 4 items, and
    // a position exactly 2.
    if (items.size() > n || items.size() < n - optional_last) return false;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const bool optional = i >= n - optional_last;
      if (optional && items[i].is_null()) continue;
      if (!member_ok(&items[i])) return false;
    }
    return true;
  }
  return false;
}

bool valid_default(ValueType type, const Value& v) {
  static constexpr std::array<std::string_view, 4> kRgba = {"r", "g", "b", "a"};
  static constexpr std::array<std::string_view, 2> kXy = {"x", "y"};
  static constexpr std::array<std::string_view, 4> kXywh = {"x", "y", "w", "h"};
  auto number = [](const Value* m) { return m && m->is_number(); };
  switch (type) {
    // An integer that does not fit int64 is rejected.
    case ValueType::Int: return v.is_integer() && v.as_i64().has_value();
    case ValueType::Float: return v.is_number();
    case ValueType::Bool: return v.is_bool();
    case ValueType::String: return v.is_string() && v.as_string()->size() <= kStringDefaultLimit;
    case ValueType::Color: return valid_record_default(v, kRgba, 1, integer_channel);
    case ValueType::Position: return valid_record_default(v, kXy, 0, number);
    case ValueType::Bbox: return valid_record_default(v, kXywh, 0, number);
    // Types with no case here, such as Asset and Image, have no valid default.
    default: return false;
  }
}

bool is_variable_type(ValueType t) {
  return t != ValueType::Asset && t != ValueType::Image;
}

// Any and String pins take every bound type. Int and Float pins take either numeric type, Exec
// pins take none, and other pins need pin_type_of(bound) to match exactly.
bool pin_accepts(PinType pin, ValueType bound) {
  switch (pin) {
    case PinType::Any:
    case PinType::String: return true;
    case PinType::Int:
    case PinType::Float: return bound == ValueType::Int || bound == ValueType::Float;
    case PinType::Exec: return false;
    default: return pin_type_of(bound) == pin;
  }
}

std::string_view text_or_empty(const Value* v) {
  return v && v->is_string() ? std::string_view(*v->as_string()) : std::string_view();
}

// One accepted binding on a node, kept so check_variable_node can see the type bound to the
// "value" pin.
struct CheckedBinding {
  std::string pin;
  PinBinding::Kind kind;
  ValueType type;
};

// Holds pointers and string_views into the graph JSON, so the graph must outlive the Context.
struct Context {
  std::vector<const Value*> nodes;
  std::vector<ParsedVariable> variables;
  std::vector<OptionDef> options;
  // Maps a node id to its index in nodes. Nodes without a string id share the empty key, and a
  // later duplicate id overwrites an earlier one.
  std::unordered_map<std::string_view, std::size_t> ids;
  // Maps target node to target pin to the source "node:pin" reference; when several edges feed one
  // pin, the last one wins.
  std::unordered_map<std::string_view, std::unordered_map<std::string_view, std::string_view>> wires;

  const ParsedVariable* variable(std::string_view name) const {
    for (const auto& v : variables) {
      if (v.variable.name == name) return &v;
    }
    return nullptr;
  }

  std::optional<std::string_view> wire_source(std::string_view node, std::string_view pin) const {
    auto it = wires.find(node);
    if (it == wires.end()) return std::nullopt;
    auto p = it->second.find(pin);
    if (p == it->second.end()) return std::nullopt;
    return p->second;
  }

  // Splits a "node:pin" reference at the first colon and looks up the output pin's type in the
  // source node's spec. An unknown node, spec or pin gives nullopt.
  std::optional<ValueType> source_value_type(std::string_view ref) const {
    auto colon = ref.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view id = ref.substr(0, colon);
    std::string_view pin = ref.substr(colon + 1);
    auto it = ids.find(id);
    if (it == ids.end()) return std::nullopt;
    const Value& node = *nodes[it->second];
    const std::string_view type = text_or_empty(node.find("type"));
    const NodeSpec* spec = find_node_spec(type);
    if (!spec) return std::nullopt;
    const PinSpec* output = nullptr;
    for (const auto& o : spec->outputs) {
      if (o.name == pin) {
        output = &o;
        break;
      }
    }
    if (!output) return std::nullopt;
    // The value output of get_variable and option_get takes its type from params.type. option_get
    // defaults to Int when that param is absent.
    if (pin == "value") {
      if (type == "get_variable" || type == "option_get") {
        const Value* t = node_param(node, "type");
        if (!t) return type == "option_get" ? std::optional(ValueType::Int) : std::nullopt;
        if (!t->is_string()) return std::nullopt;
        return value_type_from_name(*t->as_string());
      }
      // A value node's output type is the tag of its literal, for example {"type":"color",...}.
      if (type == "value") {
        const Value* v = node_param(node, "value");
        const Value* tag = v && v->is_object() ? v->find("type") : nullptr;
        if (!tag || !tag->is_string()) return std::nullopt;
        return value_type_from_name(*tag->as_string());
      }
    }
    switch (output->type) {
      case PinType::Any: return ValueType::String;
      case PinType::Exec: return std::nullopt;
      // Relies on each PinType other than Any and Exec being exactly one above its ValueType.
      default: return static_cast<ValueType>(static_cast<int>(output->type) - 1);
    }
  }
};

std::string shape_message(std::string_view node, std::string_view pin) {
  return "node " + quoted_form(node) + " pin " + quoted_form(pin) +
         ": a binding must be exactly {\"var\": \"<name>\"} or {\"setting\": \"<key>\"}";
}

VariablesError node_pin_error(Reason reason, std::string message, std::string_view node,
                              std::string_view pin) {
  VariablesError e = error(reason, std::move(message));
  e.node = std::string(node);
  e.pin = std::string(pin);
  return e;
}

// Expects the node to have a "bindings" member, which it dereferences without a check. Each
// accepted binding is appended to checked, and the first failure is returned.
std::optional<VariablesError> check_node_bindings(const Context& ctx, const Value& node,
                                                  std::vector<CheckedBinding>& checked) {
  const std::string_view id = text_or_empty(node.find("id"));
  const std::string_view type = text_or_empty(node.find("type"));
  const NodeSpec* spec = find_node_spec(type);
  const Value& bindings = *node.find("bindings");
  if (!bindings.is_object()) {
    VariablesError e = error(Reason::BindingMalformed,
                             "node " + quoted_form(id) + " 'bindings' must be an object of pin bindings");
    e.node = std::string(id);
    return e;
  }
  for (const auto& [pin, b] : *bindings.as_object()) {
    // Shape: an object of "var" and "setting", each a string or null.
    bool shaped = b.is_object();
    if (shaped) {
      for (const auto& [key, m] : *b.as_object()) {
        if ((key != "var" && key != "setting") || !(m.is_string() || m.is_null())) shaped = false;
      }
    }
    if (!shaped) return node_pin_error(Reason::BindingMalformed, shape_message(id, pin), id, pin);
    // An unknown node type has no spec, so every bound pin on it is reported as unknown.
    const PinSpec* input = spec ? spec->input(pin) : nullptr;
    if (!input) {
      return node_pin_error(Reason::BindingUnknownPin,
                            fmt::format("node {} ({}) has no data input {} to bind", quoted_form(id),
                                        type, quoted_form(pin)),
                            id, pin);
    }
    // A pin takes one source: a binding conflicts with an incoming wire or with a literal param of
    // the same name.
    const char* conflict = nullptr;
    if (ctx.wire_source(id, pin)) {
      conflict = "wire";
    } else if (node_param(node, pin)) {
      conflict = "literal param";
    }
    if (conflict) {
      return node_pin_error(Reason::BindingConflict,
                            fmt::format("node {} pin {} is bound and also has a {}; a pin takes one source",
                                        quoted_form(id), quoted_form(pin), conflict),
                            id, pin);
    }
    const Value* var = b.find("var");
    const Value* setting = b.find("setting");
    const bool has_var = var && var->is_string();
    const bool has_setting = setting && setting->is_string();
    // Exactly one of var and setting must be a string. {"var":"x","setting":null} passes, while
    // both null or both strings fail.
    if (has_var == has_setting) {
      return node_pin_error(Reason::BindingMalformed, shape_message(id, pin), id, pin);
    }
    ValueType bound;
    if (has_var) {
      const std::string& name = *var->as_string();
      const ParsedVariable* declared = ctx.variable(name);
      if (!declared) {
        VariablesError e = node_pin_error(
            Reason::BindingUnknownVariable,
            fmt::format("node {} pin {} is bound to undeclared variable {}", quoted_form(id), quoted_form(pin), quoted_form(name)),
            id, pin);
        e.variable = name;
        return e;
      }
      bound = declared->type;
    } else {
      const std::string& key = *setting->as_string();
      auto def = std::find_if(ctx.options.begin(), ctx.options.end(),
                              [&](const OptionDef& d) { return d.key == key; });
      if (def == ctx.options.end()) {
        VariablesError e = node_pin_error(
            Reason::BindingUnknownSetting,
            fmt::format("node {} pin {} is bound to unknown option {}", quoted_form(id), quoted_form(pin), quoted_form(key)),
            id, pin);
        e.setting = key;
        return e;
      }
      // A setting binding takes the value type that its option type maps to.
      bound = setting_value_type(def->type);
    }
    if (!pin_accepts(input->type, bound)) {
      VariablesError e = node_pin_error(
          Reason::BindingTypeMismatch,
          fmt::format("node {} pin {} cannot take a {} value", quoted_form(id), quoted_form(pin), name_of(bound)), id,
          pin);
      (has_var ? e.variable : e.setting) = has_var ? *var->as_string() : *setting->as_string();
      return e;
    }
    checked.push_back({pin, has_var ? PinBinding::Kind::Var : PinBinding::Kind::Setting, bound});
  }
  return std::nullopt;
}

VariablesError node_variable_error(std::string message, std::string_view node, const std::string& variable) {
  VariablesError e = error(Reason::VariableNodeMismatch, std::move(message));
  e.node = std::string(node);
  e.variable = variable;
  return e;
}

// Checks only get/set variable nodes whose params.name is declared; an undeclared or missing name
// is not reported here.
std::optional<VariablesError> check_variable_node(const Context& ctx, const Value& node,
                                                  const std::vector<CheckedBinding>& checked) {
  const Value* type = node.find("type");
  if (!type || !type->is_string()) return std::nullopt;
  const bool get = *type->as_string() == "get_variable";
  const bool set = *type->as_string() == "set_variable";
  if (!get && !set) return std::nullopt;
  const Value* name = node_param(node, "name");
  if (!name || !name->is_string()) return std::nullopt;
  const ParsedVariable* declared = ctx.variable(*name->as_string());
  if (!declared) return std::nullopt;
  const std::string_view id = text_or_empty(node.find("id"));
  const GraphVariable& var = declared->variable;
  // A get node's params.type must be the declared type text, for example "int" for an int
  // variable.
  if (get) {
    const Value* read_type = node_param(node, "type");
    if (!read_type || !read_type->is_string() || *read_type->as_string() != var.type) {
      return node_variable_error(
          fmt::format("Get Variable node {} must read variable {} as its declared type {}", quoted_form(id),
                      quoted_form(var.name), var.type),
          id, var.name);
    }
    return std::nullopt;
  }
  // persist may be left out, but if present it must equal the declared value.
  if (const Value* persist = node_param(node, "persist")) {
    if (!persist->is_bool() || *persist->as_bool() != var.persist) {
      return node_variable_error(
          fmt::format("Set Variable node {} must leave 'persist' to the declaration of {} (persist {})",
                      quoted_form(id), quoted_form(var.name), var.persist ? "true" : "false"),
          id, var.name);
    }
  }
  // The written type comes from a binding on "value" first, else from the wire feeding "value". If
  // neither gives a type, nothing is checked.
  std::optional<ValueType> written;
  auto bound = std::find_if(checked.begin(), checked.end(), [](const CheckedBinding& c) { return c.pin == "value"; });
  if (bound != checked.end()) {
    written = bound->type;
  } else if (auto from = ctx.wire_source(id, "value")) {
    written = ctx.source_value_type(*from);
  }
  if (!written) return std::nullopt;
  const ValueType w = *written;
  const ValueType d = declared->type;
  auto numeric = [](ValueType t) { return t == ValueType::Int || t == ValueType::Float; };
  // Int and Float may be written into each other.
  bool fits = w == d || (numeric(w) && numeric(d));
  // A string variable takes any written type, except Asset or Image when the variable persists.
  // For example, an Image written into a persisted string variable is an error.
  if (d == ValueType::String) {
    fits = !(var.persist && (w == ValueType::Asset || w == ValueType::Image));
  }
  if (!fits) {
    return node_variable_error(fmt::format("Set Variable node {} writes a {} value into {}, declared {}",
                                           quoted_form(id), name_of(w), quoted_form(var.name), name_of(d)),
                               id, var.name);
  }
  return std::nullopt;
}

}  // namespace

std::string_view reason_name(VariablesErrorReason reason) {
  return kReasonNames[static_cast<std::size_t>(reason)];
}

// Fields left unset are omitted, not written as null.
json::Value VariablesError::to_json() const {
  Value out = Value::object();
  out.insert("reason", Value(reason_name(reason)));
  out.insert("message", Value(message));
  if (node) out.insert("node", Value(*node));
  if (pin) out.insert("pin", Value(*pin));
  if (variable) out.insert("variable", Value(*variable));
  if (setting) out.insert("setting", Value(*setting));
  return out;
}

// A null pointer means no declarations and yields an empty list. The checks run in a fixed order
// per element, and the first failure ends the parse.
std::variant<std::vector<ParsedVariable>, VariablesError> parse_variables(const Value* variables) {
  std::vector<ParsedVariable> out;
  if (!variables) return out;
  if (!variables->is_array()) {
    return error(Reason::VariablesMalformed,
                 "automation graph 'variables' must be an array of variable objects");
  }
  const auto& items = *variables->as_array();
  if (items.size() > kVariableLimit) {
    return error(Reason::VariableLimit,
                 fmt::format("automation graph declares {} variables, exceeding the {} variable limit",
                             items.size(), kVariableLimit));
  }
  out.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto read = read_declaration(items[i]);
    if (auto* e = std::get_if<std::string>(&read)) {
      return error(Reason::VariablesMalformed,
                   fmt::format("automation graph variable at index {} is not valid: {}", i, *e));
    }
    GraphVariable& v = std::get<GraphVariable>(read);
    if (!valid_name(v.name)) {
      return variable_error(
          Reason::VariableNameInvalid,
          fmt::format("variable name {} must be 1..={} characters of a-z, 0-9 and _, not starting with a digit",
                      quoted_form(v.name), kNameLimit),
          v.name);
    }
    // A quadratic scan, bounded by kVariableLimit.
    if (std::any_of(out.begin(), out.end(), [&](const ParsedVariable& p) { return p.variable.name == v.name; })) {
      return variable_error(Reason::VariableDuplicate, fmt::format("variable {} is declared twice", quoted_form(v.name)),
                            v.name);
    }
    if (v.description.size() > kDescriptionLimit) {
      return variable_error(Reason::VariablesMalformed,
                            fmt::format("variable {} description exceeds {} bytes", quoted_form(v.name), kDescriptionLimit),
                            v.name);
    }
    // Asset and Image are valid value types but not variable types.
    auto type = value_type_from_name(v.type);
    if (!type || !is_variable_type(*type)) {
      return variable_error(
          Reason::VariableTypeInvalid,
          fmt::format("variable {} has type {}; use int, float, bool, string, color, position or bbox",
                      quoted_form(v.name), quoted_form(v.type)),
          v.name);
    }
    if (!valid_default(*type, v.default_value)) {
      return variable_error(Reason::VariableDefaultInvalid,
                            fmt::format("variable {} default is not a valid {} value", quoted_form(v.name), v.type),
                            v.name);
    }
    out.push_back({std::move(v), *type});
  }
  return out;
}

// A non-object graph, or one with no "variables", yields an empty list. The parsed ValueType is
// dropped and only the declarations are kept.
std::variant<std::vector<GraphVariable>, VariablesError> graph_variables(const Value& graph) {
  std::vector<GraphVariable> out;
  if (!graph.is_object()) return out;
  const Value* variables = graph.find("variables");
  if (!variables) return out;
  auto parsed = parse_variables(variables);
  if (auto* e = std::get_if<VariablesError>(&parsed)) return std::move(*e);
  for (auto& p : std::get<0>(parsed)) out.push_back(std::move(p.variable));
  return out;
}

// An empty description is left out; the other fields are always written.
json::Value variable_object(const GraphVariable& variable) {
  Value out = Value::object();
  out.insert("name", Value(variable.name));
  out.insert("type", Value(variable.type));
  out.insert("default", variable.default_value);
  if (!variable.description.empty()) out.insert("description", Value(variable.description));
  out.insert("persist", Value(variable.persist));
  return out;
}

// Replaces the whole "variables" array and leaves non-object graphs untouched.
void set_graph_variables(Value& graph, const std::vector<GraphVariable>& variables) {
  if (!graph.is_object()) return;
  json::Array items;
  items.reserve(variables.size());
  for (const auto& v : variables) items.push_back(variable_object(v));
  graph.insert("variables", Value(std::move(items)));
}

// Checks a value against a type name with looser rules than valid_default. Whole doubles count as
// int within ±(2^53 - 1), so 3.0 fits "int". Colours accept whole floats, and records allow extra
// members. Arrays never fit a record type.
bool value_fits_type(std::string_view type, const Value& value) {
  auto whole = [](const Value* v, double limit, double low) {
    if (!v || !v->is_number()) return false;
    double d = *v->as_f64();
    return d - std::trunc(d) == 0.0 && d >= low && d <= limit;
  };
  auto numbers = [&](std::initializer_list<std::string_view> keys) {
    if (!value.is_object()) return false;
    return std::all_of(keys.begin(), keys.end(), [&](std::string_view k) {
      const Value* m = value.find(k);
      return m && m->is_number();
    });
  };
  if (type == "int") {
    return value.is_number() && whole(&value, 9007199254740991.0, -9007199254740991.0);
  }
  if (type == "float") return value.is_number();
  if (type == "bool") return value.is_bool();
  if (type == "string") return value.is_string();
  if (type == "color") {
    if (!value.is_object()) return false;
    for (auto k : {"r", "g", "b"}) {
      if (!whole(value.find(k), 255, 0)) return false;
    }
    const Value* a = value.find("a");
    return !a || whole(a, 255, 0);
  }
  if (type == "position") return numbers({"x", "y"});
  if (type == "bbox") return numbers({"x", "y", "w", "h"});
  return false;
}

// Applies the same rules as parse_variables to a single type name and default.
bool valid_declared_default(std::string_view type, const Value& value) {
  const auto t = value_type_from_name(type);
  return t && is_variable_type(*t) && valid_default(*t, value);
}

json::Value binding_value(const PinBinding& binding) {
  Value out = Value::object();
  out.insert(binding.kind == PinBinding::Kind::Var ? "var" : "setting", Value(binding.name));
  return out;
}

// Requires exactly one member with a string value; anything else is not a binding here.
std::optional<PinBinding> parse_binding(const Value& value) {
  if (!value.is_object() || value.size() != 1) return std::nullopt;
  const auto& [key, m] = *value.as_object()->begin();
  if (!m.is_string()) return std::nullopt;
  if (key == "var") return PinBinding::var(*m.as_string());
  if (key == "setting") return PinBinding::setting(*m.as_string());
  return std::nullopt;
}

// Returns (binding, pin) pairs and skips entries that do not parse. The pairs are ordered by the
// pin's position among the spec's inputs. Pins missing from the spec sort last, and the stable
// sort keeps them in object order.
BindingList variable_uses(std::string_view node_type, const Value& bindings) {
  BindingList out;
  if (!bindings.is_object()) return out;
  for (const auto& [pin, b] : *bindings.as_object()) {
    if (auto binding = parse_binding(b)) out.emplace_back(std::move(*binding), pin);
  }
  const NodeSpec* spec = find_node_spec(node_type);
  auto rank = [&](const std::string& pin) {
    if (spec) {
      for (std::size_t i = 0; i < spec->inputs.size(); ++i) {
        if (spec->inputs[i].name == pin) return i;
      }
    }
    return std::numeric_limits<std::size_t>::max();
  };
  std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) { return rank(a.second) < rank(b.second); });
  return out;
}

BindingList node_bindings(const Value& node) {
  if (!node.is_object()) return {};
  const Value* bindings = node.find("bindings");
  if (!bindings || !bindings->is_object()) return {};
  return variable_uses(text_or_empty(node.find("type")), *bindings);
}

// Reads the kept "bindings" param, turns it into JSON and parses it with the same rules as
// node_bindings.
BindingList graph_node_bindings(const GraphNode& node) {
  const ParamValue* kept = node.kept("bindings");
  if (!kept) return {};
  Value bindings = param_value_to_json(*kept);
  if (!bindings.is_object()) return {};
  return variable_uses(node.type, bindings);
}

// Returns the binding on the given pin of the node, if there is one.
std::optional<PinBinding> variable_type_of(const GraphNode& node, std::string_view pin) {
  for (auto& [binding, name] : graph_node_bindings(node)) {
    if (name == pin) return binding;
  }
  return std::nullopt;
}

// Returns the first object node whose string id matches.
const Value* find_node(const Value& graph, std::string_view id) {
  const Value* nodes = graph.is_object() ? graph.find("nodes") : nullptr;
  if (!nodes || !nodes->is_array()) return nullptr;
  for (const auto& n : *nodes->as_array()) {
    if (!n.is_object()) continue;
    const Value* nid = n.find("id");
    if (nid && nid->is_string() && *nid->as_string() == id) return &n;
  }
  return nullptr;
}

Value* find_node(Value& graph, std::string_view id) {
  return const_cast<Value*>(find_node(static_cast<const Value&>(graph), id));
}

const Value* node_param(const Value& node, std::string_view name) {
  const Value* params = node.find("params");
  return params && params->is_object() ? params->find(name) : nullptr;
}

// Returns the first problem found, or nullopt. A non-object or empty graph passes at once.
std::optional<VariablesError> check_bindings(const Value& graph) {
  if (!graph.is_object() || graph.size() == 0) return std::nullopt;
  const Value* nodes = graph.find("nodes");
  const Value* variables = graph.find("variables");
  // Without "variables", the check runs only if some node has a "bindings" member.
  if (!variables) {
    bool bound = nodes && nodes->is_array() &&
                 std::any_of(nodes->as_array()->begin(), nodes->as_array()->end(),
                             [](const Value& n) { return n.is_object() && n.find("bindings"); });
    if (!bound) return std::nullopt;
  }
  Context ctx;
  auto parsed = parse_variables(variables);
  if (auto* e = std::get_if<VariablesError>(&parsed)) return std::move(*e);
  ctx.variables = std::move(std::get<0>(parsed));
  if (const Value* options = graph.find("options")) {
    auto defs = option_defs_from_json(*options);
    // When options fail to parse, this check gives up without an error.
    if (!std::holds_alternative<std::vector<OptionDef>>(defs)) return std::nullopt;
    ctx.options = std::move(std::get<0>(defs));
  }
  if (nodes && nodes->is_array()) {
    for (const auto& n : *nodes->as_array()) {
      if (n.is_object()) ctx.nodes.push_back(&n);
    }
  }
  for (std::size_t i = 0; i < ctx.nodes.size(); ++i) {
    const Value* id = ctx.nodes[i]->find("id");
    if (id && id->is_string()) {
      std::string_view text = *id->as_string();
      // Ids starting with "__" or containing ":" are refused, since ":" separates node from pin in
      // "node:pin" references.
      if ((text.size() >= 2 && text.substr(0, 2) == "__") || text.find(':') != std::string_view::npos) {
        VariablesError e = error(Reason::ReservedNodeId,
                                 "node id " + quoted_form(text) +
                                     " is reserved: a graph with variables or bindings cannot use ids "
                                     "starting with \"__\" or containing \":\"");
        e.node = std::string(text);
        return e;
      }
      ctx.ids.insert_or_assign(text, i);
    } else {
      // Nodes without a string id are indexed under the empty id.
      ctx.ids.insert_or_assign(std::string_view(), i);
    }
  }
  if (const Value* edges = graph.find("data_edges"); edges && edges->is_array()) {
    for (const auto& e : *edges->as_array()) {
      if (!e.is_object()) continue;
      const Value* from = e.find("from");
      const Value* to = e.find("to");
      if (!from || !to || !from->is_string() || !to->is_string()) continue;
      std::string_view target = *to->as_string();
      auto colon = target.find(':');
      // An edge whose "to" has no colon names no pin and is ignored.
      if (colon == std::string_view::npos) continue;
      ctx.wires[target.substr(0, colon)].insert_or_assign(target.substr(colon + 1), *from->as_string());
    }
  }
  // Reused for every node and cleared each time, so check_variable_node sees only the current
  // node's bindings.
  std::vector<CheckedBinding> checked;
  for (const Value* node : ctx.nodes) {
    checked.clear();
    if (node->find("bindings")) {
      if (auto e = check_node_bindings(ctx, *node, checked)) return e;
    }
    if (auto e = check_variable_node(ctx, *node, checked)) return e;
  }
  return std::nullopt;
}

bool is_variable_name(std::string_view text) { return valid_name(text); }

// Turns a pin name into a valid variable name. "maxSpeed" becomes "max_speed", "Target X!" becomes
// "target_x", "2nd pass" becomes "_2nd_pass", and a name with no usable characters becomes
// "value".
std::string variable_name_from_pin(std::string_view pin) {
  // Byte by byte: a byte of a multi-byte character is never an ASCII
  // letter, digit or underscore, so it splits and collapses as its whole
  // character would.
  const std::string_view trimmed = platform::trim_white_space(pin);
  auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  std::string split;
  split.reserve(trimmed.size() + 8);
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    split += trimmed[i];
    // A lower-case letter or digit followed by a capital gets an underscore between them. The
    // capital is consumed, so "aBC" becomes "a_BC" and then "a_bc".
    if (lower_or_digit(trimmed[i]) && i + 1 < trimmed.size() && upper(trimmed[i + 1])) {
      split += '_';
      split += trimmed[++i];
    }
  }
  const std::string lowered = platform::to_lower(split);
  std::string out;
  out.reserve(lowered.size());
  // Each run of other bytes collapses into a single underscore.
  bool in_run = false;
  for (char c : lowered) {
    if (lower_or_digit(c) || c == '_') {
      out += c;
      in_run = false;
    } else if (!in_run) {
      out += '_';
      in_run = true;
    }
  }
  const auto first = out.find_first_not_of('_');
  if (first == std::string::npos) return "value";
  // Leading and trailing underscores are removed.
  out = out.substr(first, out.find_last_not_of('_') - first + 1);
  if (out[0] >= '0' && out[0] <= '9') out.insert(0, 1, '_');
  if (out.size() > kNameLimit) out.resize(kNameLimit);
  return out;
}

// Uses the target pin that appears most often. Ties go to the pin seen first, because the
// comparison is strict. No wires gives "value".
std::string variable_name_for_wires(const std::vector<GraphEdge>& wires) {
  std::vector<std::pair<std::string_view, std::size_t>> counts;  // in order of first use
  for (const auto& w : wires) {
    const std::string_view pin = split_pin_ref(w.to).second;
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == pin; });
    if (it == counts.end()) {
      counts.emplace_back(pin, 1);
    } else {
      ++it->second;
    }
  }
  std::string_view chosen;
  std::size_t best = 0;
  for (const auto& [pin, count] : counts) {
    if (count > best) {
      chosen = pin;
      best = count;
    }
  }
  return variable_name_from_pin(chosen);
}

// Tries base_2, base_3 and so on, cutting base so that the candidate fits kNameLimit. With "speed"
// and "speed_2" taken, the result is "speed_3". A free base is returned unchanged, whatever its
// length.
std::string unique_variable_name(std::string_view base, const std::set<std::string, std::less<>>& taken) {
  if (!taken.contains(base)) return std::string(base);
  for (std::size_t n = 2;; ++n) {
    const std::string suffix = "_" + std::to_string(n);
    const std::size_t room = kNameLimit > suffix.size() ? kNameLimit - suffix.size() : 0;
    std::string candidate(base.substr(0, std::min(base.size(), room)));
    candidate += suffix;
    if (!taken.contains(candidate)) return candidate;
  }
}

// Returns the name only when it is a type a variable may have.
std::optional<std::string> variable_type_from_name(std::optional<std::string_view> name) {
  if (!name) return std::nullopt;
  auto type = value_type_from_name(*name);
  if (!type || !is_variable_type(*type)) return std::nullopt;
  return std::string(*name);
}

// Every wire target must accept value_type. Unknown nodes or specs are skipped, and a pin missing
// from its spec counts as "any".
bool edges_accept_type(const std::vector<GraphEdge>& wires,
                       const std::map<std::string, std::string, std::less<>>& node_types,
                       std::string_view value_type) {
  auto numeric = [](std::string_view t) { return t == "int" || t == "float"; };
  for (const auto& w : wires) {
    const auto [id, pin] = split_pin_ref(w.to);
    auto type = node_types.find(id);
    if (type == node_types.end()) continue;
    const NodeSpec* spec = find_node_spec(type->second);
    if (!spec) continue;
    const PinSpec* input = spec->input(pin);
    const std::string_view pin_type = input ? name_of(input->type) : std::string_view("any");
    // "any" on either side and string pins accept everything, and int and float accept each other.
    const bool accepts = pin_type == value_type || value_type == "any" || pin_type == "string" ||
                         pin_type == "any" || (numeric(pin_type) && numeric(value_type));
    if (!accepts) return false;
  }
  return true;
}

}  // namespace jorvanteli::automation
