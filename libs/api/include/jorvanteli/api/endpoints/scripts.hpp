#pragma once
// Macro library and marketplace endpoints.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "jorvanteli/api/request.hpp"
#include "jorvanteli/api/records/scripts.hpp"

namespace jorvanteli::api {

boost::asio::awaitable<ScriptListResponse> list_scripts(const ApiClient& client);
boost::asio::awaitable<ScriptDetail> get_script(const ApiClient& client, std::string id);
// `graph`: one JSON value in any spacing; sent in canonical compact form. A
// text that is not JSON fails with Decode before anything is sent.
boost::asio::awaitable<ScriptDetail> create_script(const ApiClient& client, std::string name,
                                                   std::optional<std::string> graph,
                                                   std::optional<bool> source_hidden);
boost::asio::awaitable<UpdatedScriptResponse> update_script(const ApiClient& client, std::string id,
                                                            std::optional<std::string> name,
                                                            std::optional<std::string> graph,
                                                            std::optional<bool> source_hidden,
                                                            std::optional<std::int64_t> expected_version);

// The marketplace query: "cursor" (even empty), then "limit".
QueryList marketplace_query(const std::optional<std::string>& cursor, std::optional<std::uint32_t> limit);

// Writes the member source_hidden into an open object.
void write_source_hidden_field(json::Writer& w, bool source_hidden);

boost::asio::awaitable<ScriptDetail> send_for_script(const ApiClient& client, ApiRequest request);

}  // namespace jorvanteli::api
