/*
 * Binds the JSON forms of graph documents, option definitions, and the built-in catalogue and help
 * documents to their structs through json::Record and json::Enum tables. Each table is a
 * function-local static built on first call and reached by overload on a null pointer of its type,
 * as read_nodes does. Tables treat unlisted members differently: graphs and nodes keep them in
 * their extra maps, the other graph parts read and drop them, and option definitions and choices
 * deny them. read_param_value builds param values from the reader, turning scalars into values
 * without a tree.
 */
#include "records.hpp"

#include <limits>

#include "json_util.hpp"

namespace jorvanteli::automation {

namespace {

using json::Reader;

// A member that a graph record does not keep is read through, not skipped:
// so it meets the nesting limit and the number range of a full parse, and a
// graph that reads is a JSON text that json::parse reads.
template <typename T>
void read_unkept(Reader& r, std::string_view, T&) {
  (void)r.value();
}

// A graph member not named in the table is kept in g.extra under its own key as a param value. If
// the key comes twice, the later value replaces the earlier.
void graph_unknown(Reader& r, std::string_view key, AutomationGraph& g) {
  std::string name(key);
  g.extra.insert_or_assign(std::move(name), detail::read_param_value(r));
}

// The same for a node: unlisted members stay in n.extra with the node instead of being lost.
void node_unknown(Reader& r, std::string_view key, GraphNode& n) {
  std::string name(key);
  n.extra.insert_or_assign(std::move(name), detail::read_param_value(r));
}

// Params must be a JSON object of name to value, with "a map" given as what is expected. A
// repeated name keeps its last value. next_key yields nothing at the closing brace, which ends the
// loop.
ValueMap read_params(Reader& r) {
  ValueMap out;
  r.begin_object("a map");
  while (auto key = r.next_key()) {
    std::string name(*key);
    out.insert_or_assign(std::move(name), detail::read_param_value(r));
  }
  return out;
}

// Each node is read where it stays in the list, not read and then moved in.
std::vector<GraphNode> read_nodes(Reader& r) {
  // The GraphNode record is object_only, so each element of the array must be an object.
  std::vector<GraphNode> out;
  const auto& record = json_record(static_cast<const GraphNode*>(nullptr));
  r.begin_array();
  while (r.next_element()) record.read_into(r, out.emplace_back());
  return out;
}

// A map of names to strings: each value is read with r.string(), which takes only a string. A
// repeated key keeps its last value.
std::map<std::string, std::string, std::less<>> read_text_map(Reader& r) {
  std::map<std::string, std::string, std::less<>> out;
  r.begin_object("a map");
  while (auto key = r.next_key()) {
    std::string name(*key);
    out.insert_or_assign(std::move(name), r.string());
  }
  return out;
}

// Help entries keyed by node type, each read with the NodeHelp record; a repeated type keeps its
// last entry.
std::map<std::string, NodeHelp, std::less<>> read_help_map(Reader& r) {
  std::map<std::string, NodeHelp, std::less<>> out;
  r.begin_object("a map");
  while (auto key = r.next_key()) {
    std::string name(*key);
    out.insert_or_assign(std::move(name), json::read<NodeHelp>(r));
  }
  return out;
}

}  // namespace

namespace detail {

// peek reports the kind of the next value without reading it, and each case then reads that value
// with the matching reader call.
ParamValue read_param_value(Reader& r) {
  switch (r.peek()) {
    case Reader::Next::Null:
      r.null();
      return NullValue{};
    case Reader::Next::Bool:
      return r.boolean();
    case Reader::Next::Number: {
      json::Number n = r.number("a number");
      switch (n.kind) {
        case json::Number::Kind::UInt:
          // An unsigned value that fits int64 stays an integer; beyond that it becomes a double.
          // For example, 2^63 exceeds the int64 maximum of 2^63 - 1 and is returned as a double.
          if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(n.u);
          }
          return static_cast<double>(n.u);
        case json::Number::Kind::Int: return n.i;
        case json::Number::Kind::Float: return n.f;
      }
      return NullValue{};
    }
    case Reader::Next::String:
      return r.string();
    case Reader::Next::Sequence:
      // A sequence is kept as its compact JSON text, not built into a tree.
      return RawJson{r.compact_text()};
    case Reader::Next::Map: {
      // Only a map is built as a full tree, so that literal_from_json can try it as a literal
      // first. What it does not take becomes a raw param through raw_param_from_json.
      json::Value v = r.value();
      if (auto lit = literal_from_json(v)) return std::move(*lit);
      return raw_param_from_json(v);
    }
  }
  // Reached only if peek gives a kind not handled by the cases above.
  return NullValue{};
}

}  // namespace detail

