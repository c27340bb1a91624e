// Library macros as authors see them: the graph to edit, and the changes
// that need no graph (delete, rename, private).
#include <fmt/format.h>

#include "jorvanteli/api/endpoints/scripts.hpp"
#include "jorvanteli/json/writer.hpp"
#include "jorvanteli/platform/control_escape.hpp"
#include "jorvanteli/platform/unicode.hpp"
#include "ops/args/operations.hpp"
#include "ops/graph_save.hpp"
#include "ops/macros_support.hpp"
#include "ops/phones_support.hpp"
#include "resolve.hpp"

namespace jorvanteli::cli::ops {

using platform::escape_controls;

// Looks up the macro's detail from the MACRO text as typed and prints its graph as pretty JSON.
// The structured answer carries the same graph, the listing id, the name, the version and the
// update time. Its "private" member reports the detail's source_hidden flag.
Op macro_get(const SessionContext& ctx, const MacroArgs& args) {
  const api::ApiClient client = co_await authed_client(ctx);
  const api::ScriptDetail detail = co_await fetch_macro_detail(client, args.macro);
  json::Value graph = graph_of_detail(detail);
  // The graph is data to save and edit: printed as it is, never escaped.
  std::string text = json::to_pretty(graph);
  // The members are listed in byte order of their keys, as in every other answer built in these
  // files.
  co_return CommandOutput{std::move(text), std::nullopt,
                          json::Value::object({
                              {"graph", std::move(graph)},
                              {"listing_id", json::Value(detail.listing_id)},
                              {"name", json::Value(detail.name)},
                              {"private", json::Value(detail.source_hidden)},
                              {"script_id", json::Value(detail.id)},
                              {"updated_at", json::Value(detail.updated_at)},
                              {"version", json::Value(detail.version)},
                          })};
}

// The macro is resolved before the confirm check so that the confirmation message can name it and
// give its id. Without confirm, confirmation_required is thrown before any delete request is
// built, so nothing changes.
Op macro_delete(const SessionContext& ctx, const ConfirmedMacroArgs& args) {
  const api::ApiClient client = co_await authed_client(ctx);
  const api::ScriptSummary macro = co_await resolve_macro(client, args.macro);
  if (!args.confirm)
    throw AppError::confirmation_required(fmt::format("deleting macro {} ({})", macro.name, macro.id));
  api::ApiRequest req = request(api::HttpMethod::Delete, script_path(macro.id));
  // Any failure of the delete comes out of lift_api_error. On success, the answer is made from the
  // resolved summary alone.
  co_await lift_api_error(api::send_no_content(client, std::move(req)));
  co_return CommandOutput{
      fmt::format("Deleted macro {} ({}).", escape_controls(macro.name), escape_controls(macro.id)),
      std::nullopt, json::Value::object({{"deleted", json::Value(true)}, {"script_id", json::Value(macro.id)}})};
}

// Only the name field of the change is set. No expected_version is given here, unlike the
// options-menu save.
Op macro_rename(const SessionContext& ctx, const MacroRenameArgs& args) {
  const api::ApiClient client = co_await authed_client(ctx);
  const api::ScriptSummary macro = co_await resolve_macro(client, args.macro);
  // Surrounding white space is trimmed before the name is sent and shown, so "  Farm  " is saved
  // as "Farm".
  std::string name(platform::trim_white_space(args.name));
  ScriptChange change;
  change.name = name;
  const api::UpdatedScriptResponse saved = co_await update_macro(client, macro.id, std::move(change));
  // The message uses the old name from the resolved summary and the new trimmed name, for example
  // "Renamed Old to Farm.".
  std::string text = fmt::format("Renamed {} to {}.", escape_controls(macro.name), escape_controls(name));
  co_return CommandOutput{std::move(text), std::nullopt,
                          json::Value::object({{"name", json::Value(std::move(name))},
                                               {"script_id", json::Value(macro.id)},
                                               {"version", json::Value(saved.version)}})};
}

// args.private_ is sent as the macro's source_hidden flag. True prints "private" and false prints
// "open source". The answer's version is the one returned by update_macro.
Op macro_set_private(const SessionContext& ctx, const PrivateArgs& args) {
  const api::ApiClient client = co_await authed_client(ctx);
  const api::ScriptSummary macro = co_await resolve_macro(client, args.macro);
  ScriptChange change;
  change.source_hidden = args.private_;
  const api::UpdatedScriptResponse saved = co_await update_macro(client, macro.id, std::move(change));
  std::string text =
      fmt::format("{} is now {}.", escape_controls(macro.name), args.private_ ? "private" : "open source");
  co_return CommandOutput{std::move(text), std::nullopt,
                          json::Value::object({{"private", json::Value(args.private_)},
                                               {"script_id", json::Value(macro.id)},
                                               {"version", json::Value(saved.version)}})};
}

}  // namespace jorvanteli::cli::ops
