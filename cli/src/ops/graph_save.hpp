#pragma once
// What every command that reads or saves a library macro's graph shares:
// the macro's detail by reference, its readable graph, and (through
// authoring_validate.hpp) the one check before any save.
#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "jorvanteli/api/client.hpp"
#include "jorvanteli/api/records/scripts.hpp"
#include "jorvanteli/json/value.hpp"
#include "ops/authoring_validate.hpp"

namespace jorvanteli::cli::ops {

// resolve_macro over the library, then GET /automations/{id}: the macro's
// detail. not_found, ambiguous and the service's failures as AppErrors.
boost::asio::awaitable<api::ScriptDetail> fetch_macro_detail(const api::ApiClient& client,
                                                             std::string reference);

// What a save changes of a library macro; members not given are not sent.
struct ScriptChange {
  std::optional<std::string> name;
  std::optional<std::string> graph;  // compact JSON text, sent as raw JSON
  std::optional<bool> source_hidden;
  std::optional<std::int64_t> expected_version;
};

// PUT /automations/{id} with the change; the service's refusals
// (script_version_conflict, graph_metadata_missing, ...) as AppErrors.
boost::asio::awaitable<api::UpdatedScriptResponse> update_macro(const api::ApiClient& client, std::string id,
                                                                ScriptChange change);

// The stored graph as a JSON value. A macro without a graph, or whose source
// the user may not open, is source_hidden (its name); a stored graph that
// does not parse is decode_failed "the stored graph: {}".
json::Value graph_of_detail(const api::ScriptDetail& detail);

// A graph ready to send: compact JSON text, and how many nodes the layout
// gave a position.
struct PreparedGraph {
  std::string text;
  std::size_t positioned = 0;
};

// Before a save: nodes without a position are laid out (the caller's value
// is left as it was), then the graph is checked. With `allow_invalid` a
// refused graph is sent anyway, unless it is no JSON object at all
// (invalid_argument "the graph is not a JSON object").
PreparedGraph prepare_graph_for_save(const json::Value& graph, bool allow_invalid);

// Removes the member "graph" from an object and hands back its value; none
// when there is none (or `object` is no object).
std::optional<json::Value> take_graph_member(json::Value& object);

}  // namespace jorvanteli::cli::ops
