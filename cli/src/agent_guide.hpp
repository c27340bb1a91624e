#pragma once
// The built-in guide for AI agents, printed by `agent-guide` and returned by
// the MCP tool of the same purpose. It ends with a line end.
#include <string_view>

namespace jorvanteli::cli {

std::string_view agent_guide_text();

}  // namespace jorvanteli::cli
