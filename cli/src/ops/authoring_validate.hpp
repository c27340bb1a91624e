#pragma once
// Checking a macro graph without saving it, and the one check every save
// runs first.
#include <string>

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

}  // namespace jorvanteli::cli::ops