// Each json_enum overload maps the JSON names of one enum to its values, in a table built on first
// call. The same name, such as "int", maps to a different enum value in each table, and the
// overload is picked by the pointer type.
const json::Enum<ValueType>& json_enum(const ValueType*) {
  static const json::Enum<ValueType> e({
      {"int", ValueType::Int}, {"float", ValueType::Float}, {"bool", ValueType::Bool},
      {"string", ValueType::String}, {"color", ValueType::Color}, {"position", ValueType::Position},
      {"bbox", ValueType::Bbox}, {"asset", ValueType::Asset}, {"image", ValueType::Image},
  });
  return e;
}

const json::Enum<PinType>& json_enum(const PinType*) {
  static const json::Enum<PinType> e({
      {"exec", PinType::Exec}, {"int", PinType::Int}, {"float", PinType::Float},
      {"bool", PinType::Bool}, {"string", PinType::String}, {"color", PinType::Color},
      {"position", PinType::Position}, {"bbox", PinType::Bbox}, {"asset", PinType::Asset},
      {"image", PinType::Image}, {"any", PinType::Any},
  });
  return e;
}

const json::Enum<ParamType>& json_enum(const ParamType*) {
  static const json::Enum<ParamType> e({
      {"int", ParamType::Int}, {"float", ParamType::Float}, {"bool", ParamType::Bool},
      {"string", ParamType::String}, {"literal", ParamType::Literal}, {"color", ParamType::Color},
      {"type_id", ParamType::TypeId},
  });
  return e;
}

const json::Enum<OptionType>& json_enum(const OptionType*) {
  static const json::Enum<OptionType> e({
      {"bool", OptionType::Bool}, {"int", OptionType::Int}, {"float", OptionType::Float},
      {"string", OptionType::String}, {"select", OptionType::Select}, {"key", OptionType::Key},
      {"color", OptionType::Color}, {"position", OptionType::Position},
  });
  return e;
}

const json::Enum<NodeKind>& json_enum(const NodeKind*) {
  static const json::Enum<NodeKind> e({
      {"trigger", NodeKind::Trigger}, {"pure", NodeKind::Pure}, {"exec", NodeKind::Exec},
  });
  return e;
}

const json::Enum<NodeCategory>& json_enum(const NodeCategory*) {
  static const json::Enum<NodeCategory> e({
      {"triggers", NodeCategory::Triggers}, {"values", NodeCategory::Values},
      {"flow", NodeCategory::Flow}, {"app", NodeCategory::App}, {"screen", NodeCategory::Screen},
      {"input", NodeCategory::Input}, {"geometry", NodeCategory::Geometry},
      {"util", NodeCategory::Util}, {"overlay", NodeCategory::Overlay},
      {"network", NodeCategory::Network},
  });
  return e;
}

// Both coordinates are required; any other member is read through and dropped by read_unkept.
const json::Record<NodePos>& json_record(const NodePos*) {
  static const json::Record<NodePos> r(json::Record<NodePos>("NodePos", {
                                                                 json::required<&NodePos::x>("x"),
                                                                 json::required<&NodePos::y>("y"),
                                                             })
                                           .on_unknown<&read_unkept<NodePos>>());
  return r;
}

// Both ends of an edge are required; any other member is read through and dropped.
const json::Record<GraphEdge>& json_record(const GraphEdge*) {
  static const json::Record<GraphEdge> r(json::Record<GraphEdge>("GraphEdge", {
                                                                     json::required<&GraphEdge::from>("from"),
                                                                     json::required<&GraphEdge::to>("to"),
                                                                 })
                                             .on_unknown<&read_unkept<GraphEdge>>());
  return r;
}

// id, w, h and data must be present; src_w and src_h may be left out.
const json::Record<AutomationBitmap>& json_record(const AutomationBitmap*) {
  static const json::Record<AutomationBitmap> r(
      json::Record<AutomationBitmap>("AutomationBitmap", {
                                                             json::required<&AutomationBitmap::id>("id"),
                                                             json::required<&AutomationBitmap::w>("w"),
                                                             json::required<&AutomationBitmap::h>("h"),
                                                             json::required<&AutomationBitmap::data>("data"),
                                                             json::field<&AutomationBitmap::src_w>("src_w"),
                                                             json::field<&AutomationBitmap::src_h>("src_h"),
                                                         })
          .on_unknown<&read_unkept<AutomationBitmap>>());
  return r;
}

