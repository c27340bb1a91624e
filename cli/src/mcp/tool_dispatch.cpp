/*
 * Answers tools/call by looking up the tool name in the fixed table `kTools` and awaiting that
 * entry's handler. Handlers follow a few shapes. `session_only` ignores the arguments.
 * `with_record` and `binding_action` first decode a record with `read_record` and then call an
 * `Operations` member through a member pointer. `offline` runs a command synchronously without a
 * session. A handful of tools have their own functions. `run_command` catches every exception and
 * `as_app_error` classifies it, so both decoding refusals and command failures come back as error
 * results instead of escaping. Most commands are co_spawned onto `s.work`. `macro_nodes` also
 * keeps up to 64 pre-written answers in `s.catalogue_answers`.
 */
#include "mcp/tool_dispatch.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "agent_guide.hpp"
#include "error.hpp"
#include "mcp/login_slot.hpp"
#include "mcp/stdio.hpp"
#include "mcp/tool_args.hpp"
#include "mcp/tool_result.hpp"

namespace jorvanteli::cli::mcp {
namespace {

using Handler = Awaitable<ToolResult> (*)(McpServer&, const json::Value&);
using Ops = Operations;

// Rethrows to classify the failure. An `AppError` is returned as is, an `api::ApiError` is
// converted through `AppError`'s constructor, and any other `std::exception` becomes the code
// "internal_error" with its `what()` text. Anything not derived from `std::exception` propagates
// out of this function.
AppError as_app_error(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const AppError& e) {
    return e;
  } catch (const api::ApiError& e) {
    return AppError(e);
  } catch (const std::exception& e) {
    return AppError::coded("internal_error", e.what());
  }
}

// Awaits the command `make` starts and wraps its answer or failure. With an
// executor, the command runs there (see McpServer::work).
template <typename Make>
Awaitable<ToolResult> run_command(const Make& make, const boost::asio::any_io_executor* on = nullptr) {
  // The try covers `make()` itself, the co_spawn and the await. A throw while starting the command
  // is therefore answered the same way as one raised while it runs.
  std::exception_ptr failure;
  try {
    Awaitable<CommandOutput> op = make();
    // With `use_awaitable`, co_spawn yields an awaitable that runs `op` on the given executor,
    // resumes this coroutine when it finishes, and rethrows its exception here.
    if (on) op = boost::asio::co_spawn(*on, std::move(op), boost::asio::use_awaitable);
    CommandOutput out = co_await std::move(op);
    co_return command_tool_result(std::move(out));
  } catch (...) {
    failure = std::current_exception();
  }
  co_return command_tool_result(as_app_error(failure));
}

// Reads the tool's record; a refusal is the call's answer.
template <typename Args>
std::optional<Args> read_record(const json::Value& arguments, std::optional<ToolResult>& refusal) {
  // Only `AppError` is caught. `read_tool_args` turns decode errors into that type, so every
  // argument refusal ends up as the returned error result.
  try {
    return read_tool_args<Args>(arguments);
  } catch (const AppError& e) {
    refusal = command_tool_result(e);
    return std::nullopt;
  }
}

// ---- the call shapes -------------------------------------------------------------------

// A tool without a record: its arguments are not looked at.
template <auto Op>
Awaitable<ToolResult> session_only(McpServer& s, const json::Value&) {
  // `Op` is a pointer to an `Operations` member taking only the context.
  const auto make = [&s] { return (s.operations.*Op)(s.ctx); };
  ToolResult result = co_await run_command(make, &s.work);
  co_return result;
}

template <typename Args, auto Op>
Awaitable<ToolResult> with_record(McpServer& s, const json::Value& arguments) {
  std::optional<ToolResult> refusal;
  const std::optional<Args> args = read_record<Args>(arguments, refusal);
  if (!args) co_return std::move(*refusal);
  // `args` is captured by reference. This is safe here because it is a local of this coroutine
  // frame, which stays alive until `run_command` has finished.
  const auto make = [&s, &args] { return (s.operations.*Op)(s.ctx, *args); };
  ToolResult result = co_await run_command(make, &s.work);
  co_return result;
}

template <BindingAction Action>
Awaitable<ToolResult> binding_action(McpServer& s, const json::Value& arguments) {
  std::optional<ToolResult> refusal;
  const std::optional<BindingArgs> args = read_record<BindingArgs>(arguments, refusal);
  if (!args) co_return std::move(*refusal);
  const auto make = [&s, &args] { return s.operations.macro_binding_action(s.ctx, *args, Action); };
  ToolResult result = co_await run_command(make, &s.work);
  co_return result;
}

// The two commands that need no session: plain calls, no waiting.
template <typename Args, typename Call>
ToolResult offline(const json::Value& arguments, const Call& call) {
  std::optional<ToolResult> refusal;
  const std::optional<Args> args = read_record<Args>(arguments, refusal);
  if (!args) return std::move(*refusal);
  try {
    return command_tool_result(call(*args));
  } catch (...) {
    return command_tool_result(as_app_error(std::current_exception()));
  }
}

// A screenshot's file may be anything but the protocol's own output.
Awaitable<ToolResult> screenshot(McpServer& s, const json::Value& arguments) {
  std::optional<ToolResult> refusal;
  const std::optional<ScreenshotArgs> args = read_record<ScreenshotArgs>(arguments, refusal);
  if (!args) co_return std::move(*refusal);
  // The file check happens before any command work. An example of a refused path is one that
  // resolves to `s.protocol_fd`, where image bytes would mix into the protocol stream.
  if (args->path && leads_to_protocol_output(*args->path, s.protocol_fd)) {
    co_return command_tool_result(AppError::invalid_argument(
        fmt::format("path {} is this server's standard output, which carries the protocol; pass a file",
                    args->path->string())));
  }
  const auto make = [&s, &args] { return s.operations.screenshot(s.ctx, *args); };
  ToolResult result = co_await run_command(make, &s.work);
  co_return result;
}

Awaitable<ToolResult> macro_nodes(McpServer& s, const json::Value& arguments) {
  std::optional<ToolResult> refusal;
  const std::optional<NodesArgs> args = read_record<NodesArgs>(arguments, refusal);
  if (!args) co_return std::move(*refusal);
  // The answer is a function of the record alone; a few hundred kilobytes
  // for the whole catalogue, so it is made once.
  constexpr std::size_t kKept = 64;
  // The key is the pair of the two optional filters. For example, a call with neither filter and a
  // later identical call share the key (none, none), so the second is answered from the stored
  // text.
  auto key = std::make_pair(args->node_type, args->category);
  if (const auto kept = s.catalogue_answers.find(key); kept != s.catalogue_answers.end())
    co_return ToolResult{json::Value(), false, std::nullopt, kept->second};
  // `offline` decodes the arguments again. The record read above is used only to form the key.
  ToolResult result = offline<NodesArgs>(arguments, [&s](const NodesArgs& a) { return s.operations.macro_nodes(a); });
  // Only the first 64 distinct filter pairs are stored. Later pairs are computed on every call and
  // returned in the ordinary form.
  if (s.catalogue_answers.size() < kKept) {
    auto text = std::make_shared<std::string>();
    append_json(*text, result);
    s.catalogue_answers.emplace(std::move(key), text);
    // Returning the shared text, and not `result`, makes the first reply identical to the cached
    // ones that follow.
    co_return ToolResult{json::Value(), false, std::nullopt, std::move(text)};
  }
  co_return result;
}

Awaitable<ToolResult> macro_validate(McpServer& s, const json::Value& arguments) {
  // Runs synchronously inside the coroutine, passing only the graph member to the operation.
  co_return offline<ValidateArgs>(arguments,
                                  [&s](const ValidateArgs& a) { return s.operations.macro_validate(a.graph); });
}

Awaitable<ToolResult> version(McpServer& s, const json::Value&) {
  const auto make = [&s] { return s.operations.version(); };
  // No executor is passed, so this command runs on the current executor instead of `s.work`.
  ToolResult result = co_await run_command(make);
  co_return result;
}

Awaitable<ToolResult> agent_guide(McpServer&, const json::Value&) {
  const std::string_view guide = agent_guide_text();
  // The guide appears both as the human text, which `command_tool_result` does not use, and as the
  // structured value {"guide": ...}.
  co_return command_tool_result(
      CommandOutput{std::string(guide), std::nullopt, json::Value::object({{"guide", guide}})});
}

Awaitable<ToolResult> login(McpServer& s, const json::Value&) {
  ToolResult result = co_await login_tool(s);
  co_return result;
}

Awaitable<ToolResult> logout(McpServer& s, const json::Value& arguments) {
  // The slot is cleared before the logout command runs, so it stays cleared even if that command
  // fails.
  clear_login_slot(s);
  ToolResult result = co_await session_only<&Ops::logout>(s, arguments);
  co_return result;
}

// ---- the tools, in the order of tools/list ------------------------------------------------

struct Tool {
  std::string_view name;
  Handler handler;
};

// The table is searched linearly. Its order is the tools/list order, so a new tool's position
// decides where it is listed.
constexpr Tool kTools[] = {
    {"login", login},
    {"logout", logout},
    {"whoami", session_only<&Ops::whoami>},
    {"version", version},
    {"agent_guide", agent_guide},
    {"phones_list", session_only<&Ops::phones_list>},
    {"phone_show", with_record<PhoneArgs, &Ops::phone_show>},
    {"phone_tiers", session_only<&Ops::phone_tiers>},
    {"phone_regions", session_only<&Ops::phone_regions>},
    {"phone_vouchers", session_only<&Ops::phone_vouchers>},
    {"phone_create", with_record<CreateArgs, &Ops::phone_create>},
    {"phone_cancel", with_record<ConfirmedPhoneArgs, &Ops::phone_cancel>},
    {"phone_recreate", with_record<ConfirmedPhoneArgs, &Ops::phone_recreate>},
    {"phone_restart", with_record<PhoneArgs, &Ops::phone_restart>},
    {"phone_extend", with_record<PhoneArgs, &Ops::phone_extend>},
    {"phone_rename", with_record<RenameArgs, &Ops::phone_rename>},
    {"phone_update", with_record<PhoneArgs, &Ops::phone_update>},
    {"phone_move", with_record<MoveArgs, &Ops::phone_move>},
    {"phone_move_targets", with_record<PhoneArgs, &Ops::phone_move_targets>},
    {"screenshot", screenshot},
    {"tap", with_record<TapArgs, &Ops::tap>},
    {"swipe", with_record<SwipeArgs, &Ops::swipe>},
    {"type_text", with_record<TypeArgs, &Ops::type_text>},
    {"key", with_record<KeyArgs, &Ops::key>},
    {"autoclicker", with_record<AutoclickerArgs, &Ops::autoclicker>},
    {"macros_list", session_only<&Ops::macros_list>},
    {"macro_show", with_record<ShowArgs, &Ops::macro_show>},
    {"macros_market", with_record<MarketArgs, &Ops::macros_market>},
    {"macro_install", with_record<InstallArgs, &Ops::macro_install>},
    {"macros_on_phone", with_record<PhoneArgs, &Ops::macros_on_phone>},
    {"macro_run", with_record<RunArgs, &Ops::macro_run>},
    {"macro_stop", binding_action<BindingAction::Stop>},
    {"macro_pause", binding_action<BindingAction::Pause>},
    {"macro_remove", binding_action<BindingAction::Remove>},
    {"macro_status", with_record<BindingArgs, &Ops::macro_status>},
    {"macro_logs", with_record<LogsArgs, &Ops::macro_logs>},
    {"macro_options_get", with_record<BindingArgs, &Ops::macro_options_get>},
    {"macro_options_set", with_record<OptionsSetArgs, &Ops::macro_options_set>},
    {"macro_options_reset", with_record<OptionsResetArgs, &Ops::macro_options_reset>},
    {"macro_nodes", macro_nodes},
    {"macro_validate", macro_validate},
    {"macro_new", with_record<NewArgs, &Ops::macro_new>},
    {"macro_get", with_record<MacroArgs, &Ops::macro_get>},
    {"macro_put", with_record<PutArgs, &Ops::macro_put>},
    {"macro_delete", with_record<ConfirmedMacroArgs, &Ops::macro_delete>},
    {"macro_rename", with_record<MacroRenameArgs, &Ops::macro_rename>},
    {"macro_set_private", with_record<PrivateArgs, &Ops::macro_set_private>},
    {"macro_options_schema_get", with_record<MacroArgs, &Ops::macro_options_schema_get>},
    {"macro_options_schema_set", with_record<OptionsSchemaSetArgs, &Ops::macro_options_schema_set>},
    {"macro_publish", with_record<PublishArgs, &Ops::macro_publish>},
    {"macro_unpublish", with_record<ConfirmedMacroArgs, &Ops::macro_unpublish>},
    {"macro_tidy", with_record<TidyArgs, &Ops::macro_tidy>},
    {"macro_vars", with_record<VarsArgs, &Ops::macro_vars>},
    {"macro_bind", with_record<BindArgs, &Ops::macro_bind>},
    {"macro_unbind", with_record<UnbindArgs, &Ops::macro_unbind>},
    {"macro_convert_to_var", with_record<ConvertArgs, &Ops::macro_convert_to_var>},
    {"credits_balance", session_only<&Ops::credits_balance>},
    {"credits_history", with_record<HistoryArgs, &Ops::credits_history>},
    {"credits_buy", with_record<BuyArgs, &Ops::credits_buy>},
    {"redeem", with_record<RedeemArgs, &Ops::redeem>},
    {"account_show", session_only<&Ops::account_show>},
    {"account_sessions", session_only<&Ops::account_sessions>},
    {"account_sign_out_session", with_record<RevokeArgs, &Ops::account_sign_out_session>},
};
// Pins the tool count. Adding or removing an entry without updating this number stops compilation.
static_assert(std::size(kTools) == 63);

}  // namespace

Awaitable<std::optional<ToolResult>> dispatch_tool_call(McpServer& server, std::string_view name,
                                                        const json::Value& arguments) {
  // Names are compared exactly, and the first matching entry wins. The arguments are not touched
  // until the handler runs.
  for (const Tool& tool : kTools) {
    if (tool.name != name) continue;
    ToolResult result = co_await tool.handler(server, arguments);
    co_return std::optional<ToolResult>(std::move(result));
  }
  co_return std::nullopt;
}

}  // namespace jorvanteli::cli::mcp
