/*
 * Wraps a graph edit in a shared frame. A target names either a library macro or a caller-given
 * graph, and check_graph_target refuses neither and both. The edit changes a JSON value in place.
 * For a given graph, edit_given_graph reads it without any request and finish_given_edit checks it
 * and hands it back. For a macro, edit_library_graph signs in and loads the graph with its
 * version, then save_library_edit checks the graph and writes it with that version as the expected
 * one. Both paths write "changed" into the edit's own answer.
 */
#include "ops/graph_source.hpp"

#include <fmt/format.h>

#include "jorvanteli/api/endpoints/scripts.hpp"
#include "jorvanteli/json/error.hpp"
#include "jorvanteli/platform/control_escape.hpp"
#include "ops/authoring_validate.hpp"
#include "ops/graph_save.hpp"
#include "resolve.hpp"

namespace jorvanteli::cli::ops {

void check_graph_target(const GraphTarget& target) {
  if (!target.macro && !target.graph) throw AppError::invalid_argument("name a macro, or give a graph (--file)");
  if (target.macro && target.graph)
    throw AppError::invalid_argument("name a macro or give a graph (--file), not both");
}

json::Value given_graph(const GraphTarget& target) {
  check_graph_target(target);
  const json::Value& graph = *target.graph;
  if (graph.is_object()) return graph;
  if (const std::string* text = graph.as_string()) {
    try {
      return json::parse(*text);
    } catch (const json::DecodeError& e) {
      // A parse failure is reported as the caller's bad argument, with the decoder's display text.
      throw AppError::invalid_argument(fmt::format("the graph is not JSON: {}", e.display()));
    }
  }
  throw AppError::invalid_argument("the graph is not a JSON object");
}

Awaitable<LibraryGraph> load_library_graph(const api::ApiClient& client, std::string macro) {
  auto fetch = fetch_macro_detail(client, std::move(macro));
  const api::ScriptDetail detail = co_await std::move(fetch);
  LibraryGraph source;
  // graph_of_detail throws source_hidden or decode_failed before any member is filled, so no
  // partly filled LibraryGraph is returned.
  source.graph = graph_of_detail(detail);
  source.script_id = detail.id;
  source.name = detail.name;
  // The version read here becomes the expected_version of the later save.
  source.version = detail.version;
  co_return source;
}

namespace {

CommandOutput output_of(EditOutcome outcome) {
  // The edit's answer object becomes the command's JSON answer, and its text the human text.
  return CommandOutput{std::move(outcome.text), std::nullopt, json::Value(std::move(outcome.answer))};
}

}  // namespace

CommandOutput finish_given_edit(const json::Value& graph, EditOutcome outcome, bool dry_run) {
  // Only a changed graph is checked, and the text it returns is dropped: a refusal throws here. An
  // unchanged graph is handed back without a check.
  if (outcome.changed) validate_graph_value(graph);
  outcome.answer.insert_or_assign("changed", json::Value(outcome.changed));
  // insert_or_assign overrides any "changed" or "graph" the edit itself put into its answer. A dry
  // run leaves "graph" out.
  if (!dry_run) outcome.answer.insert_or_assign("graph", graph);
  return output_of(std::move(outcome));
}

Awaitable<CommandOutput> save_library_edit(const api::ApiClient& client, const LibraryGraph& source,
                                           EditOutcome outcome, bool dry_run) {
  // Starts as the version read, so a result without a save reports that version. For example, read
  // 7 and saved as 8 reports 8, while a dry run reports 7.
  std::int64_t version = source.version;
  bool saved = false;
  if (outcome.changed) {
    // The check comes before the dry-run branch, so a dry run still refuses an edit that does not
    // validate.
    std::string checked = validate_graph_value(source.graph);
    if (dry_run) {
      outcome.text += "\nDry run: nothing saved.";
    } else {
      // The version read guards the write: a macro saved by anybody else
      // since is refused by the service (script_version_conflict).
      auto put = api::update_script(client, source.script_id, std::nullopt, std::move(checked), std::nullopt,
                                    source.version);
      // A refused write throws through lift_api_error, so no output is produced and "saved" is
      // never reported as false for a failed write.
      const api::UpdatedScriptResponse answer = co_await lift_api_error(std::move(put));
      saved = true;
      version = answer.version;
      outcome.text += fmt::format("\nSaved {} (version {}).", platform::escape_controls(source.name), version);
    }
  }
  outcome.answer.insert_or_assign("changed", json::Value(outcome.changed));
  outcome.answer.insert_or_assign("saved", json::Value(saved));
  outcome.answer.insert_or_assign("script_id", json::Value(source.script_id));
  outcome.answer.insert_or_assign("version", json::Value(version));
  co_return output_of(std::move(outcome));
}

CommandOutput edit_given_graph(const GraphTarget& target, bool dry_run, const GraphEdit& edit) {
  json::Value graph = given_graph(target);
  EditOutcome outcome = edit(graph);
  return finish_given_edit(graph, std::move(outcome), dry_run);
}

Awaitable<CommandOutput> edit_library_graph(const SessionContext& ctx, const GraphTarget& target, bool dry_run,
                                            GraphEdit edit) {
  // The target is checked before authed_client, so a bad target makes no request.
  check_graph_target(target);
  const api::ApiClient client = co_await authed_client(ctx);
  auto load = load_library_graph(client, *target.macro);
  LibraryGraph source = co_await std::move(load);
  // The edit changes source.graph in place, and save_library_edit reads the edited graph back from
  // source.
  EditOutcome outcome = edit(source.graph);
  auto save = save_library_edit(client, source, std::move(outcome), dry_run);
  co_return co_await std::move(save);
}

std::string binding_text(const automation::PinBinding& binding) {
  // Every kind other than Var is rendered as "setting".
  return fmt::format("{} {}", binding.kind == automation::PinBinding::Kind::Var ? "variable" : "setting",
                     platform::escape_controls(binding.name));
}

}  // namespace jorvanteli::cli::ops
