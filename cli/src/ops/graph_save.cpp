/*
 * Turns a library macro into an editable graph and back. fetch_macro_detail resolves a reference
 * and reads the macro's detail, graph_of_detail parses the stored graph text, and
 * prepare_graph_for_save lays out a copy and checks it to produce the compact text that
 * update_macro sends. Every service failure passes through lift_api_error, so callers only see
 * AppErrors. take_graph_member strips the graph from an answer object, as macro_show does when the
 * source was not asked for.
 */
#include "ops/graph_save.hpp"

#include <string_view>
#include <unordered_map>

#include "error.hpp"
#include "jorvanteli/api/endpoints/scripts.hpp"
#include "jorvanteli/automation/layout.hpp"
#include "jorvanteli/json/error.hpp"
#include "jorvanteli/json/kept_text.hpp"
#include "jorvanteli/json/writer.hpp"
#include "jorvanteli/platform/log.hpp"
#include "ops/position_value.hpp"
#include "resolve.hpp"

namespace jorvanteli::cli::ops {

// Two requests in order: the resolver's lookup yields the summary id, then the detail is read by
// that id. A resolve failure ends the coroutine before the second request is made.
boost::asio::awaitable<api::ScriptDetail> fetch_macro_detail(const api::ApiClient& client,
                                                             std::string reference) {
  const api::ScriptSummary summary = co_await resolve_macro(client, std::move(reference));
  co_return co_await lift_api_error(api::get_script(client, summary.id));
}

// The change is taken apart member by member and its optional members go through as given, so an
// unset member reaches update_script still empty.
boost::asio::awaitable<api::UpdatedScriptResponse> update_macro(const api::ApiClient& client, std::string id,
                                                                ScriptChange change) {
  co_return co_await lift_api_error(api::update_script(client, std::move(id), std::move(change.name),
                                                       std::move(change.graph), change.source_hidden,
                                                       change.expected_version));
}

json::Value graph_of_detail(const api::ScriptDetail& detail) {
  // This check must come before the dereference of detail.graph below. A missing graph and a
  // hidden source are refused the same way.
  if (!detail.graph || !detail.can_view_source) throw AppError::source_hidden(detail.name);
  try {
    return json::json_text_to_value(detail.graph->text);
  } catch (const json::DecodeError& e) {
    throw AppError::decode("the stored graph: " + e.display());
  }
}

PreparedGraph prepare_graph_for_save(const json::Value& graph, bool allow_invalid) {
  // The copy absorbs layout_graph's changes and the pos inserts, so the caller's value stays as it
  // was.
  json::Value copy = graph;
  std::size_t positioned = 0;
  // When layout_graph yields nothing, or the copy has no nodes array, no pos is written and
  // positioned stays 0.
  const auto placements = automation::layout_graph(copy);
  json::Value* nodes = copy.find("nodes");
  if (placements && nodes && nodes->is_array()) {
    // The first placement of each id, found by lookup: a graph of many new
    // nodes must not cost a scan of every placement per node.
    std::unordered_map<std::string_view, const automation::NodePlacement*> first;
    first.reserve(placements->size());
    // try_emplace keeps the first placement of a repeated id and ignores the later ones. The
    // string_view keys point into placements, which outlives the map.
    for (const auto& placed : *placements) first.try_emplace(placed.id, &placed);
    for (json::Value& node : *nodes->as_array()) {
      const json::Value* id = node.find("id");
      const std::string* id_text = id ? id->as_string() : nullptr;
      // Nodes without a string id, or without a placement, are skipped.
      const auto found = id_text ? first.find(*id_text) : first.end();
      if (found == first.end()) continue;
      node.insert("pos", pos_value(found->second->x, found->second->y));
      // Counts nodes, not ids. With placements for a and b and nodes a, a, c, both a nodes get the
      // same pos and positioned ends at 2.
      ++positioned;
    }
  }
  try {
    // validate_graph_value returns the checked text, which becomes the PreparedGraph text.
    return PreparedGraph{validate_graph_value(copy), positioned};
  } catch (const AppError& refusal) {
    // Without allow_invalid the refusal propagates unchanged.
    if (!allow_invalid) throw;
    // Only an object can be a work in progress worth storing; anything else
    // would overwrite a stored macro with nonsense.
    if (!copy.is_object()) throw AppError::invalid_argument("the graph is not a JSON object");
    log::write(log::Level::Debug, "jorvanteli_cli::ops::authoring", "saving a graph that does not validate",
               {{"error", refusal.message()}});
    // The unvalidated copy is written as is, still carrying the positions added above.
    return PreparedGraph{json::to_string(copy), positioned};
  }
}

std::optional<json::Value> take_graph_member(json::Value& object) {
  json::Object* members = object.as_object();
  if (!members) return std::nullopt;
  const auto it = members->find("graph");
  if (it == members->end()) return std::nullopt;
  // The value is moved out before erase, because erase destroys the stored member.
  json::Value graph = std::move(it->second);
  members->erase(it);
  return graph;
}

}  // namespace jorvanteli::cli::ops
