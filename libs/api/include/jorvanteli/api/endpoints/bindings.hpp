#pragma once
// Macro-on-phone endpoints: a phone's bindings, their wanted state and options.
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "jorvanteli/api/request.hpp"
#include "jorvanteli/api/records/automations.hpp"

namespace jorvanteli::api {

boost::asio::awaitable<AutomationListResponse> list_bindings(const ApiClient& client, std::string phone_id);
// `action`: "start", "stop" or "pause" (anything else: InvalidArgument).
boost::asio::awaitable<DesiredState> set_desired_state(const ApiClient& client, std::string phone_id,
                                                       std::string binding_id, std::string action);
boost::asio::awaitable<AutomationOptionsResponse> get_binding_options(const ApiClient& client, std::string phone_id,
                                                                      std::string binding_id);
// `values`: JSON text, sent in canonical compact form; a text that is not
// JSON fails with Decode before anything is sent.
boost::asio::awaitable<AutomationOptionsResponse> put_binding_options(const ApiClient& client, std::string phone_id,
                                                                      std::string binding_id, std::string values,
                                                                      std::int64_t expected_revision);

boost::asio::awaitable<AutomationOptionsResponse> send_for_options(const ApiClient& client, ApiRequest request);

}  // namespace jorvanteli::api
