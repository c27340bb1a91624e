/*
 * Calls the per-phone automation endpoints: listing a phone's bindings, starting, stopping or
 * pausing one, and reading or writing its options. Each id passes through id_segment with a label
 * before it joins a path such as "/phones/{phone}/automations/{binding}/options". Option reads and
 * writes both decode through send_for_options. A write carries the caller's values as raw JSON
 * along with the revision it expects.
 */
#include "jorvanteli/api/endpoints/bindings.hpp"

#include "jorvanteli/api/invalid_argument.hpp"
#include "jorvanteli/json/kept_text.hpp"

namespace jorvanteli::api {
namespace {

std::string binding_path(std::string_view phone_id, std::string_view binding_id) {
  return "/phones/" + id_segment(phone_id, "phone id") + "/automations/" + id_segment(binding_id, "binding id");
}

}  // namespace

boost::asio::awaitable<AutomationListResponse> list_bindings(const ApiClient& client, std::string phone_id) {
  ApiRequest req;
  req.path = "/phones/" + id_segment(phone_id, "phone id") + "/automations";
  co_return decode_answer<AutomationListResponse>(co_await send_expecting_body(client, std::move(req)));
}

boost::asio::awaitable<DesiredState> set_desired_state(const ApiClient& client, std::string phone_id,
                                                       std::string binding_id, std::string action) {
  // The action becomes a path segment, e.g. "stop" gives ".../automations/{binding}/stop", so only
  // the three known words are accepted, and the check runs before any request is sent.
  if (action != "start" && action != "stop" && action != "pause") {
    throw InvalidArgument("unknown macro action \"" + action + "\": use start, stop or pause");
  }
  ApiRequest req;
  req.method = HttpMethod::Post;
  req.path = binding_path(phone_id, binding_id) + "/" + action;
  auto answer = decode_answer<DesiredStateResponse>(co_await send_expecting_body(client, std::move(req)));
  // Only the desired state is taken from the answer.
  co_return answer.desired_state;
}

boost::asio::awaitable<AutomationOptionsResponse> get_binding_options(const ApiClient& client, std::string phone_id,
                                                                      std::string binding_id) {
  ApiRequest req;
  req.path = binding_path(phone_id, binding_id) + "/options";
  co_return co_await send_for_options(client, std::move(req));
}

boost::asio::awaitable<AutomationOptionsResponse> put_binding_options(const ApiClient& client, std::string phone_id,
                                                                      std::string binding_id, std::string values,
                                                                      std::int64_t expected_revision) {
  ApiRequest req;
  req.method = HttpMethod::Put;
  req.path = binding_path(phone_id, binding_id) + "/options";
  // values is written as raw JSON; if it does not parse, the json::DecodeError is rethrown as the
  // API's decode error and nothing is sent.
  try {
    req.body = json_body([&](json::Writer& w) {
      w.begin_object().key("values");
      json::write_raw_json(values, w);
      w.member("expected_revision", expected_revision).end_object();
    });
  } catch (const json::DecodeError& e) {
    throw decode_error(e);
  }
  co_return co_await send_for_options(client, std::move(req));
}

boost::asio::awaitable<AutomationOptionsResponse> send_for_options(const ApiClient& client, ApiRequest request) {
  co_return decode_answer<AutomationOptionsResponse>(co_await send_expecting_body(client, std::move(request)));
}

}  // namespace jorvanteli::api
