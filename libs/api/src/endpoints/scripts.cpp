/*
 * Calls the automation script endpoints: listing, reading, creating and updating scripts. Create
 * and update bodies embed the caller's graph as raw JSON through script_body. script_body turns a
 * graph that fails to parse into the API's decode error before anything is sent. Reads and creates
 * decode the answer as ScriptDetail through send_for_script, while an update decodes as
 * UpdatedScriptResponse.
 */
#include "jorvanteli/api/endpoints/scripts.hpp"

#include "jorvanteli/json/kept_text.hpp"

namespace jorvanteli::api {
namespace {

// The body of a create or update; a graph that is not JSON fails here.
template <class F>
std::shared_ptr<const std::string> script_body(F&& write) {
  try {
    return json_body(std::forward<F>(write));
  } catch (const json::DecodeError& e) {
    throw decode_error(e);
  }
}

}  // namespace

boost::asio::awaitable<ScriptListResponse> list_scripts(const ApiClient& client) {
  ApiRequest req;
  req.path = "/automations";
  co_return decode_answer<ScriptListResponse>(co_await send_expecting_body(client, std::move(req)));
}

boost::asio::awaitable<ScriptDetail> get_script(const ApiClient& client, std::string id) {
  ApiRequest req;
  // The id is turned into one path segment by id_segment, labelled "macro id" for its error.
  req.path = "/automations/" + id_segment(id, "macro id");
  co_return co_await send_for_script(client, std::move(req));
}

boost::asio::awaitable<ScriptDetail> create_script(const ApiClient& client, std::string name,
                                                   std::optional<std::string> graph,
                                                   std::optional<bool> source_hidden) {
  ApiRequest req;
  req.method = HttpMethod::Post;
  req.path = "/automations";
  req.body = script_body([&](json::Writer& w) {
    // The name is always sent; graph and source_hidden are sent only when given.
    w.begin_object().member("name", name);
    if (graph) {
      w.key("graph");
      json::write_raw_json(*graph, w);
    }
    if (source_hidden) write_source_hidden_field(w, *source_hidden);
    w.end_object();
  });
  co_return co_await send_for_script(client, std::move(req));
}

boost::asio::awaitable<UpdatedScriptResponse> update_script(const ApiClient& client, std::string id,
                                                            std::optional<std::string> name,
                                                            std::optional<std::string> graph,
                                                            std::optional<bool> source_hidden,
                                                            std::optional<std::int64_t> expected_version) {
  ApiRequest req;
  req.method = HttpMethod::Put;
  req.path = "/automations/" + id_segment(id, "macro id");
  // Every field is optional, so an update with none of them sends {} to the script's path.
  req.body = script_body([&](json::Writer& w) {
    w.begin_object();
    if (name) w.member("name", *name);
    if (graph) {
      w.key("graph");
      json::write_raw_json(*graph, w);
    }
    if (source_hidden) write_source_hidden_field(w, *source_hidden);
    // expected_version goes out only when the caller gives one.
    if (expected_version) w.member("expected_version", *expected_version);
    w.end_object();
  });
  co_return decode_answer<UpdatedScriptResponse>(co_await send_expecting_body(client, std::move(req)));
}

QueryList marketplace_query(const std::optional<std::string>& cursor, std::optional<std::uint32_t> limit) {
  QueryList pairs;
  // Pairs keep this order; cursor "c1" and limit 20 give cursor=c1 and then limit=20.
  if (cursor) pairs.emplace_back("cursor", *cursor);
  if (limit) pairs.emplace_back("limit", std::to_string(*limit));
  return pairs;
}

void write_source_hidden_field(json::Writer& w, bool source_hidden) { w.member("source_hidden", source_hidden); }

boost::asio::awaitable<ScriptDetail> send_for_script(const ApiClient& client, ApiRequest request) {
  co_return decode_answer<ScriptDetail>(co_await send_expecting_body(client, std::move(request)));
}

}  // namespace jorvanteli::api
