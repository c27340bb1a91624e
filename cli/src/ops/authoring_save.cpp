// Saving whole graphs into the library: creating a macro, or saving over one.
#include <fmt/format.h>

#include "jorvanteli/api/endpoints/scripts.hpp"
#include "jorvanteli/platform/control_escape.hpp"
#include "jorvanteli/platform/unicode.hpp"
#include "ops/args/operations.hpp"
#include "ops/graph_save.hpp"
#include "resolve.hpp"

namespace jorvanteli::cli::ops {
namespace {

using platform::escape_controls;

// SavedScript: the answer of new and put.
CommandOutput saved_script(std::string text, const std::string& id, const std::string& name, std::int64_t version,
                           std::size_t positioned, bool created) {
  // New and put share this answer shape, and created tells them apart. positioned is the count
  // reported by prepare_graph_for_save, and it is 0 when new is given no graph.
  return CommandOutput{std::move(text), std::nullopt,
                       json::Value::object({{"created", json::Value(created)},
                                            {"name", json::Value(name)},
                                            {"positioned", json::Value(positioned)},
                                            {"script_id", json::Value(id)},
                                            {"version", json::Value(version)}})};
}

// Used both by macro_new and by macro_put when the name matched no macro.
CommandOutput created_output(const api::ScriptDetail& created, std::size_t positioned) {
  return saved_script(
      fmt::format("Created macro {} ({}).", escape_controls(created.name), escape_controls(created.id)), created.id,
      created.name, created.version, positioned, true);
}

}  // namespace

// Without a graph, no graph text is sent and positioned stays 0. private_ false sends no flag at
// all rather than false.
Op macro_new(const SessionContext& ctx, const NewArgs& args) {
  const api::ApiClient client = co_await authed_client(ctx);
  std::optional<std::string> graph;
  std::size_t positioned = 0;
  if (args.graph) {
    // The graph is prepared before anything is sent, honouring allow_invalid. Its text, not the
    // JSON value, is what goes to the service.
    PreparedGraph prepared = prepare_graph_for_save(*args.graph, args.allow_invalid);
    graph = std::move(prepared.text);
    positioned = prepared.positioned;
  }
  std::string name(platform::trim_white_space(args.name));
  const std::optional<bool> source_hidden = args.private_ ? std::optional<bool>(true) : std::nullopt;
  const api::ScriptDetail created =
      co_await lift_api_error(api::create_script(client, std::move(name), std::move(graph), source_hidden));
  co_return created_output(created, positioned);
}

// The graph is prepared before the macro is resolved, so a graph rejected there fails before any
// lookup.
Op macro_put(const SessionContext& ctx, const PutArgs& args) {
  const api::ApiClient client = co_await authed_client(ctx);
  PreparedGraph prepared = prepare_graph_for_save(args.graph, args.allow_invalid);
  std::optional<api::ScriptSummary> found;
  try {
    found = co_await resolve_macro(client, args.macro);
  } catch (const AppError& e) {
    // Only the resolver's own "nothing matches" for a name creates; a
    // service 404 shares the code but is another answer, and an unmatched
    // UUID names a macro that is gone.
    if (e.kind() != AppError::Kind::NotFound || is_uuid_shaped(platform::trim_white_space(args.macro))) throw;
  }
  // When the name matched nothing, put creates a macro under the trimmed MACRO text with no
  // private flag. For example, "  Farm 2 " creates "Farm 2".
  if (!found) {
    std::string name(platform::trim_white_space(args.macro));
    const std::optional<bool> no_flag;
    const api::ScriptDetail created =
        co_await lift_api_error(api::create_script(client, std::move(name), std::move(prepared.text), no_flag));
    co_return created_output(created, prepared.positioned);
  }
  // expected_version is the caller's own. When it is absent, the save is sent with none.
  ScriptChange change;
  change.graph = std::move(prepared.text);
  change.expected_version = args.expected_version;
  const api::UpdatedScriptResponse saved = co_await update_macro(client, found->id, std::move(change));
  // The message uses the version the service returns, for example "Saved Farm (version 4).".
  co_return saved_script(fmt::format("Saved {} (version {}).", escape_controls(found->name), saved.version),
                         found->id, found->name, saved.version, prepared.positioned, false);
}

}  // namespace jorvanteli::cli::ops
