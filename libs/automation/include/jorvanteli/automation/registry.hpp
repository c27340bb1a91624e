#pragma once
// The built-in node catalogue and node help, read once per process on first
// use.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "jorvanteli/automation/errors.hpp"
#include "jorvanteli/automation/types.hpp"
#include "jorvanteli/automation/value.hpp"

namespace jorvanteli::automation {

struct PinSpec {
  std::string name;
  PinType type = PinType::Any;
  bool optional = false;
};

struct ParamSpec {
  std::string name;
  ParamType type = ParamType::Int;
  std::optional<ParamValue> default_value;
  std::vector<std::string> options;  // the strings a string or type_id param must match
  std::optional<double> min;
  std::optional<double> max;
  bool required = false;
};

struct NodeSpec {
  std::string type;
  std::string label;
  std::optional<std::string> description;
  NodeCategory category = NodeCategory::Util;
  NodeKind kind = NodeKind::Exec;
  std::vector<ParamSpec> params;
  std::vector<PinSpec> inputs;
  std::vector<PinSpec> outputs;
  std::vector<std::string> exec_in;
  std::vector<std::string> exec_out;
  bool disabled = false;

  const ParamSpec* param(std::string_view name) const;
  const PinSpec* input(std::string_view name) const;
};

struct CategorySpec {
  NodeCategory name;
  std::string label;
  std::string color;
};

struct NodeRegistry {
  std::vector<NodeSpec> nodes;
  std::vector<ValueType> value_types;
  std::vector<PinType> pin_types;
  std::vector<ParamType> param_types;
  std::vector<std::string> to_position_anchors;
  std::vector<CategorySpec> categories;
  std::map<std::string, std::string, std::less<>> type_colors;
  // Node type name to its position in `nodes`; the first of a repeated name wins.
  std::map<std::string, std::size_t, std::less<>> index;

  const NodeSpec* find(std::string_view type) const;
};

// Reads a catalogue document; throws RegistryError (Unreadable) with the
// reader's message and position.
NodeRegistry read_node_registry(std::string_view text);

// The registry of the process: what read_node_registry gives for the built-in
// document, prepared with it as C++ (so it is built without reading text and
// never fails), on first use.
const NodeRegistry& node_registry();
// The catalogue entry of a node type; none for an unknown name.
const NodeSpec* node_spec(std::string_view type);

struct NodeHelp {
  std::string label;
  std::string description;
};

struct NodeHelpDoc {
  std::map<std::string, std::string, std::less<>> categories;
  std::string exec_input;
  std::map<std::string, NodeHelp, std::less<>> nodes;
};

// Reads a node help document; throws RegistryError with the reason
// "node-help.json: " and the reader's message.
NodeHelpDoc read_node_help(std::string_view text);

// The node help of the process; throws RegistryError when unreadable.
const NodeHelpDoc& node_help_doc();
// The help of one node type, none when the document has no entry for it;
// throws RegistryError when the document is unreadable.
const NodeHelp* node_help(std::string_view type);

// The built-in documents as compiled in.
std::string_view builtin_node_catalogue_text();
std::string_view builtin_node_help_text();
// The node catalogue command's answers, prepared from the two documents when
// they are generated: a first line with the compact JSON of the listing's
// type and category lists, then one line per node type in catalogue order:
// type, category, kind as tables show it, label, "disabled" or "-", and the
// node type's compact JSON, separated by tabs.
std::string_view builtin_node_listing_text();

// A param's value for each param of the entry: its default, or the zero value
// of its type (none for literal and colour params without default).
std::map<std::string, ParamValue, std::less<>> spec_param_defaults(const NodeSpec& spec);

}  // namespace jorvanteli::automation
