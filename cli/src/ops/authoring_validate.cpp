#include "ops/authoring_validate.hpp"

#include <fmt/format.h>

#include "jorvanteli/automation/errors.hpp"
#include "jorvanteli/automation/validate.hpp"
#include "jorvanteli/automation/vars.hpp"
#include "jorvanteli/json/writer.hpp"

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

std::string validate_graph_value(const json::Value& graph) {
  std::string text = json::to_string(graph);
  try {
    am::parse_graph_text(text);
    return text;
  } catch (const am::GraphError& e) {
    const auto& issues = e.issues();
    if (e.kind() == am::GraphError::Kind::Rejected && !issues.empty() &&
        issues.front().kind == am::IssueKind::BadVariables) {
      if (auto found = am::check_bindings(graph)) throw AppError::graph_variables_invalid(std::move(*found));
    }
    std::string message;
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
}

CommandOutput validate_report(const json::Value& graph) {
  validate_graph_value(graph);
  const json::Value* nodes = graph.find("nodes");
  const std::size_t count = nodes && nodes->is_array() ? nodes->size() : 0;
  return CommandOutput{fmt::format("Valid: {} nodes.", count), std::nullopt,
                       json::Value::object({{"nodes", json::Value(count)}, {"valid", json::Value(true)}})};
}

}  // namespace jorvanteli::cli::ops
