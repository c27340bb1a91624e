#pragma once
// tools/call: from a tool's name and arguments to its command and back to
// a tool result. Every failure of a tool is inside its result.
#include <optional>
#include <string_view>

#include "jorvanteli/json/value.hpp"
#include "mcp/server.hpp"
#include "mcp/tool_result.hpp"
#include "runtime.hpp"

namespace jorvanteli::cli::mcp {

// The tool result of one call; none when no tool has that name (matched
// exactly, before the arguments are looked at).
Awaitable<std::optional<ToolResult>> dispatch_tool_call(McpServer& server, std::string_view name,
                                                        const json::Value& arguments);

}  // namespace jorvanteli::cli::mcp
