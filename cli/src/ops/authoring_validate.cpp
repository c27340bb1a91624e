/*
 * Checks a macro graph without saving it, given either as a JSON value or as the text of a file,
 * and turns each failure into an AppError. validate_graph_value writes the value out as compact
 * text and parses that. validate_text_report reads and checks the text directly, and takes the
 * value path only when the text cannot be read as a graph. Both send a GraphError to refuse_graph,
 * which either rethrows a confirmed binding problem as graph_variables_invalid or reports every
 * issue as graph_invalid. A pass ends in valid_report and its node count.
 */
#include "ops/authoring_validate.hpp"

#include <fmt/format.h>

#include "jorvanteli/automation/errors.hpp"
#include "jorvanteli/automation/graph.hpp"
#include "jorvanteli/automation/validate.hpp"
#include "jorvanteli/automation/vars.hpp"
#include "jorvanteli/json/writer.hpp"
#include "jorvanteli/platform/system.hpp"

namespace jorvanteli::cli::ops {

namespace am = automation;

json::Value issue_json(const am::ValidationIssue& issue) {
  return json::Value::object({
      {"kind", json::Value(am::issue_kind_name(issue.kind))},
      {"message", json::Value(issue.message)},
      {"node_id", json::Value(issue.node_id)},
      {"node_type", json::Value(issue.node_type)},
  });
}

namespace {

// The refusal of a graph; `graph` gives its value, needed only to tell a
// binding problem apart.
template <typename GraphValue>
[[noreturn]] void refuse_graph(const am::GraphError& e, GraphValue&& graph) {
  // The graph value is asked for only when the first issue of a rejection is BadVariables, so
  // `parse` runs at most here; if check_bindings finds nothing, the general report below follows.
  const auto& issues = e.issues();
  if (e.kind() == am::GraphError::Kind::Rejected && !issues.empty() &&
      issues.front().kind == am::IssueKind::BadVariables) {
    if (auto found = am::check_bindings(graph())) throw AppError::graph_variables_invalid(std::move(*found));
  }
  std::string message;
  // One headline message: the error's own text for a non-rejection or an empty list, else the
  // first issue's message, for example "msg (and 2 more issues)" for three issues.
  if (e.kind() != am::GraphError::Kind::Rejected || issues.empty()) {
    message = am::graph_error_text(e);
  } else if (issues.size() == 1) {
    message = issues.front().message;
  } else {
    message = fmt::format("{} (and {} more issues)", issues.front().message, issues.size() - 1);
  }
  std::vector<json::Value> list;
  list.reserve(issues.size());
  for (const auto& issue : issues) list.push_back(issue_json(issue));
  throw AppError::graph_invalid(std::move(message), std::move(list));
}

CommandOutput valid_report(std::size_t count) {
  return CommandOutput{fmt::format("Valid: {} nodes.", count), std::nullopt,
                       json::Value::object({{"nodes", json::Value(count)}, {"valid", json::Value(true)}})};
}

}  // namespace

std::string validate_graph_value(const json::Value& graph) {
  std::string text = json::to_string(graph);
  try {
    am::parse_graph_text(text);
    return text;
  } catch (const am::GraphError& e) {
    // The lambda hands back the caller's graph by reference; refuse_graph never returns, so
    // nothing follows the catch.
    refuse_graph(e, [&]() -> const json::Value& { return graph; });
  }
}

CommandOutput validate_report(const json::Value& graph) {
  validate_graph_value(graph);
  const json::Value* nodes = graph.find("nodes");
  // A graph without a "nodes" array reports 0 nodes.
  return valid_report(nodes && nodes->is_array() ? nodes->size() : 0);
}

CommandOutput validate_text_report(std::string_view text, const std::function<json::Value()>& parse) {
  // A big graph's typed form and its checks take about six times its text.
  constexpr std::size_t kBigGraph = 256 << 10;
  if (text.size() >= kBigGraph) platform::advise_huge_heap(text.size() * 6);
  am::AutomationGraph graph;
  try {
    graph = am::deserialize_graph(text);
  } catch (const json::DecodeError&) {
    return validate_report(parse());
  }
  try {
    am::check_graph(graph);
  } catch (const am::GraphError& e) {
    // The graph is parsed from the text only if refuse_graph needs it.
    refuse_graph(e, [&] { return parse(); });
  }
  return valid_report(graph.nodes.size());
}

}  // namespace jorvanteli::cli::ops
