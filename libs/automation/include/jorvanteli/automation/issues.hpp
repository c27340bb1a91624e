#pragma once
// Findings of the graph rules.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace jorvanteli::automation {

enum class IssueKind : std::uint8_t {
  TooLarge,
  BadVersion,
  BadNodes,
  BadNode,
  BadNodeId,
  BadNodeType,
  UnknownNodeType,
  DisabledNodeType,
  BadParam,
  BadPinRef,
  WireKindMismatch,
  TypeMismatch,
  MultipleDrivers,
  DataCycle,
  MissingInput,
  BadAsset,
  BadOptions,
  BadVariables,
};

// The snake_case name ("too_large" .. "bad_variables").
std::string_view issue_kind_name(IssueKind kind);

struct ValidationIssue {
  IssueKind kind;
  std::string message;
  std::optional<std::string> node_id;
  std::optional<std::string> node_type;

  bool operator==(const ValidationIssue&) const = default;
};

// An issue about one node; both node fields are set, even when empty.
ValidationIssue node_issue(IssueKind kind, std::string_view message, std::string_view node_id,
                           std::string_view node_type);

// An issue about the graph as a whole, without node fields.
inline ValidationIssue graph_issue(IssueKind kind, std::string message) {
  return {kind, std::move(message), std::nullopt, std::nullopt};
}

}  // namespace jorvanteli::automation
