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

// The rules every stored graph meets; none, or the error with all findings.
std::optional<GraphError> check_graph_core(const AutomationGraph& graph);
// The rules the engine needs; none, or the error with all findings.
std::optional<GraphError> check_graph_engine(const AutomationGraph& graph);

// A reader error as NotJson: its message with " at line {} column {}".
GraphError graph_json_error(const json::DecodeError& error);

}  // namespace jorvanteli::automation
