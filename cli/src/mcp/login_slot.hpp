#pragma once
// The `login` tool. Approval in a browser takes as long as the person needs,
// so the first call starts the device sign-in as a background task and
// answers once it has a link and a code; later calls answer what the task
// left in the slot: the same pending answer, then its end once.
#include "jorvanteli/json/value.hpp"
#include "mcp/server.hpp"
#include "mcp/tool_result.hpp"
#include "runtime.hpp"

namespace jorvanteli::cli::mcp {

// The tool result of one `login` call; never fails.
Awaitable<ToolResult> login_tool(McpServer& server);

// What `logout` does before its command: forget whatever the slot holds. A
// running sign-in is not stopped.
void clear_login_slot(McpServer& server);

}  // namespace jorvanteli::cli::mcp
