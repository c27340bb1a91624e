#pragma once
// Argument records of the graph-variable and pin-binding operations.
#include <optional>
#include <string>
#include <vector>

#include "jorvanteli/json/value.hpp"

namespace jorvanteli::cli {

// Where a graph edit finds its graph: a library macro or a graph given
// inline. The operations refuse neither and both.
struct GraphTarget {
  std::optional<std::string> macro;
  std::optional<json::Value> graph;
  bool operator==(const GraphTarget&) const = default;
};

enum class VarsAction { List, Set, Rm };

struct VarsArgs {
  GraphTarget target;
  VarsAction action = VarsAction::List;
  std::optional<std::string> name;
  std::optional<std::string> type;
  // The default as a JSON value (MCP) ...
  std::optional<json::Value> default_value;
  // ... or as the command line's text, read as JSON or, for a string
  // variable, as plain text. At most one of the two is set.
  std::optional<std::string> default_text;
  std::optional<bool> persist;
  std::optional<std::string> description;
  std::optional<std::string> rename;
  bool dry_run = false;
  bool operator==(const VarsArgs&) const = default;
};

struct BindArgs {
  GraphTarget target;
  std::string node;
  std::string pin;
  std::optional<std::string> var;
  std::optional<std::string> setting;
  bool dry_run = false;
  bool operator==(const BindArgs&) const = default;
};

struct UnbindArgs {
  GraphTarget target;
  std::string node;
  std::string pin;
  bool dry_run = false;
  bool operator==(const UnbindArgs&) const = default;
};

struct ConvertArgs {
  GraphTarget target;
  std::vector<std::string> nodes;
  bool dry_run = false;
  bool operator==(const ConvertArgs&) const = default;
};

}  // namespace jorvanteli::cli
