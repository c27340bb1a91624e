#pragma once
// The frame that the variable and binding edits share: where the graph
// comes from (a library macro, or a graph the caller gives), and what
// happens to it after the edit (checked, then saved over the macro with
// the version guard, or handed back to the caller).
#include <cstdint>
#include <functional>
#include <string>

#include "jorvanteli/api/client.hpp"
#include "jorvanteli/automation/vars.hpp"
#include "jorvanteli/json/value.hpp"
#include "ops/args/graph_edit.hpp"
#include "output.hpp"
#include "runtime.hpp"
#include "session.hpp"

namespace jorvanteli::cli::ops {

// What one edit reports: its human text, its own answer members and
// whether the graph changed.
struct EditOutcome {
  std::string text;
  json::Object answer;
  bool changed = false;
};

// An edit of a graph held as a JSON value, changed in place.
using GraphEdit = std::function<EditOutcome(json::Value&)>;

// A library macro as this command read it.
struct LibraryGraph {
  json::Value graph;
  std::string script_id;
  std::string name;
  std::int64_t version = 0;
};

// The refusals of a target that come before anything is read: neither a
// macro nor a graph, or both.
void check_graph_target(const GraphTarget& target);

// The caller's graph: a document object (copied), or a JSON string holding
// the document's text. Sends nothing.
json::Value given_graph(const GraphTarget& target);

// Resolves the macro, reads it and its graph.
Awaitable<LibraryGraph> load_library_graph(const api::ApiClient& client, std::string macro);

// After an edit of the caller's graph: checked when changed, then answered
// with "changed" and, outside a dry run, the whole edited "graph".
CommandOutput finish_given_edit(const json::Value& graph, EditOutcome outcome, bool dry_run);

// After an edit of a library macro: checked when changed, then saved with
// the version read as expected_version, unless nothing changed or this is
// a dry run. Answers "changed", "saved", "script_id" and "version".
Awaitable<CommandOutput> save_library_edit(const api::ApiClient& client, const LibraryGraph& source,
                                           EditOutcome outcome, bool dry_run);

// The whole frame: the caller's graph without any request, or the library
// macro of a signed-in session.
CommandOutput edit_given_graph(const GraphTarget& target, bool dry_run, const GraphEdit& edit);
Awaitable<CommandOutput> edit_library_graph(const SessionContext& ctx, const GraphTarget& target, bool dry_run,
                                            GraphEdit edit);

// "variable {name}" or "setting {key}", for human texts.
std::string binding_text(const automation::PinBinding& binding);

}  // namespace jorvanteli::cli::ops
