/*
 * Turns chosen nodes of a macro graph into a variable through automation's convert_to_variable and
 * reports the result as text and JSON. convert_in_graph first checks that every id names a node.
 * It then maps the two failure causes to AppErrors: a variables error, or a list of refusals for
 * all nodes. A success describes the converted, declared, removed and refused nodes and marks the
 * graph changed. The edit runs in the same given-graph or library-graph frame as the other macro
 * edits.
 */
#include "ops/convert_to_var.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "jorvanteli/automation/errors.hpp"
#include "jorvanteli/json/writer.hpp"
#include "jorvanteli/platform/control_escape.hpp"
#include "ops/args/operations.hpp"
#include "ops/vars.hpp"

namespace jorvanteli::cli::ops {

namespace am = automation;
using json::Value;

namespace {

// Ids joined with ", ", each with its control characters escaped.
std::string joined_ids(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out += ", ";
    platform::append_escaped_controls(out, id);
  }
  return out;
}

// Every requested id must name a node; the missing ones are listed once
// each, in byte order.
void check_ids(const Value& graph, const std::vector<std::string>& ids) {
  // An empty list is refused before the graph is looked at.
  if (ids.empty()) throw AppError::invalid_argument("name the nodes to convert");
  std::set<std::string_view> present;
  // Only nodes whose "id" is a string count as present; a graph that is no object or has no nodes
  // array has none.
  const Value* nodes = graph.is_object() ? graph.find("nodes") : nullptr;
  if (nodes && nodes->is_array()) {
    for (const Value& n : *nodes->as_array()) {
      const Value* id = n.find("id");
      if (id && id->is_string()) present.insert(*id->as_string());
    }
  }
  // A sorted set lists each missing id once: asking for n2, n1, n2 with none present gives "no
  // node n1, n2 in the graph".
  std::set<std::string> missing;
  for (const auto& id : ids) {
    if (!present.contains(id)) missing.insert(id);
  }
  if (missing.empty()) return;
  // The ids as they are, like tidy's list (bind's single id is quoted by the edit's own error).
  throw AppError::invalid_argument(fmt::format("no node {} in the graph", fmt::join(missing, ", ")));
}

GraphEdit convert_edit(const ConvertArgs& args) {
  return [ids = args.nodes](Value& graph) { return convert_in_graph(graph, ids); };
}

}  // namespace

// Each refusal as "node (reason name: reason message)", joined with ", ".
std::string render_refusals(const std::vector<am::Refusal>& refusals) {
  std::string out;
  for (const auto& r : refusals) {
    if (!out.empty()) out += ", ";
    out += fmt::format("{} ({}: {})", r.node, am::refusal_name(r.reason), am::refusal_message(r.reason));
  }
  return out;
}

EditOutcome convert_in_graph(Value& graph, const std::vector<std::string>& ids) {
  check_ids(graph, ids);
  auto result = am::convert_to_variable(graph, ids);
  if (auto* failed = std::get_if<am::ConvertError>(&result)) {
    // A variables problem gets its own error; otherwise the cause is the list of refusals, and no
    // node was converted.
    if (auto* e = std::get_if<am::VariablesError>(&failed->cause)) throw AppError::graph_variables_invalid(*e);
    throw AppError::invalid_argument(fmt::format(
        "nothing converted: {}", render_refusals(std::get<std::vector<am::Refusal>>(failed->cause))));
  }
  const am::ConversionReport& report = std::get<am::ConversionReport>(result);
  // "1 pin" for one, "3 pins" for three, and "0 pins" for zero.
  const std::string pins = report.bound == 1 ? std::string("1 pin") : fmt::format("{} pins", report.bound);
  EditOutcome out;
  // With several converted nodes the text names only the first one's readers as reading the
  // binding.
  if (report.converted.size() == 1) {
    out.text = fmt::format("Converted {}: {} now read {}.", joined_ids(report.converted), pins,
                           binding_text(report.binding));
  } else {
    out.text = fmt::format("Converted {}: {} bound; {}'s readers read {}.", joined_ids(report.converted), pins,
                           platform::escape_controls(report.converted.front()), binding_text(report.binding));
  }
  // One line per declared variable, its default written as compact JSON with controls escaped.
  for (const auto& v : report.declared) {
    out.text += fmt::format("\nDeclared variable {} ({}, default {}).", v.name, v.type,
                            platform::escape_controls(json::to_string(v.default_value)));
  }
  if (!report.removed.empty()) {
    out.text += fmt::format("\nRemoved {} (nothing reads it any more).", joined_ids(report.removed));
  }
  if (!report.refused.empty()) {
    out.text += fmt::format("\nNot converted: {}.", platform::escape_controls(render_refusals(report.refused)));
  }

  // The JSON answer carries the same lists as the text, with refusals reduced to node and reason
  // name.
  json::Array converted, removed, declared, refused;
  for (const auto& id : report.converted) converted.emplace_back(id);
  for (const auto& id : report.removed) removed.emplace_back(id);
  for (const auto& v : report.declared) declared.push_back(variable_json(v));
  for (const auto& r : report.refused) {
    refused.push_back(Value::object({{"node", Value(r.node)}, {"reason", Value(am::refusal_name(r.reason))}}));
  }
  out.answer.emplace("converted", Value(std::move(converted)));
  out.answer.emplace("removed", Value(std::move(removed)));
  out.answer.emplace("bound", Value(report.bound));
  out.answer.emplace("binding", am::binding_value(report.binding));
  out.answer.emplace("declared", Value(std::move(declared)));
  out.answer.emplace("refused", Value(std::move(refused)));
  // A failure has already thrown above, so each outcome that reaches here is marked changed.
  out.changed = true;
  return out;
}

CommandOutput macro_convert_to_var_given(const ConvertArgs& args) {
  return edit_given_graph(args.target, args.dry_run, convert_edit(args));
}

Op macro_convert_to_var(const SessionContext& ctx, const ConvertArgs& args) {
  // Without a named macro the edit runs on the given graph; otherwise the library frame loads,
  // edits and saves.
  if (!args.target.macro) co_return macro_convert_to_var_given(args);
  auto run = edit_library_graph(ctx, args.target, args.dry_run, convert_edit(args));
  co_return co_await std::move(run);
}

}  // namespace jorvanteli::cli::ops