// bitmaps may be left out; unlisted members are read through and dropped.
const json::Record<AutomationAssets>& json_record(const AutomationAssets*) {
  static const json::Record<AutomationAssets> r(
      json::Record<AutomationAssets>("AutomationAssets", {
                                                              json::field<&AutomationAssets::bitmaps>("bitmaps"),
                                                          })
          .on_unknown<&read_unkept<AutomationAssets>>());
  return r;
}

// A node must be a JSON object with id and type; params go through read_params and pos is
// optional. Unlisted members go to node_unknown.
const json::Record<GraphNode>& json_record(const GraphNode*) {
  static const json::Record<GraphNode> r(json::Record<GraphNode>("GraphNode", {
                                                                      json::required<&GraphNode::id>("id"),
                                                                      json::required<&GraphNode::type>("type"),
                                                                      json::field<&GraphNode::params, &read_params>("params"),
                                                                      json::field<&GraphNode::pos>("pos"),
                                                                  })
                                             .object_only()
                                             .on_unknown<&node_unknown>());
  return r;
}

// version and nodes are required, and nodes are read in place by read_nodes. The edge lists,
// revision and assets may be absent. Unlisted top-level members are kept by graph_unknown.
const json::Record<AutomationGraph>& json_record(const AutomationGraph*) {
  static const json::Record<AutomationGraph> r(
      json::Record<AutomationGraph>("AutomationGraph", {
                                                           json::required<&AutomationGraph::version>("version"),
                                                           json::field<&AutomationGraph::revision>("revision"),
                                                           json::required<&AutomationGraph::nodes, &read_nodes>("nodes"),
                                                           json::field<&AutomationGraph::exec_edges>("exec_edges"),
                                                           json::field<&AutomationGraph::data_edges>("data_edges"),
                                                           json::field<&AutomationGraph::assets>("assets"),
                                                       })
          .object_only()
          .on_unknown<&graph_unknown>());
  return r;
}

// A choice needs a value; its label is optional. deny_unknown makes any other member an error.
const json::Record<OptionChoice>& json_record(const OptionChoice*) {
  static const json::Record<OptionChoice> r(json::Record<OptionChoice>("OptionChoice", {
                                                                             json::required<&OptionChoice::value>("value"),
                                                                             json::field<&OptionChoice::label>("label"),
                                                                         })
                                                .deny_unknown());
  return r;
}

// The object form: key, type, label and default are required, and default is read by
// read_param_value. The other seven members may be left out, and any member not listed is an
// error.
const json::Record<OptionDef>& json_record(const OptionDef*) {
  static const json::Record<OptionDef> r(
      json::Record<OptionDef>("OptionDef", {
                                               json::required<&OptionDef::key>("key"),
                                               json::required<&OptionDef::type>("type"),
                                               json::required<&OptionDef::label>("label"),
                                               json::field<&OptionDef::help>("help"),
                                               json::field<&OptionDef::group>("group"),
                                               json::required<&OptionDef::default_value, &detail::read_param_value>("default"),
                                               json::field<&OptionDef::min>("min"),
                                               json::field<&OptionDef::max>("max"),
                                               json::field<&OptionDef::step>("step"),
                                               json::field<&OptionDef::choices>("choices"),
                                               json::field<&OptionDef::max_len>("max_len"),
                                           })
          .deny_unknown());
  return r;
}

namespace {

// The array form of an option definition lists all eleven members; only the
// object form may leave the optional ones out.
const json::Record<OptionDef>& option_def_array_record() {
  // Unlike the object record, every member is required here, and there is no deny_unknown call.
  static const json::Record<OptionDef> r("OptionDef", {
      json::required<&OptionDef::key>("key"),
      json::required<&OptionDef::type>("type"),
      json::required<&OptionDef::label>("label"),
      json::required<&OptionDef::help>("help"),
      json::required<&OptionDef::group>("group"),
      json::required<&OptionDef::default_value, &detail::read_param_value>("default"),
      json::required<&OptionDef::min>("min"),
      json::required<&OptionDef::max>("max"),
      json::required<&OptionDef::step>("step"),
      json::required<&OptionDef::choices>("choices"),
      json::required<&OptionDef::max_len>("max_len"),
  });
  return r;
}

}  // namespace

