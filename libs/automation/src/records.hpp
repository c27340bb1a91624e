#pragma once
// The JSON record tables of graph documents, option definitions and the
// built-in documents.
#include <map>
#include <string>
#include <vector>

#include "jorvanteli/automation/graph.hpp"
#include "jorvanteli/automation/options.hpp"
#include "jorvanteli/automation/registry.hpp"
#include "jorvanteli/json/record.hpp"

namespace jorvanteli::automation {

const json::Enum<ValueType>& json_enum(const ValueType*);
const json::Enum<PinType>& json_enum(const PinType*);
const json::Enum<ParamType>& json_enum(const ParamType*);
const json::Enum<OptionType>& json_enum(const OptionType*);
const json::Enum<NodeKind>& json_enum(const NodeKind*);
const json::Enum<NodeCategory>& json_enum(const NodeCategory*);

const json::Record<NodePos>& json_record(const NodePos*);
const json::Record<GraphEdge>& json_record(const GraphEdge*);
const json::Record<AutomationBitmap>& json_record(const AutomationBitmap*);
const json::Record<AutomationAssets>& json_record(const AutomationAssets*);
const json::Record<GraphNode>& json_record(const GraphNode*);
const json::Record<AutomationGraph>& json_record(const AutomationGraph*);

const json::Record<OptionChoice>& json_record(const OptionChoice*);
const json::Record<OptionDef>& json_record(const OptionDef*);

const json::Record<PinSpec>& json_record(const PinSpec*);
const json::Record<ParamSpec>& json_record(const ParamSpec*);
const json::Record<NodeSpec>& json_record(const NodeSpec*);
const json::Record<CategorySpec>& json_record(const CategorySpec*);
const json::Record<NodeHelp>& json_record(const NodeHelp*);

// The catalogue document as read, before it becomes a NodeRegistry.
struct CatalogueDocument {
  std::uint32_t version = 0;
  std::string source;
  std::vector<ValueType> value_types;
  std::vector<PinType> pin_types;
  std::vector<ParamType> param_types;
  std::vector<std::string> to_position_anchors;
  std::vector<CategorySpec> categories;
  std::map<std::string, std::string, std::less<>> type_colors;
  std::vector<NodeSpec> nodes;
};
const json::Record<CatalogueDocument>& json_record(const CatalogueDocument*);
const json::Record<NodeHelpDoc>& json_record(const NodeHelpDoc*);

namespace detail {
// One param or kept value at the reader, without building a tree for scalars.
ParamValue read_param_value(json::Reader& r);
// An options menu: a list of option definitions, each an object or an array
// of all eleven members.
std::vector<OptionDef> read_option_defs(json::Reader& r);
}  // namespace detail

}  // namespace jorvanteli::automation
