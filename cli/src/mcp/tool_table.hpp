#pragma once
// The tools the server offers: name, description for an agent, the JSON
// Schema of the arguments and the read-only and destructive hints, in the
// order "tools/list" answers them. Built from static tables on first use.
#include <span>
#include <string>
#include <string_view>

#include "jorvanteli/json/value.hpp"

namespace jorvanteli::cli::mcp {

// The kind of one argument, as its schema shows it.
enum class PropKind { String, Integer, Number, Boolean, Object, StringArray, ObjectArray, Any };

struct PropSpec {
  std::string_view name;
  PropKind kind;
  std::string_view description;
  bool required;
};

// {"annotations", "description", "inputSchema", "name"}.
json::Value tool_definition(std::string_view name, std::string_view description, std::span<const PropSpec> props,
                            bool read_only, bool destructive);

// The definitions of every tool, in order.
const json::Value& tool_list();

// The result of "tools/list", {"tools": [...]}, as compact JSON text.
const std::string& tool_list_result_text();

}  // namespace jorvanteli::cli::mcp
