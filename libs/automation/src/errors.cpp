/*
 * Builds the library's error values and their messages. RegistryError and GraphError each keep a
 * kind and a detail string and compose their full message once, in the constructor, into text_. A
 * GraphError can be made from a RegistryError, mapping its two kinds onto the matching graph kinds
 * with the same wording. Node ids, pin names and type names pass through quoted_form, so they are
 * quoted the same way everywhere. Issue kinds get stable snake_case names from a table indexed by
 * the enum value.
 */
#include "jorvanteli/automation/errors.hpp"

#include <array>

#include <fmt/format.h>

#include "jorvanteli/platform/unicode.hpp"

namespace jorvanteli::automation {

// One quoted form for the whole program: the front end names arguments the
// same way.
std::string quoted_form(std::string_view text) { return platform::quoted(text); }

RegistryError::RegistryError(Kind kind, std::string detail)
    : kind_(kind), detail_(std::move(detail)) {
  // Only Unreadable keeps the reason verbatim. Every other kind is worded as an unknown node type,
  // with the detail quoted.
  text_ = kind_ == Kind::Unreadable
              ? "automation node registry is unreadable: " + detail_
              : "unknown automation node type " + quoted_form(detail_);
}

// Each factory fills detail with exactly what its message needs: the reason for an unreadable
// registry, the type name otherwise.
RegistryError RegistryError::unreadable(std::string reason) {
  return {Kind::Unreadable, std::move(reason)};
}

RegistryError RegistryError::unknown_node_type(std::string name) {
  return {Kind::UnknownNodeType, std::move(name)};
}

// Only Rejected reads issues; the other kinds are given an empty list and use detail instead.
GraphError::GraphError(Kind kind, std::string detail, std::vector<ValidationIssue> issues)
    : kind_(kind), detail_(std::move(detail)), issues_(std::move(issues)) {
  switch (kind_) {
    case Kind::RegistryUnreadable:
      text_ = "automation node registry is unreadable: " + detail_;
      break;
    case Kind::UnknownNodeType:
      text_ = "unknown automation node type " + quoted_form(detail_);
      break;
    // Only the first issue reaches the message, and detail_ is ignored. With no issues the text
    // ends in "unknown reason".
    case Kind::Rejected:
      text_ = "automation graph rejected: " +
              (issues_.empty() ? std::string("unknown reason") : issues_.front().message);
      break;
    case Kind::NotJson:
      text_ = "automation graph is not valid JSON: " + detail_;
      break;
  }
}

// The wording matches RegistryError's, so converting keeps the text. An unreadable registry with
// reason "x" still reads "automation node registry is unreadable: x".
GraphError::GraphError(const RegistryError& error)
    : GraphError(error.kind() == RegistryError::Kind::Unreadable ? Kind::RegistryUnreadable
                                                                 : Kind::UnknownNodeType,
                 error.detail(), {}) {}

GraphError GraphError::registry_unreadable(std::string reason) {
  return {Kind::RegistryUnreadable, std::move(reason), {}};
}
GraphError GraphError::unknown_node_type(std::string name) {
  return {Kind::UnknownNodeType, std::move(name), {}};
}
GraphError GraphError::rejected(std::vector<ValidationIssue> issues) {
  // Rejected carries no detail, so it is left empty.
  return {Kind::Rejected, {}, std::move(issues)};
}
GraphError GraphError::not_json(std::string description) {
  return {Kind::NotJson, std::move(description), {}};
}

// For Rejected this returns the first issue's message alone, without the "automation graph
// rejected: " prefix that the full text carries. With no issues it returns a plain phrase. Every
// other kind returns the exception text unchanged.
std::string graph_error_text(const GraphError& error) {
  if (error.kind() == GraphError::Kind::Rejected) {
    return error.issues().empty() ? "automation graph rejected" : error.issues().front().message;
  }
  return error.what();
}

GraphEditError GraphEditError::no_node(std::string node_id) {
  return {Kind::NoNode, fmt::format("no node {} in the graph", quoted_form(node_id))};
}

GraphEditError GraphEditError::no_data_input(std::string node_id, std::string node_type,
                                             std::string pin, std::string inputs) {
  return {Kind::NoDataInput, fmt::format("node {} ({}) has no data input {}; its inputs: {}",
                                         quoted_form(node_id), node_type, quoted_form(pin), inputs)};
}

namespace {
// Entries are looked up by the IssueKind numeric value, so their order must follow the enumerators
// exactly: entry 0 names the first kind, and so on.
constexpr std::array<std::string_view, 18> kIssueKindNames = {
    "too_large",      "bad_version",  "bad_nodes",        "bad_node",
    "bad_node_id",    "bad_node_type", "unknown_node_type", "disabled_node_type",
    "bad_param",      "bad_pin_ref",  "wire_kind_mismatch", "type_mismatch",
    "multiple_drivers", "data_cycle", "missing_input",    "bad_asset",
    "bad_options",    "bad_variables",
};
}  // namespace

std::string_view issue_kind_name(IssueKind kind) {
  // kind must be one of the 18 kinds listed in the table; the index is not range checked.
  return kIssueKindNames[static_cast<std::size_t>(kind)];
}

ValidationIssue node_issue(IssueKind kind, std::string_view message, std::string_view node_id,
                           std::string_view node_type) {
  // Copies each view into an owned string, so the issue stays valid after the caller's buffers go
  // away.
  return {kind, std::string(message), std::string(node_id), std::string(node_type)};
}

}  // namespace jorvanteli::automation
