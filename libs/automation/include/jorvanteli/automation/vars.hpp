#pragma once
// Graph variables, pin bindings and the binding check.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "jorvanteli/automation/graph.hpp"
#include "jorvanteli/automation/registry.hpp"
#include "jorvanteli/json/value.hpp"

namespace jorvanteli::automation {

struct GraphVariable {
  std::string name;
  std::string type;
  json::Value default_value;
  std::string description;  // empty when none
  bool persist = false;
};

// A data input's source other than a wire: a variable or an option setting.
struct PinBinding {
  enum class Kind : std::uint8_t { Var, Setting };
  Kind kind;
  std::string name;  // the variable name or the option key

  static PinBinding var(std::string name) { return {Kind::Var, std::move(name)}; }
  static PinBinding setting(std::string key) { return {Kind::Setting, std::move(key)}; }
  bool operator==(const PinBinding&) const = default;
};

enum class VariablesErrorReason : std::uint8_t {
  VariablesMalformed,
  VariableLimit,
  VariableNameInvalid,
  VariableDuplicate,
  VariableTypeInvalid,
  VariableDefaultInvalid,
  BindingMalformed,
  BindingUnknownPin,
  BindingConflict,
  BindingUnknownVariable,
  BindingUnknownSetting,
  BindingTypeMismatch,
  VariableNodeMismatch,
  ReservedNodeId,
};

// The snake_case name ("variables_malformed" .. "reserved_node_id").
std::string_view reason_name(VariablesErrorReason reason);

struct VariablesError {
  VariablesErrorReason reason;
  std::string message;
  std::optional<std::string> node;
  std::optional<std::string> pin;
  std::optional<std::string> variable;
  std::optional<std::string> setting;

  // {"reason", "message", and the fields that are set}.
  json::Value to_json() const;
};

struct ParsedVariable {
  GraphVariable variable;
  ValueType type;
};

// The declarations of a graph's "variables" member (nullptr: absent).
std::variant<std::vector<ParsedVariable>, VariablesError> parse_variables(const json::Value* variables);
// The declared variables of a graph value; empty without "variables".
std::variant<std::vector<GraphVariable>, VariablesError> graph_variables(const json::Value& graph);
// Replaces the graph's "variables" with these declarations.
void set_graph_variables(json::Value& graph, const std::vector<GraphVariable>& variables);
json::Value variable_object(const GraphVariable& variable);
// Whether a value fits a variable type, as a default given by a user.
bool value_fits_type(std::string_view type, const json::Value& value);
// Whether a value may stand as the declared default of a variable type in
// the "variables" array (stricter: 5.0 is no int, 255.0 no colour channel).
bool valid_declared_default(std::string_view type, const json::Value& value);

json::Value binding_value(const PinBinding& binding);
std::optional<PinBinding> parse_binding(const json::Value& value);

using BindingList = std::vector<std::pair<PinBinding, std::string>>;
// The bindings of a node, ordered by the node type's data inputs; pins that
// are no input come last, in byte order.
BindingList variable_uses(std::string_view node_type, const json::Value& bindings);
BindingList node_bindings(const json::Value& node);
BindingList graph_node_bindings(const GraphNode& node);
std::optional<PinBinding> variable_type_of(const GraphNode& node, std::string_view pin);

// The first node object of that id, or nullptr.
json::Value* find_node(json::Value& graph, std::string_view id);
const json::Value* find_node(const json::Value& graph, std::string_view id);
inline const NodeSpec* find_node_spec(std::string_view type) { return node_spec(type); }

// The member `name` of a node's "params" object, or nullptr.
const json::Value* node_param(const json::Value& node, std::string_view name);

// Checks a graph's variables and bindings; the first finding, or none.
std::optional<VariablesError> check_bindings(const json::Value& graph);

// Naming and typing the variables that replace wired values.

// 1 to 48 bytes of a-z, 0-9 and _, not starting with a digit.
bool is_variable_name(std::string_view text);
// A valid variable name derived from a pin name: camel case split, lower
// case, other characters as _, "value" when nothing is left.
std::string variable_name_from_pin(std::string_view pin);
// The name from the pin that the wires feed most often (the first on a tie).
std::string variable_name_for_wires(const std::vector<GraphEdge>& wires);
// `base`, or `base` with the first free suffix _2, _3, ... within 48 bytes.
std::string unique_variable_name(std::string_view base, const std::set<std::string, std::less<>>& taken);
// The text when it names one of the seven variable types.
std::optional<std::string> variable_type_from_name(std::optional<std::string_view> name);
// Whether every input that the wires feed takes a value of this type; ids
// missing from `node_types` (node id to node type) and unknown types accept.
bool edges_accept_type(const std::vector<GraphEdge>& wires,
                       const std::map<std::string, std::string, std::less<>>& node_types,
                       std::string_view value_type);

}  // namespace jorvanteli::automation
