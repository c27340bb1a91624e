#pragma once
// The answer of every tool call: {"content": [text item, image item?],
// "isError": ..., "structuredContent": the answer value}. A failed command
// is a tool result too, never a protocol error.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "jorvanteli/json/value.hpp"
#include "output.hpp"

namespace jorvanteli::cli::mcp {

struct ToolResult {
  json::Value value;               // the structured content
  bool is_error = false;
  std::optional<std::string> png;  // a picture, shown as an image item after the text
  // The whole result already written by append_json; `value` and `png` are then unused.
  std::shared_ptr<const std::string> text;
};

// One text item: `value` as pretty JSON (as --json prints it, without the
// final line feed), and `value` itself as structured content.
ToolResult tool_result(json::Value value, bool is_error);

// A command's answer: its JSON value and its picture. The human text is not used.
ToolResult command_tool_result(CommandOutput output);
// A command's failure: its error body, isError true.
ToolResult command_tool_result(const AppError& error);

// The result as MCP shows it.
json::Value to_json(const ToolResult& result);
// The same as compact JSON text, appended to `out` without building the
// value (answers can be large: the node catalogue, pictures).
void append_json(std::string& out, const ToolResult& result);

// Standard Base64 (RFC 4648, padded, no line breaks), appended to `out`.
void append_base64(std::string& out, std::string_view bytes);
std::string base64(std::string_view bytes);

}  // namespace jorvanteli::cli::mcp
