#pragma once
// JSON-RPC over lines: what one line of input is answered with. Messages go
// out compact, keys in ascending order at every depth.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "jorvanteli/json/value.hpp"
#include "mcp/server.hpp"
#include "runtime.hpp"

namespace jorvanteli::cli::mcp {

// {"id", "jsonrpc": "2.0", "result"}.
json::Value rpc_result(json::Value id, json::Value result);
// {"error": {"code", "message"}, "id", "jsonrpc": "2.0"}.
json::Value rpc_error(json::Value id, std::int64_t code, std::string message);

// The result of "initialize": the protocol version the client asked for when
// this server speaks it, else the newest.
json::Value initialize_result(const json::Value& params);

// The release notice as a log message, or none while the client's level is
// above "notice".
std::optional<json::Value> log_notice(const McpServer& server, std::string text);

// Starts the release check once per process; a newer release comes back as
// a text through the server's notice sender.
void spawn_update_notice(McpServer& server);

// The answer to one line of input (compact JSON, no line feed), or none for
// a blank line, a notification or a value that is no object.
Awaitable<std::optional<std::string>> handle_line(McpServer& server, std::string_view line);

}  // namespace jorvanteli::cli::mcp
