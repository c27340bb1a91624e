/*
 * Checks an automation graph, given as raw JSON text or already read, in stages that collect
 * issues and throw or return them as one rejected GraphError. parse_graph_text tries the typed
 * read; when it fails, scan_graph_shape walks the text so that a shape fault such as a missing
 * 'version' is reported ahead of the read's own message. check_graph then runs check_graph_core,
 * which covers size, ids, node types, variable bindings and metadata. Only if that passes does it
 * run check_graph_engine, which covers params, required inputs, exec and data edges, multiple
 * drivers, data cycles and bitmap assets.
 */
#include "jorvanteli/automation/validate.hpp"

#include <algorithm>
#include <charconv>
#include <map>

#include <fmt/format.h>

#include "base64.hpp"
#include "canonical.hpp"
#include "jorvanteli/automation/metadata.hpp"
#include "jorvanteli/automation/pins.hpp"
#include "jorvanteli/automation/registry.hpp"
#include "jorvanteli/automation/vars.hpp"
#include "json_util.hpp"
#include "text_index.hpp"

namespace jorvanteli::automation {

namespace {

using IK = IssueKind;

// A rejection holding a single graph-level issue.
GraphError shape_error(IssueKind kind, std::string message) {
  return GraphError::rejected({graph_issue(kind, std::move(message))});
}

// Whether the canonical document would pass the binding check's gate: a
// graph with neither variables nor bindings is not checked at all.
bool has_variables_or_bindings(const AutomationGraph& graph) {
  if (graph.kept("variables")) return true;
  return std::any_of(graph.nodes.begin(), graph.nodes.end(),
                     [](const GraphNode& n) { return n.kept("bindings") != nullptr; });
}

// The type of a data output of a node, without building its output list:
// a value node's is its literal's, get_variable's its "type" param's.
std::optional<PinType> data_output_type(const GraphNode& node, const NodeSpec& spec, std::string_view pin) {
  // With no literal param the type is Any, which fits every input. option_get's "value" is
  // declared in its spec but is typed like get_variable's. An undeclared pin gives nullopt, which
  // the engine check reports as a pin that does not exist.
  if (node.type == "value") {
    if (pin != "value") return std::nullopt;
    const ParamValue* v = node.param("value");
    const auto* lit = v ? std::get_if<LiteralValue>(v) : nullptr;
    return lit ? pin_type_of(lit->value_type()) : PinType::Any;
  }
  if (node.type == "get_variable") {
    if (pin != "value") return std::nullopt;
    return typed_output_of(node);
  }
  for (const auto& o : spec.outputs) {
    if (o.name == pin) {
      if (node.type == "option_get" && pin == "value") return typed_output_of(node);
      return o.type;
    }
  }
  return std::nullopt;
}

// A sequence node's exec outputs depend on the node itself, through node_exec_outputs; every other
// type lists them in its spec.
bool has_exec_output(const GraphNode& node, const NodeSpec& spec, std::string_view pin) {
  if (node.type == "sequence") {
    const auto outputs = node_exec_outputs(node);
    return std::find(outputs.begin(), outputs.end(), pin) != outputs.end();
  }
  return std::find(spec.exec_out.begin(), spec.exec_out.end(), pin) != spec.exec_out.end();
}

// Runs the checks in this order and returns the first fault, or nullopt. The base64 text's decoded
// length is measured without decoding and must equal w*h*4: a 2 by 3 bitmap needs 24 bytes, which
// is 32 base64 characters. A product that overflows 64 bits becomes UINT64_MAX instead of wrapping
// to a small number that a short payload could match.
std::optional<std::string> bitmap_fault(const AutomationBitmap& b) {
  if (b.w == 0 || b.h == 0) return "dimensions must be positive";
  if (b.src_w.has_value() != b.src_h.has_value()) {
    return "src_w and src_h must both be present or both absent";
  }
  if ((b.src_w && *b.src_w == 0) || (b.src_h && *b.src_h == 0)) return "src_w/src_h must be positive";
  auto decoded = detail::base64_decoded_length(b.data);
  if (auto* e = std::get_if<std::string>(&decoded)) return "base64: " + *e;
  const std::uint64_t length = std::get<std::uint64_t>(decoded);
  std::uint64_t expected = 0;
  bool overflow = __builtin_mul_overflow(std::uint64_t{b.w}, std::uint64_t{b.h}, &expected) ||
                  __builtin_mul_overflow(expected, std::uint64_t{4}, &expected);
  if (overflow) expected = UINT64_MAX;
  if (length != expected) {
    return fmt::format("decoded {} bytes, expected w*h*4 = {}", length, expected);
  }
  return std::nullopt;
}

}  // namespace

// Walks the whole text with the pull reader, keeping its own stack of open containers, and notes
// only the root object's "version" and "nodes". step reads a scalar or opens a container; the loop
// then takes the innermost container's elements or keys until the reader reports its end. note
// sets only Fits or Other, so a member that never appears keeps GraphShape's initial state, and a
// repeated key leaves the verdict on its last value. For {"version":1.5,"nodes":{}} both come out
// Other.
GraphShape scan_graph_shape(std::string_view text) {
  json::Reader r(text);
  GraphShape shape;
  enum Member { Other, Version, Nodes };
  std::vector<bool> open;  // per open container: whether it is an object
  auto note = [&](Member member, bool fits) {
    if (member == Version) shape.version = fits ? GraphShape::Fits : GraphShape::Other;
    if (member == Nodes) shape.nodes = fits ? GraphShape::Fits : GraphShape::Other;
  };
  // Reads a scalar, or opens a container (the reader counts the levels).
  auto step = [&](Member member) {
    switch (r.peek()) {
      case json::Reader::Next::Null: r.null(); note(member, false); break;
      case json::Reader::Next::Bool: r.boolean(); note(member, false); break;
      case json::Reader::Next::Number: {
        const bool integer = r.number("a number").kind != json::Number::Kind::Float;
        note(member, member == Version && integer);
        break;
      }
      case json::Reader::Next::String: r.string(); note(member, false); break;
      case json::Reader::Next::Sequence:
        r.begin_array();
        open.push_back(false);
        note(member, member == Nodes);
        break;
      case json::Reader::Next::Map:
        r.begin_object();
        open.push_back(true);
        note(member, false);
        break;
    }
  };
  shape.object = r.peek() == json::Reader::Next::Map;
  step(Other);
  while (!open.empty()) {
    if (!open.back()) {
      if (r.next_element()) {
        step(Other);
      } else {
        open.pop_back();
      }
      continue;
    }
    auto key = r.next_key();
    if (!key) {
      open.pop_back();
      continue;
    }
    Member member = Other;
    // Only keys at depth one belong to the root, so a nested "version" counts as Other.
    if (open.size() == 1) member = *key == "version" ? Version : *key == "nodes" ? Nodes : Other;
    step(member);
  }
  r.finish();
  return shape;
}

GraphError graph_json_error(const json::DecodeError& error) {
  return GraphError::not_json(error.display());
}

// Checks that need only the graph and the node types. The registry must load first, and if it
// fails, that failure is returned ahead of any issue about the graph.
std::optional<GraphError> check_graph_core(const AutomationGraph& graph) {
  try {
    (void)node_registry();
  } catch (const RegistryError& e) {
    return GraphError(e);
  }
  // Only the length of the canonical text counts here; it is measured, not
  // written.
  detail::CanonicalMeasure canonical;
  // A DecodeError here means the graph cannot be written as JSON text. Both that and a size over
  // kGraphSizeLimit end the check with that single fault, before any other issue is gathered.
  try {
    canonical = detail::measure_canonical(graph);
  } catch (const json::DecodeError& e) {
    return GraphError::not_json(e.display());
  }
  if (canonical.size > kGraphSizeLimit) {
    return shape_error(IK::TooLarge, fmt::format("automation graph is {} bytes, exceeding the {} byte limit",
                                                 canonical.size, kGraphSizeLimit));
  }
  std::vector<ValidationIssue> issues;
  if (graph.version < 0) {
    issues.push_back(graph_issue(IK::BadVersion, "automation graph 'version' must be an integer"));
  }
  detail::TextIndex ids(graph.nodes.size(), [&](std::uint32_t i) -> std::string_view { return graph.nodes[i].id; });
  for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
    const GraphNode& node = graph.nodes[i];
    if (node.id.empty()) {
      issues.push_back(node_issue(
          IK::BadNodeId, fmt::format("automation node at index {} requires a non-empty string 'id'", i),
          node.id, node.type));
      continue;
    }
    // insert gives the position where this id was first inserted, so any other result marks a
    // duplicate: ids a, b, a give 0, 1, 0, and only the node at index 2 is flagged. Empty ids are
    // skipped before insert, so several empty ids are not also called duplicates.
    if (ids.insert(static_cast<std::uint32_t>(i)) != i) {
      issues.push_back(node_issue(IK::BadNodeId, fmt::format("automation node {} is a duplicate id", node.id),
                                  node.id, node.type));
    }
    if (node.type.empty()) {
      issues.push_back(node_issue(IK::BadNodeType, fmt::format("automation node {} requires a string 'type'", node.id),
                                  node.id, node.type));
    } else if (!node_spec(node.type)) {
      issues.push_back(node_issue(IK::UnknownNodeType,
                                  fmt::format("automation node {} has unknown type {}", node.id, node.type),
                                  node.id, node.type));
    }
  }
  // The binding check reads the canonical document, built straight from the
  // graph; a text too deeply nested to read back is not checked.
  if (has_variables_or_bindings(graph) && canonical.depth <= json::Reader::kMaxDepth) {
    // check_bindings gives at most one error. When that error names a node, the issue carries that
    // id, and it carries the node's type only if find_node finds a node with that id.
    if (auto e = check_bindings(canonical_graph_value(graph))) {
      ValidationIssue issue = graph_issue(IK::BadVariables, e->message);
      if (e->node) {
        issue.node_id = *e->node;
        if (const GraphNode* n = graph.find_node(*e->node)) issue.node_type = n->type;
      }
      issues.push_back(std::move(issue));
    }
  }
  // Each metadata message becomes its own BadOptions issue.
  for (auto& message : check_graph_metadata(graph)) {
    issues.push_back(graph_issue(IK::BadOptions, std::move(message)));
  }
  if (issues.empty()) return std::nullopt;
  return GraphError::rejected(std::move(issues));
}

