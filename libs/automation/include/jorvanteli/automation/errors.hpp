#pragma once
// The errors of the macro graph model, and the quoted form in which messages
// show names.
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "jorvanteli/automation/issues.hpp"

namespace jorvanteli::automation {

// The text between double quotes, with quotes, backslashes, control
// characters, unprintable characters and combining marks escaped.
std::string quoted_form(std::string_view text);

// The error of the node registry and of the node help.
class RegistryError : public std::exception {
 public:
  enum class Kind { Unreadable, UnknownNodeType };

  static RegistryError unreadable(std::string reason);
  static RegistryError unknown_node_type(std::string name);

  Kind kind() const noexcept { return kind_; }
  // The stored reason, or the node type name.
  const std::string& detail() const noexcept { return detail_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  RegistryError(Kind kind, std::string detail);
  Kind kind_;
  std::string detail_;
  std::string text_;
};

// The error of the graph text pipeline.
class GraphError : public std::exception {
 public:
  enum class Kind { RegistryUnreadable, UnknownNodeType, Rejected, NotJson };

  static GraphError registry_unreadable(std::string reason);
  static GraphError unknown_node_type(std::string name);
  static GraphError rejected(std::vector<ValidationIssue> issues);
  static GraphError not_json(std::string description);
  // The registry error as the variant of the same name.
  GraphError(const RegistryError& error);  // NOLINT: converts like its source

  Kind kind() const noexcept { return kind_; }
  // The reason, the node type name or the description; empty for Rejected.
  const std::string& detail() const noexcept { return detail_; }
  const std::vector<ValidationIssue>& issues() const noexcept { return issues_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  GraphError(Kind kind, std::string detail, std::vector<ValidationIssue> issues);
  Kind kind_;
  std::string detail_;
  std::vector<ValidationIssue> issues_;
  std::string text_;
};

// One line for users: the first issue's message alone for a rejection.
std::string graph_error_text(const GraphError& error);

// The error of the edits that name a node and one of its data inputs.
class GraphEditError : public std::exception {
 public:
  enum class Kind { NoNode, NoDataInput };

  static GraphEditError no_node(std::string node_id);
  // `inputs` is the type's data input names joined by ", ", or "none".
  static GraphEditError no_data_input(std::string node_id, std::string node_type,
                                      std::string pin, std::string inputs);

  Kind kind() const noexcept { return kind_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  GraphEditError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

}  // namespace jorvanteli::automation
