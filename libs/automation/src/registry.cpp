#include "jorvanteli/automation/registry.hpp"

#include <unordered_map>

#include "prepared_catalogue.hpp"
#include "records.hpp"

namespace jorvanteli::automation {

namespace embedded {
std::string_view node_catalogue_text();
std::string_view node_help_text();
std::string_view node_listing_text();
}  // namespace embedded

namespace {

// The registry of the process: the built-in catalogue, prepared as C++ from
// the tables its document is generated from (a test holds the two to each
// other), so that building it reads no text and cannot fail.
struct RegistryState {
  NodeRegistry registry;
  // The index again, hashed: graph checks look a type up for every node and
  // edge. The first definition of a name wins, as in the index.
  std::unordered_map<std::string_view, const NodeSpec*> by_type;
};

RegistryState build_node_registry() {
  RegistryState state{detail::prepared_node_registry(), {}};
  state.by_type.reserve(state.registry.index.size());
  for (const auto& [type, at] : state.registry.index) state.by_type.emplace(type, &state.registry.nodes[at]);
  return state;
}

const RegistryState& registry_state() {
  // Built on first use; the initialisation of a local static runs once even
  // when several threads arrive together.
  static const RegistryState state = build_node_registry();
  return state;
}

struct HelpState {
  std::optional<NodeHelpDoc> doc;
  std::string reason;
};

HelpState build_node_help() {
  HelpState state;
  try {
    state.doc = read_node_help(embedded::node_help_text());
  } catch (const RegistryError& e) {
    state.reason = e.detail();
  }
  return state;
}

const HelpState& help_state() {
  static const HelpState state = build_node_help();
  return state;
}

}  // namespace

std::string_view builtin_node_catalogue_text() { return embedded::node_catalogue_text(); }
std::string_view builtin_node_help_text() { return embedded::node_help_text(); }
std::string_view builtin_node_listing_text() { return embedded::node_listing_text(); }

const ParamSpec* NodeSpec::param(std::string_view name) const {
  for (const auto& p : params) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

const PinSpec* NodeSpec::input(std::string_view name) const {
  for (const auto& p : inputs) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

const NodeSpec* NodeRegistry::find(std::string_view type) const {
  auto it = index.find(type);
  if (it == index.end() || it->second >= nodes.size()) return nullptr;
  return &nodes[it->second];
}

NodeRegistry read_node_registry(std::string_view text) {
  CatalogueDocument doc;
  try {
    doc = json::decode<CatalogueDocument>(text);
  } catch (const json::DecodeError& e) {
    throw RegistryError::unreadable(e.display());
  }
  NodeRegistry reg;
  reg.nodes = std::move(doc.nodes);
  reg.value_types = std::move(doc.value_types);
  reg.pin_types = std::move(doc.pin_types);
  reg.param_types = std::move(doc.param_types);
  reg.to_position_anchors = std::move(doc.to_position_anchors);
  reg.categories = std::move(doc.categories);
  reg.type_colors = std::move(doc.type_colors);
  for (std::size_t i = 0; i < reg.nodes.size(); ++i) reg.index.emplace(reg.nodes[i].type, i);
  return reg;
}

const NodeRegistry& node_registry() { return registry_state().registry; }

const NodeSpec* node_spec(std::string_view type) {
  const auto& state = registry_state();
  auto it = state.by_type.find(type);
  return it == state.by_type.end() ? nullptr : it->second;
}

NodeHelpDoc read_node_help(std::string_view text) {
  try {
    return json::decode<NodeHelpDoc>(text);
  } catch (const json::DecodeError& e) {
    throw RegistryError::unreadable("node-help.json: " + e.display());
  }
}

const NodeHelpDoc& node_help_doc() {
  const auto& state = help_state();
  if (!state.doc) throw RegistryError::unreadable(state.reason);
  return *state.doc;
}

const NodeHelp* node_help(std::string_view type) {
  const auto& doc = node_help_doc();
  auto it = doc.nodes.find(type);
  return it == doc.nodes.end() ? nullptr : &it->second;
}

std::map<std::string, ParamValue, std::less<>> spec_param_defaults(const NodeSpec& spec) {
  std::map<std::string, ParamValue, std::less<>> out;
  for (const auto& p : spec.params) {
    std::optional<ParamValue> v = p.default_value;
    if (!v) {
      switch (p.type) {
        case ParamType::Int: v = std::int64_t{0}; break;
        case ParamType::Float: v = 0.0; break;
        case ParamType::Bool: v = false; break;
        case ParamType::String:
        case ParamType::TypeId: v = std::string(); break;
        case ParamType::Literal:
        case ParamType::Color: break;
      }
    }
    if (v) out.insert_or_assign(p.name, std::move(*v));
  }
  return out;
}

}  // namespace jorvanteli::automation
