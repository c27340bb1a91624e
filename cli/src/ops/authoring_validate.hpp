#pragma once
// Checking a macro graph without saving it, and the one check every save
// runs first.
#include <functional>
#include <string>
#include <string_view>

#include "jorvanteli/automation/issues.hpp"
#include "jorvanteli/json/value.hpp"
#include "ops/args/operations.hpp"

namespace jorvanteli::cli::ops {

// An issue as the "issues" list of graph_invalid writes it.
json::Value issue_json(const automation::ValidationIssue& issue);

// The graph as compact JSON text when it passes; else AppError
// graph_variables_invalid (the first issue is a binding problem that the
// binding check confirms) or graph_invalid with every issue.
std::string validate_graph_value(const json::Value& graph);

// validate_report (declared with the other operations) answers "Valid: {}
// nodes." and {"nodes": N, "valid": true}; no session, no network.

// validate_report for a graph given as the JSON text of a file, whose value
// `parse` gives (or its refusal as not JSON). The same answers and errors as
// validate_report(parse()), but a text that reads as a graph is checked
// straight from the text, without its value and without writing it back.
CommandOutput validate_text_report(std::string_view text, const std::function<json::Value()>& parse);

}  // namespace jorvanteli::cli::ops