// Cross-node checks against the registry's specs. A registry failure is returned first, as in
// check_graph_core. specs[i] stays null for a node of unknown type, and that node's params and
// inputs are skipped below.
std::optional<GraphError> check_graph_engine(const AutomationGraph& graph) {
  try {
    (void)node_registry();
  } catch (const RegistryError& e) {
    return GraphError(e);
  }
  std::vector<ValidationIssue> issues;
  const std::size_t n = graph.nodes.size();
  std::vector<const NodeSpec*> specs(n);
  // Node ids to the first node of each; data edge targets to the first edge
  // of each, where the wires into that target are counted.
  detail::TextIndex by_id(n, [&](std::uint32_t i) -> std::string_view { return graph.nodes[i].id; });
  for (std::size_t i = 0; i < n; ++i) {
    specs[i] = node_spec(graph.nodes[i].type);
    // Every node is inserted, but a duplicate id keeps mapping to its first node, so edges naming
    // that id resolve to the first node.
    by_id.insert(static_cast<std::uint32_t>(i));
  }
  auto find = [&](std::string_view id) -> std::optional<std::size_t> { return by_id.find(id); };
  const auto& data_edges = graph.data_edges;
  detail::TextIndex wired(data_edges.size(),
                          [&](std::uint32_t i) -> std::string_view { return data_edges[i].to; });
  std::vector<std::uint32_t> first_wire(data_edges.size());
  // first_wire[i] is the first edge whose target text equals edge i's, the slot where that
  // target's drivers are counted. Targets b:in, c:x, b:in give 0, 1, 0, and drivers[0] reaches 2
  // when both b:in edges pass their checks.
  for (std::size_t i = 0; i < data_edges.size(); ++i) first_wire[i] = wired.insert(static_cast<std::uint32_t>(i));

  // Params and required position inputs, node by node.
  std::string target;
  std::vector<const std::pair<const std::string, ParamValue>*> params;
  for (std::size_t i = 0; i < n; ++i) {
    const GraphNode& node = graph.nodes[i];
    const NodeSpec* spec = specs[i];
    if (!spec) continue;
    // Params in name order, so that one node's findings come in a fixed order.
    params.clear();
    for (const auto& p : node.params) params.push_back(&p);
    if (params.size() > 1) {
      std::sort(params.begin(), params.end(), [](auto* a, auto* b) { return a->first < b->first; });
    }
    for (const auto* p : params) {
      const ParamSpec* ps = spec->param(p->first);
      if (!ps) {
        issues.push_back(node_issue(IK::BadParam,
                                    fmt::format("automation node {} of type {} has undeclared param {}",
                                                quoted_form(node.id), quoted_form(node.type), quoted_form(p->first)),
                                    node.id, node.type));
      } else if (auto reason = check_param_literal(*ps, p->second)) {
        issues.push_back(node_issue(IK::BadParam,
                                    fmt::format("automation node {} param {} = {}: {}", quoted_form(node.id),
                                                quoted_form(p->first), jv::compact(param_value_to_json(p->second)),
                                                *reason),
                                    node.id, node.type));
      }
    }
    // A required position input passes when some data edge targets "id:name" exactly, the form
    // split_pin_ref reads back, or when variable_type_of yields a value for it. target is reused
    // across inputs.
    for (const auto& input : spec->inputs) {
      if (input.optional || input.type != PinType::Position) continue;
      target.assign(node.id).append(":").append(input.name);
      if (wired.find(target)) continue;
      if (variable_type_of(node, input.name)) continue;
      issues.push_back(node_issue(IK::MissingInput,
                                  fmt::format("automation node {} of type {} requires its {} input",
                                              quoted_form(node.id), quoted_form(node.type), quoted_form(input.name)),
                                  node.id, node.type));
    }
  }

  for (const auto& edge : graph.exec_edges) {
    auto [from_id, from_pin] = split_pin_ref(edge.from);
    auto [to_id, to_pin] = split_pin_ref(edge.to);
    auto from = find(from_id);
    auto to = find(to_id);
    // An unknown node at either end gives one graph-level issue, and the pin checks are skipped.
    if (!from || !to) {
      issues.push_back(graph_issue(IK::BadPinRef, fmt::format("automation exec edge {} -> {} references an unknown node",
                                                               edge.from, edge.to)));
      continue;
    }
    const GraphNode& fn = graph.nodes[*from];
    const GraphNode& tn = graph.nodes[*to];
    // An unknown type at the start counts as a missing exec output; an unknown type at the end
    // leaves the pin unchecked.
    if (!specs[*from] || !has_exec_output(fn, *specs[*from], from_pin)) {
      issues.push_back(node_issue(IK::BadPinRef,
                                  fmt::format("automation exec edge {} starts at a pin {} which does not exist",
                                              edge.from, quoted_form(from_pin)),
                                  fn.id, fn.type));
    }
    if (const NodeSpec* ts = specs[*to];
        ts && std::find(ts->exec_in.begin(), ts->exec_in.end(), to_pin) == ts->exec_in.end()) {
      issues.push_back(node_issue(IK::BadPinRef,
                                  fmt::format("automation exec edge {} ends at a pin {} which does not exist",
                                              edge.to, quoted_form(to_pin)),
                                  tn.id, tn.type));
    }
  }

  std::vector<std::uint32_t> drivers(data_edges.size(), 0);  // at each target's first edge
  // The two node positions of each data edge, for the cycle search.
  std::vector<std::pair<std::size_t, std::size_t>> data_arcs;
  data_arcs.reserve(graph.data_edges.size());
  for (std::size_t e = 0; e < data_edges.size(); ++e) {
    const GraphEdge& edge = data_edges[e];
    auto [from_id, from_pin] = split_pin_ref(edge.from);
    auto [to_id, to_pin] = split_pin_ref(edge.to);
    auto from = find(from_id);
    auto to = find(to_id);
    // Arcs run from reader to source and are kept whenever both nodes exist. Because this happens
    // before the pin checks below, an edge with a bad pin still takes part in the cycle search.
    if (from && to) data_arcs.emplace_back(*to, *from);
    if (!from || !to) {
      issues.push_back(graph_issue(IK::BadPinRef, fmt::format("automation data edge {} -> {} references an unknown node",
                                                               edge.from, edge.to)));
      continue;
    }
    const GraphNode& fn = graph.nodes[*from];
    const GraphNode& tn = graph.nodes[*to];
    const NodeSpec* ts = specs[*to];
    const PinSpec* input = ts ? ts->input(to_pin) : nullptr;
    std::optional<PinType> source;
    if (specs[*from]) source = data_output_type(fn, *specs[*from], from_pin);
    if (!input || !source) {
      issues.push_back(node_issue(IK::BadPinRef,
                                  fmt::format("automation data edge {} -> {} references a pin which does not exist",
                                              edge.from, edge.to),
                                  tn.id, tn.type));
      continue;
    }
    // As data_edge_types_fit, from the two types already found.
    const PinType f = *source;
    const PinType t = input->type;
    const auto numeric = [](PinType p) { return p == PinType::Int || p == PinType::Float; };
    // Types fit when either side is Any, when they are equal, or when both are numeric: Float into
    // Int fits, while String into Int does not.
    if (!(t == PinType::Any || f == PinType::Any || f == t || (numeric(f) && numeric(t)))) {
      issues.push_back(node_issue(IK::TypeMismatch,
                                  fmt::format("automation data edge {} -> {} joins {} to {}", edge.from, edge.to,
                                              name_of(*source), name_of(input->type)),
                                  tn.id, tn.type));
    }
    // Only edges that pass the node and pin checks count as drivers; an edge with a type mismatch
    // still counts.
    ++drivers[first_wire[e]];
  }
  std::vector<std::pair<std::string_view, std::size_t>> driven;
  for (std::size_t e = 0; e < data_edges.size(); ++e) {
    if (drivers[e] > 1) driven.emplace_back(data_edges[e].to, drivers[e]);
  }
  // Sorting by target text, then by count, gives the findings a fixed order.
  std::sort(driven.begin(), driven.end());
  for (const auto& [to, count] : driven) {
    auto [id, pin] = split_pin_ref(to);
    std::string type;
    // An unknown target node leaves the type empty.
    if (auto at = find(id)) type = graph.nodes[*at].type;
    issues.push_back(node_issue(IK::MultipleDrivers,
                                fmt::format("automation data pin {} is driven by {} wires", to, count), id, type));
  }

  // Data cycles: arcs from each reader to its source, searched depth first
  // with an explicit stack.
  // Each node's arcs, in edge order, packed into one array.
  std::vector<std::size_t> first_arc(n + 1, 0);
  // Counting each reader's arcs one slot to the right and then summing makes
  // first_arc[i]..first_arc[i+1] node i's range in arcs. For n = 3 and arcs 0→1, 0→2, 2→0, the
  // counts are 0, 2, 0, 1, the sums are 0, 2, 2, 3, and arcs becomes 1, 2, 0.
  for (const auto& arc : data_arcs) ++first_arc[arc.first + 1];
  for (std::size_t i = 0; i < n; ++i) first_arc[i + 1] += first_arc[i];
  std::vector<std::size_t> arcs(data_arcs.size());
  {
    std::vector<std::size_t> fill(first_arc.begin(), first_arc.end() - 1);
    for (const auto& [reader, source] : data_arcs) arcs[fill[reader]++] = source;
  }
  enum : std::uint8_t { Unvisited, OnPath, Finished };
  std::vector<std::uint8_t> colour(n, Unvisited);
  std::vector<std::pair<std::size_t, std::size_t>> stack;  // node, next arc
  std::optional<std::size_t> cycle;
  for (std::size_t start = 0; start < n && !cycle; ++start) {
    if (colour[start] != Unvisited) continue;
    colour[start] = OnPath;
    stack.emplace_back(start, first_arc[start]);
    while (!stack.empty() && !cycle) {
      auto& [node, next] = stack.back();
      if (next == first_arc[node + 1]) {
        colour[node] = Finished;
        stack.pop_back();
        continue;
      }
      // next advances in place before any push, so this frame resumes at its following arc once
      // the child is done.
      const std::size_t source = arcs[next++];
      // A source still OnPath lies on the current path, so this arc closes a cycle, and the search
      // stops at the first one found. A node reading its own output is caught the same way.
      // Finished nodes are never entered again, so each arc is followed once.
      if (colour[source] == OnPath) {
        cycle = source;
      } else if (colour[source] == Unvisited) {
        colour[source] = OnPath;
        stack.emplace_back(source, first_arc[source]);
      }
    }
  }
  if (cycle) {
    const GraphNode& c = graph.nodes[*cycle];
    issues.push_back(node_issue(IK::DataCycle, fmt::format("data graph has a cycle through node `{}`", c.id), c.id,
                                c.type));
  }

  // Each faulty bitmap gives one issue, naming its first fault.
  for (const auto& b : graph.assets.bitmaps) {
    if (auto fault = bitmap_fault(b)) {
      issues.push_back(
          graph_issue(IK::BadAsset, fmt::format("automation bitmap {} is invalid: {}", quoted_form(b.id), *fault)));
    }
  }
  if (issues.empty()) return std::nullopt;
  return GraphError::rejected(std::move(issues));
}

