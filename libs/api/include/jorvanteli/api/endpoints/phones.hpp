#pragma once
// Phone, voucher and autoclicker endpoints.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "jorvanteli/api/request.hpp"
#include "jorvanteli/api/records/phone.hpp"

namespace jorvanteli::api {

struct MoveRequest {
  std::optional<std::string> region;
  bool from_snapshot = false;
  std::optional<std::string> snapshot_taken_at;
};

// A move that restores the snapshot taken at `snapshot_taken_at`.
MoveRequest move_phone_request(std::optional<std::string> region, std::string snapshot_taken_at);
// An ordinary move.
MoveRequest region_move_request(std::optional<std::string> region);

enum class PhoneSort : std::uint8_t { CreatedAt, Name, Tier, Cluster };
enum class SortOrder : std::uint8_t { Asc, Desc };

struct PhoneListQuery {
  std::optional<PhoneSort> sort;
  std::optional<SortOrder> order;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

// The pairs sort, order, limit, offset, each when set.
QueryList phone_list_query(const PhoneListQuery& query);

boost::asio::awaitable<Phone> move_phone(const ApiClient& client, std::string phone_id, MoveRequest move);
boost::asio::awaitable<std::vector<PhoneVoucher>> list_phone_vouchers(const ApiClient& client);

// Typed sends of requests built by the commands.
boost::asio::awaitable<Phone> send_for_phone(const ApiClient& client, ApiRequest request);
boost::asio::awaitable<AutoclickerView> send_for_autoclicker(const ApiClient& client, ApiRequest request);

}  // namespace jorvanteli::api
