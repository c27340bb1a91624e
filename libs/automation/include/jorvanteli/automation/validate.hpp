#pragma once
// Validation of macro graphs: the text pipeline, the core rules and the
// engine rules.
#include <cstddef>
#include <optional>
#include <string_view>

#include "jorvanteli/automation/errors.hpp"
#include "jorvanteli/automation/graph.hpp"
#include "jorvanteli/automation/issues.hpp"
#include "jorvanteli/json/error.hpp"

namespace jorvanteli::automation {

// The largest canonical text a graph may have.
inline constexpr std::size_t kGraphSizeLimit = 4194304;

// Reads and checks a graph's JSON text: syntax, shape, typed read, core rules,
// then engine rules. Throws GraphError at the first stage that fails.
AutomationGraph parse_graph_text(std::string_view text);

// The stages after the typed read: the core rules, then the engine rules.
// Throws GraphError as parse_graph_text does for a text that reads as this
// graph.
void check_graph(const AutomationGraph& graph);

// The rules every stored graph meets; none, or the error with all findings.
std::optional<GraphError> check_graph_core(const AutomationGraph& graph);
// The rules the engine needs; none, or the error with all findings.
std::optional<GraphError> check_graph_engine(const AutomationGraph& graph);

// What the first stage of the pipeline learns of a text: whether it is one
// JSON object, and whether its last "version" is an integer and its last
// "nodes" an array. Throws json::DecodeError exactly as json::parse of the
// text would, without building the tree.
struct GraphShape {
  enum Member { Absent, Fits, Other };
  bool object = false;
  Member version = Absent;
  Member nodes = Absent;
};
GraphShape scan_graph_shape(std::string_view text);

// A reader error as NotJson: its message with " at line {} column {}".
GraphError graph_json_error(const json::DecodeError& error);

}  // namespace jorvanteli::automation