namespace {

// The first stages for a text that the typed read refused: its syntax fault,
// or the shape fault that ranks before the read's own message.
void check_graph_shape(std::string_view text) {
  GraphShape shape;
  try {
    shape = scan_graph_shape(text);
  } catch (const json::DecodeError& e) {
    throw graph_json_error(e);
  }
  // The checks run in rank order, each one throwing: not an object, then 'version' missing or not
  // an integer, then 'nodes' missing or not an array. Returning normally means there is no shape
  // fault.
  if (!shape.object) throw shape_error(IK::BadNodes, "automation graph must be a JSON object");
  if (shape.version == GraphShape::Absent) throw shape_error(IK::BadVersion, "automation graph is missing 'version'");
  if (shape.version != GraphShape::Fits) {
    throw shape_error(IK::BadVersion, "automation graph 'version' must be an integer");
  }
  if (shape.nodes == GraphShape::Absent) throw shape_error(IK::BadNodes, "automation graph is missing 'nodes'");
  if (shape.nodes != GraphShape::Fits) throw shape_error(IK::BadNodes, "automation graph 'nodes' must be an array");
}

}  // namespace

void check_graph(const AutomationGraph& graph) {
  // Engine issues are gathered only for a graph whose core checks pass, and the first failing
  // stage's error is thrown as it was returned.
  if (auto e = check_graph_core(graph)) throw std::move(*e);
  if (auto e = check_graph_engine(graph)) throw std::move(*e);
}

// One pass over the text when it reads: a text that the typed read accepts
// is one JSON object nested no deeper than the reader allows, with an
// integer "version" and a "nodes" array, so the shape stages can only fail
// where the read fails, and they run only then.
AutomationGraph parse_graph_text(std::string_view text) {
  AutomationGraph graph;
  try {
    graph = deserialize_graph(text);
  } catch (const json::DecodeError& e) {
    // A shape fault is thrown from check_graph_shape; only when there is none does the read's own
    // message go out.
    check_graph_shape(text);
    throw graph_json_error(e);
  }
  check_graph(graph);
  return graph;
}

}  // namespace jorvanteli::automation
