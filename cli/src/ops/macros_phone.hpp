#pragma once
// Macros on a phone: the lookups that the binding and option commands share,
// and the text of one reported log line.
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "jorvanteli/api/client.hpp"
#include "jorvanteli/api/records/automations.hpp"
#include "jorvanteli/json/value.hpp"
#include "session.hpp"

namespace jorvanteli::cli::ops {

struct PhoneBinding {
  api::ApiClient client;
  std::string phone_id;
  api::AutomationBinding binding;
};

// Signs in, resolves the phone, then the macro among the phone's bindings.
boost::asio::awaitable<PhoneBinding> resolve_phone_binding(const SessionContext& ctx, std::string phone,
                                                           std::string macro);

// GET .../status: the phone's report of a binding; none for an empty answer
// or JSON null. An answer that is not one JSON value is bad_response.
boost::asio::awaitable<std::optional<json::Value>> fetch_binding_status(const api::ApiClient& client,
                                                                        std::string phone_id,
                                                                        std::string binding_id);

// "{ts_ms} {level padded to 5} {msg}", each part read leniently (0, "info",
// empty) and escaped for the terminal: one reported line stays one line.
std::string log_line_text(const json::Value& line);

}  // namespace jorvanteli::cli::ops
