#include "ops/graph_save.hpp"

#include "error.hpp"
#include "jorvanteli/api/endpoints/scripts.hpp"
#include "jorvanteli/json/error.hpp"
#include "jorvanteli/json/kept_text.hpp"
#include "resolve.hpp"

namespace jorvanteli::cli::ops {

boost::asio::awaitable<api::ScriptDetail> fetch_macro_detail(const api::ApiClient& client,
                                                             std::string reference) {
  const api::ScriptSummary summary = co_await resolve_macro(client, std::move(reference));
  co_return co_await lift_api_error(api::get_script(client, summary.id));
}

boost::asio::awaitable<api::UpdatedScriptResponse> update_macro(const api::ApiClient& client, std::string id,
                                                                ScriptChange change) {
  co_return co_await lift_api_error(api::update_script(client, std::move(id), std::move(change.name),
                                                       std::move(change.graph), change.source_hidden,
                                                       change.expected_version));
}

json::Value graph_of_detail(const api::ScriptDetail& detail) {
  if (!detail.graph || !detail.can_view_source) throw AppError::source_hidden(detail.name);
  try {
    return json::json_text_to_value(detail.graph->text);
  } catch (const json::DecodeError& e) {
    throw AppError::decode("the stored graph: " + e.display());
  }
}

std::optional<json::Value> take_graph_member(json::Value& object) {
  json::Object* members = object.as_object();
  if (!members) return std::nullopt;
  const auto it = members->find("graph");
  if (it == members->end()) return std::nullopt;
  json::Value graph = std::move(it->second);
  members->erase(it);
  return graph;
}

}  // namespace jorvanteli::cli::ops
