/*
 * Turns one line of JSON-RPC input into its answer text. handle_line parses the line and starts
 * the release check when the client reports that it is initialized. It drops messages that have no
 * id, and routes the rest by method to initialize, ping, tools/list, tools/call and
 * logging/setLevel; any other method gets a method-not-found error. Most replies are built as
 * json::Value and serialised, but the tool list and tool-call answers are assembled straight into
 * a string with their keys written in ascending order.
 */
#include "mcp/protocol.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <array>

#include "cli.hpp"
#include "jorvanteli/json/error.hpp"
#include "jorvanteli/json/writer.hpp"
#include "jorvanteli/platform/unicode.hpp"
#include "mcp/tool_dispatch.hpp"
#include "mcp/tool_table.hpp"
#include "update_check.hpp"

namespace jorvanteli::cli::mcp {
namespace {

// Sent to the client as the instructions field of the initialize result.
constexpr std::string_view kInstructions =
    "Manage the user's Jorvanteli cloud Android phones. If a tool answers not_logged_in, call login and show the "
    "user the link. To operate a phone: screenshot, read the image, tap/swipe/type_text/key in screenshot pixel "
    "coordinates, then screenshot again to verify. Phones are named by id, id prefix or exact name. Ask the user "
    "before anything that spends credits (phone_create, phone_extend, credits_buy) and before phone_cancel or "
    "phone_recreate, which need confirm: true. To write macros: macro_nodes for the node catalogue, macro_validate, "
    "then macro_put, then macro_tidy; ask before macro_publish. When one value feeds several inputs, declare it once "
    "with macro_vars and bind each input with macro_bind instead of wiring one Value node into many inputs "
    "(macro_convert_to_var untangles an existing fan-out). Call agent_guide for the full guide, including its "
    "AUTHORING example.";

// Newest first, because index 0 is the answer when the client asks for a version not listed here.
constexpr std::array<std::string_view, 3> kProtocolVersions = {"2025-06-18", "2025-03-26", "2024-11-05"};

// An index into this array is the number stored in server.log_level, so the order must run from
// least to most severe. kLogNotice (2) has to match "notice" here.
constexpr std::array<std::string_view, 8> kLogLevels = {"debug",    "info",  "notice", "warning",
                                                        "error",    "critical", "alert",  "emergency"};

constexpr std::int64_t kParseError = -32700;
constexpr std::int64_t kMethodNotFound = -32601;
constexpr std::int64_t kInvalidParams = -32602;

std::string result_text(json::Value id, json::Value result) {
  return json::to_string(rpc_result(std::move(id), std::move(result)));
}

std::string error_text(json::Value id, std::int64_t code, std::string message) {
  return json::to_string(rpc_error(std::move(id), code, std::move(message)));
}

// Yields null both for a value that is not an object and for a missing key, so callers need not
// check the type first.
const json::Value* member(const json::Value& object, std::string_view key) {
  return object.is_object() ? object.find(key) : nullptr;
}

// Matching is exact: "warning" stores 3, while "Warning" or a non-string level gets invalid
// params. When level is missing or not a string, the message ends with an empty name.
std::string set_log_level(McpServer& server, json::Value id, const json::Value& params) {
  const json::Value* level = member(params, "level");
  const std::string* name = level ? level->as_string() : nullptr;
  if (name) {
    for (unsigned i = 0; i < kLogLevels.size(); ++i) {
      if (kLogLevels[i] == *name) {
        server.log_level.exchange(i);
        return result_text(std::move(id), json::Value::object());
      }
    }
  }
  return error_text(std::move(id), kInvalidParams, "unknown log level " + (name ? *name : std::string()));
}

// `id` and `params` live in the caller's frame.
Awaitable<std::string> call_tool(McpServer& server, const json::Value& id, const json::Value& params) {
  // A missing or non-string name becomes an empty tool name, and missing arguments become an empty
  // object before dispatch.
  const json::Value* name_value = member(params, "name");
  const std::string name = name_value && name_value->is_string() ? *name_value->as_string() : std::string();
  const std::string_view tool = name;
  const json::Value* given = member(params, "arguments");
  const json::Value arguments = given ? *given : json::Value::object();
  std::optional<ToolResult> result = co_await dispatch_tool_call(server, tool, arguments);
  // An empty optional from dispatch is reported as an unknown tool with the invalid-params code.
  if (!result) co_return error_text(id, kInvalidParams, "unknown tool " + name);
  // Written straight to text: answers can be large.
  std::string out = R"({"id":)";
  json::write_value(out, id);
  out += R"(,"jsonrpc":"2.0","result":)";
  append_json(out, *result);
  out += '}';
  co_return out;
}

}  // namespace

json::Value rpc_result(json::Value id, json::Value result) {
  json::Object message;
  message.emplace("id", std::move(id));
  message.emplace("jsonrpc", "2.0");
  message.emplace("result", std::move(result));
  return json::Value(std::move(message));
}

json::Value rpc_error(json::Value id, std::int64_t code, std::string message) {
  json::Object out;
  out.emplace("error", json::Value::object({{"code", code}, {"message", std::move(message)}}));
  out.emplace("id", std::move(id));
  out.emplace("jsonrpc", "2.0");
  return json::Value(std::move(out));
}

// If a client asks for "2025-03-26", the loop finds it and answers with that version. An unlisted
// or non-string version, such as "2023-01-01", leaves kProtocolVersions[0], "2025-06-18".
json::Value initialize_result(const json::Value& params) {
  std::string_view version = kProtocolVersions[0];
  if (const json::Value* asked = member(params, "protocolVersion"); asked && asked->is_string()) {
    for (std::string_view known : kProtocolVersions)
      if (*asked->as_string() == known) version = known;
  }
  return json::Value::object({
      {"capabilities", json::Value::object({{"logging", json::Value::object()},
                                            {"tools", json::Value::object({{"listChanged", false}})}})},
      {"instructions", kInstructions},
      {"protocolVersion", version},
      {"serverInfo", json::Value::object({{"name", "jorvanteli"}, {"title", "Jorvanteli"}, {"version", kProgramVersion}})},
  });
}

// At the default level 1 (info) the notice is sent. After setLevel "warning" (3), the level
// exceeds 2 and the notice is dropped.
std::optional<json::Value> log_notice(const McpServer& server, std::string text) {
  if (server.log_level.load() > kLogNotice) return std::nullopt;
  return json::Value::object({
      {"jsonrpc", "2.0"},
      {"method", "notifications/message"},
      {"params", json::Value::object({{"data", std::move(text)}, {"level", "notice"}, {"logger", "jorvanteli"}})},
  });
}

void spawn_update_notice(McpServer& server) {
  // exchange returns the previous flag, so only the first caller sees false and spawns the check;
  // later initialized notifications start nothing.
  if (server.release_check_started.exchange(true)) return;
  // The check runs detached on the workers and reports back only through notice_sender, which
  // posts to the loop's notice queue.
  boost::asio::co_spawn(Runtime::current().workers(), mcp_update_check(server.notice_sender), boost::asio::detached);
}

Awaitable<std::optional<std::string>> handle_line(McpServer& server, std::string_view line) {
  // Lines made only of white space get no answer at all.
  if (platform::trim_white_space(line).empty()) co_return std::nullopt;
  json::Value message;
  try {
    message = json::parse(line);
  } catch (const json::DecodeError&) {
    // A parse failure is answered with a null id, since no id could be read.
    co_return error_text(json::Value(), kParseError, "parse error");
  }
  // A batch, a number, a string...: no id, no method, no answer.
  if (!message.is_object()) co_return std::nullopt;

  const json::Value* method_value = message.find("method");
  const std::string method =
      method_value && method_value->is_string() ? *method_value->as_string() : std::string();
  // This test comes before the id test: the initialized notification carries no id and would
  // otherwise return first.
  if (method == "notifications/initialized") spawn_update_notice(server);
  json::Value* id_member = message.find("id");
  // A message without an id is a notification and gets no answer, even for a known method.
  if (!id_member) co_return std::nullopt;
  json::Value id = std::move(*id_member);
  const json::Value* params_member = message.find("params");
  // When params is absent, this default-constructed local is used instead, so params is always a
  // valid reference.
  const json::Value null_params;
  const json::Value& params = params_member ? *params_member : null_params;

  if (method == "initialize") co_return result_text(std::move(id), initialize_result(params));
  if (method == "ping") co_return result_text(std::move(id), json::Value::object());
  if (method == "tools/list") {
    // The list never changes: its text is made once.
    std::string out = "{\"id\":";
    json::write_value(out, id);
    out += ",\"jsonrpc\":\"2.0\",\"result\":";
    // tool_list_result_text supplies the prepared result; only the id is written per request.
    out += tool_list_result_text();
    out += '}';
    co_return out;
  }
  if (method == "tools/call") {
    // call_tool takes id and params by reference, so they must outlive this await; both live in
    // this coroutine frame.
    std::string answer = co_await call_tool(server, id, params);
    co_return answer;
  }
  if (method == "logging/setLevel") co_return set_log_level(server, std::move(id), params);
  // This also answers a message whose method was missing or not a string, as long as it has an id;
  // method is then empty.
  co_return error_text(std::move(id), kMethodNotFound, "method not found: " + method);
}

}  // namespace jorvanteli::cli::mcp