// The list must be a JSON array. Each element picks its form separately, so object and array
// definitions may be mixed in one list.
std::vector<OptionDef> detail::read_option_defs(Reader& r) {
  std::vector<OptionDef> out;
  r.begin_array();
  while (r.next_element()) {
    // peek does not consume the element, so either record reads it from its start.
    if (r.peek() == Reader::Next::Sequence) {
      out.push_back(option_def_array_record().read(r));
    } else {
      out.push_back(json::read<OptionDef>(r));
    }
  }
  return out;
}

// A pin needs a name and type; optional may be left out.
const json::Record<PinSpec>& json_record(const PinSpec*) {
  static const json::Record<PinSpec> r("PinSpec", {
      json::required<&PinSpec::name>("name"),
      json::required<&PinSpec::type>("type"),
      json::field<&PinSpec::optional>("optional"),
  });
  return r;
}

// The default goes through json::nullable over read_param_value. When a param has no default,
// spec_param_defaults fills in a zero, false or empty string by type, and nothing for Literal or
// Color.
const json::Record<ParamSpec>& json_record(const ParamSpec*) {
  static const json::Record<ParamSpec> r("ParamSpec", {
      json::required<&ParamSpec::name>("name"),
      json::required<&ParamSpec::type>("type"),
      json::field<&ParamSpec::default_value, &json::nullable<&detail::read_param_value>>("default"),
      json::field<&ParamSpec::options>("options"),
      json::field<&ParamSpec::min>("min"),
      json::field<&ParamSpec::max>("max"),
      json::field<&ParamSpec::required>("required"),
  });
  return r;
}

// params, inputs and outputs are required even when there are none; description, exec_in, exec_out
// and disabled may be left out.
const json::Record<NodeSpec>& json_record(const NodeSpec*) {
  static const json::Record<NodeSpec> r("NodeSpec", {
      json::required<&NodeSpec::type>("type"),
      json::required<&NodeSpec::label>("label"),
      json::field<&NodeSpec::description>("description"),
      json::required<&NodeSpec::category>("category"),
      json::required<&NodeSpec::kind>("kind"),
      json::required<&NodeSpec::params>("params"),
      json::required<&NodeSpec::inputs>("inputs"),
      json::required<&NodeSpec::outputs>("outputs"),
      json::field<&NodeSpec::exec_in>("exec_in"),
      json::field<&NodeSpec::exec_out>("exec_out"),
      json::field<&NodeSpec::disabled>("disabled"),
  });
  return r;
}

// A category needs its name, label and color.
const json::Record<CategorySpec>& json_record(const CategorySpec*) {
  static const json::Record<CategorySpec> r("CategorySpec", {
      json::required<&CategorySpec::name>("name"),
      json::required<&CategorySpec::label>("label"),
      json::required<&CategorySpec::color>("color"),
  });
  return r;
}

// A help entry needs both its label and its description.
const json::Record<NodeHelp>& json_record(const NodeHelp*) {
  static const json::Record<NodeHelp> r("NodeHelp", {
      json::required<&NodeHelp::label>("label"),
      json::required<&NodeHelp::description>("description"),
  });
  return r;
}

// All nine members are required, and type_colors is read by read_text_map. read_node_registry
// moves the result into a NodeRegistry and indexes nodes by type with emplace, so the first spec
// of a repeated type is the one find returns.
const json::Record<CatalogueDocument>& json_record(const CatalogueDocument*) {
  static const json::Record<CatalogueDocument> r("NodeCatalogue", {
      json::required<&CatalogueDocument::version>("version"),
      json::required<&CatalogueDocument::source>("source"),
      json::required<&CatalogueDocument::value_types>("value_types"),
      json::required<&CatalogueDocument::pin_types>("pin_types"),
      json::required<&CatalogueDocument::param_types>("param_types"),
      json::required<&CatalogueDocument::to_position_anchors>("to_position_anchors"),
      json::required<&CatalogueDocument::categories>("categories"),
      json::required<&CatalogueDocument::type_colors, &read_text_map>("type_colors"),
      json::required<&CatalogueDocument::nodes>("nodes"),
  });
  return r;
}

// categories is a name-to-text map and nodes is keyed by node type; node_help looks a type up in
// nodes.
const json::Record<NodeHelpDoc>& json_record(const NodeHelpDoc*) {
  static const json::Record<NodeHelpDoc> r("NodeHelpDoc", {
      json::required<&NodeHelpDoc::categories, &read_text_map>("categories"),
      json::required<&NodeHelpDoc::exec_input>("exec_input"),
      json::required<&NodeHelpDoc::nodes, &read_help_map>("nodes"),
  });
  return r;
}

}  // namespace jorvanteli::automation
