#pragma once
// The answer of every tool call: {"content": [text item, image item?],
// "isError": ..., "structuredContent": the answer value}. A failed command
// is a tool result too, never a protocol error.
#include <string>
#include <string_view>

#include "error.hpp"
#include "jorvanteli/json/value.hpp"
#include "output.hpp"

namespace jorvanteli::cli::mcp {

// One text item holding `value` as pretty JSON (as --json prints it,
// without the final line feed) and `value` itself as structured content.
json::Value tool_result(json::Value value, bool is_error);

// A command's answer: its JSON value, and its PNG picture as an image item
// after the text item. The human text is not used.
json::Value command_tool_result(const CommandOutput& output);
// A command's failure: its error body, isError true.
json::Value command_tool_result(const AppError& error);

// Standard Base64 (RFC 4648, padded, no line breaks).
std::string base64(std::string_view bytes);

}  // namespace jorvanteli::cli::mcp
