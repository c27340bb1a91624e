/*
 * Builds phone move requests and phone list queries, and sends phone calls whose answers decode as
 * Phone, voucher lists or autoclicker views.
 */
#include "jorvanteli/api/endpoints/phones.hpp"

namespace jorvanteli::api {

MoveRequest move_phone_request(std::optional<std::string> region, std::string snapshot_taken_at) {
  // A move from a snapshot: from_snapshot is true and the snapshot time is sent with it.
  return MoveRequest{std::move(region), true, std::move(snapshot_taken_at)};
}

MoveRequest region_move_request(std::optional<std::string> region) {
  // A move that changes only the region; no snapshot fields are sent.
  return MoveRequest{std::move(region), false, std::nullopt};
}

QueryList phone_list_query(const PhoneListQuery& query) {
  static constexpr std::string_view kSort[] = {"created_at", "name", "tier", "cluster"};
  QueryList pairs;
  // The sort enum's value indexes kSort, so value 1 sends sort=name; the other parameters appear
  // only when set.
  if (query.sort) pairs.emplace_back("sort", std::string(kSort[static_cast<int>(*query.sort)]));
  if (query.order) pairs.emplace_back("order", *query.order == SortOrder::Asc ? "asc" : "desc");
  if (query.limit) pairs.emplace_back("limit", std::to_string(*query.limit));
  if (query.offset) pairs.emplace_back("offset", std::to_string(*query.offset));
  return pairs;
}

boost::asio::awaitable<Phone> move_phone(const ApiClient& client, std::string phone_id, MoveRequest move) {
  ApiRequest req;
  req.method = HttpMethod::Post;
  req.path = "/phones/" + id_segment(phone_id, "phone id") + "/move";
  // Each field is written only when set, so a region_move_request with no region sends {}.
  req.body = json_body([&](json::Writer& w) {
    w.begin_object();
    if (move.region) w.member("region", *move.region);
    if (move.from_snapshot) w.member("from_snapshot", true);
    if (move.snapshot_taken_at) w.member("snapshot_taken_at", *move.snapshot_taken_at);
    w.end_object();
  });
  co_return co_await send_for_phone(client, std::move(req));
}

boost::asio::awaitable<std::vector<PhoneVoucher>> list_phone_vouchers(const ApiClient& client) {
  ApiRequest req;
  req.path = "/phone-vouchers";
  co_return decode_answer<std::vector<PhoneVoucher>>(co_await send_expecting_body(client, std::move(req)));
}

boost::asio::awaitable<Phone> send_for_phone(const ApiClient& client, ApiRequest request) {
  co_return decode_answer<Phone>(co_await send_expecting_body(client, std::move(request)));
}

boost::asio::awaitable<AutoclickerView> send_for_autoclicker(const ApiClient& client, ApiRequest request) {
  co_return decode_answer<AutoclickerView>(co_await send_expecting_body(client, std::move(request)));
}

}  // namespace jorvanteli::api
