/*
 * Declares the phone records and their JSON descriptions: a phone with its lifecycle, maintenance
 * and billing state, a paged list of phones, the tier and region choices, move targets, the
 * results of cancelling and extending, a stream ticket, a voucher and the autoclicker view. Each
 * record has a json_record overload chosen by pointer type (PhonePlan has a json_enum one). The
 * read_ functions decode nested parts from a reader, phone_plan_word names a plan, and the
 * _to_value functions give output forms.
 */
#pragma once
// Phone records of the service: phones, plans, tiers, regions, move targets,
// vouchers, stream tickets and autoclicker settings.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jorvanteli/json/record.hpp"

namespace jorvanteli::api {

// Without explicit values the enumerators are 0, 1 and 2 in this order; Monthly is the default of
// Phone::plan.
enum class PhonePlan : std::uint8_t { Monthly, Trial, Permanent };

struct PhoneMaintenanceFailure {
  std::string kind;
  std::string failed_at;
};

struct Phone {
  std::string id;
  std::string name;
  std::string desired_state;
  std::string current_state;
  std::int32_t storage_gib = 0;
  // Optional, so a phone can carry no tier. It is a uint8_t, which C++ treats as a character type,
  // so it needs an integer conversion when written out, as insert_tier_entry does.
  std::optional<std::uint8_t> tier;
  std::string region;
  std::optional<std::string> cluster;
  bool cluster_online = false;
  bool update_available = false;
  bool boot_completed = false;
  bool apps_installed = false;
  bool unresponsive = false;
  std::optional<std::string> maintenance_kind;
  std::optional<std::string> maintenance_state;
  std::optional<std::string> migration_target_cluster;
  // read_maintenance_failure returns an optional of this type, so it can give none for this
  // member.
  std::optional<PhoneMaintenanceFailure> maintenance_failure;
  PhonePlan plan = PhonePlan::Monthly;
  std::optional<std::string> paid_until;
  std::optional<std::string> delete_after;
  bool expired = false;
  bool auto_renews = false;
  std::optional<std::int64_t> cancel_refund_credits;
  bool recreate_pending = false;
  std::string created_at;
  std::string updated_at;
  std::int32_t update_notice_seq = 0;
  bool update_notice_pending = false;
  std::optional<std::string> snapshot_taken_at;
};

struct PhoneListResponse {
  std::vector<Phone> phones;
  std::int64_t total = 0;
  // Unsigned 32-bit, so offset and limit cannot be negative, unlike the signed 64-bit total.
  std::uint32_t offset = 0;
  std::uint32_t limit = 0;
};

struct PhoneTierOption {
  std::uint8_t tier = 0;
  std::string name;
  bool available = false;
  std::int64_t monthly_credits = 0;
  std::int64_t trial_credits = 0;
  std::uint32_t max_fps = 0;
  std::string max_resolution;
};

struct PhoneRegionOption {
  std::string region;
  std::string label;
  bool available = false;
  std::optional<std::string> ping_url;
};

struct PhoneMoveTarget {
  std::string region;
  std::string region_label;
  bool current = false;
  bool available = false;
};

// `phone_id` is not read from the answer: the cancel command sets it.
struct CancelPhoneResponse {
  std::string phone_id;
  std::int64_t refunded_credits = 0;
  std::int64_t balance = 0;
};

struct ExtendPhoneResponse {
  // The phone is optional, so this record can hold a balance without a phone.
  std::optional<Phone> phone;
  std::int64_t balance = 0;
};

// `token` opens a live stream: never logged.
struct StreamTicket {
  std::string token;
  std::string expires_at;
  std::string stream_base_url;
  std::optional<std::string> stream_webtransport_url;
};

struct PhoneVoucher {
  std::string id;
  std::uint8_t tier = 0;
  // Optional, so a voucher need not state how many days it lasts.
  std::optional<std::uint32_t> duration_days;
  std::string created_at;
};

struct AutoclickerTarget {
  double x = 0;
  double y = 0;
};

struct AutoclickerView {
  bool enabled = false;
  std::uint32_t rate = 0;
  AutoclickerTarget target;
  // Optional, so an autoclicker view need not name an automation binding.
  std::optional<std::string> binding_id;
  bool running = false;
};

const json::Enum<PhonePlan>& json_enum(const PhonePlan*);
const json::Record<PhoneMaintenanceFailure>& json_record(const PhoneMaintenanceFailure*);
const json::Record<Phone>& json_record(const Phone*);
const json::Record<PhoneListResponse>& json_record(const PhoneListResponse*);
const json::Record<PhoneTierOption>& json_record(const PhoneTierOption*);
const json::Record<PhoneRegionOption>& json_record(const PhoneRegionOption*);
const json::Record<PhoneMoveTarget>& json_record(const PhoneMoveTarget*);
const json::Record<CancelPhoneResponse>& json_record(const CancelPhoneResponse*);
const json::Record<ExtendPhoneResponse>& json_record(const ExtendPhoneResponse*);
const json::Record<StreamTicket>& json_record(const StreamTicket*);
const json::Record<PhoneVoucher>& json_record(const PhoneVoucher*);
const json::Record<AutoclickerTarget>& json_record(const AutoclickerTarget*);
const json::Record<AutoclickerView>& json_record(const AutoclickerView*);

Phone read_phone(json::Reader& r);
PhonePlan read_phone_plan(json::Reader& r);
std::optional<PhoneMaintenanceFailure> read_maintenance_failure(json::Reader& r);
PhoneVoucher read_phone_voucher(json::Reader& r);
AutoclickerTarget read_autoclicker_target(json::Reader& r);

std::string_view phone_plan_word(PhonePlan plan);

// JSON output forms: every member present, none as null.
json::Value phone_to_value(const Phone& phone);
json::Value phone_voucher_to_value(const PhoneVoucher& voucher);
json::Value cancel_phone_to_value(const CancelPhoneResponse& response);
json::Value extend_phone_to_value(const ExtendPhoneResponse& response);
json::Value autoclicker_to_value(const AutoclickerView& view);
// Puts "tier" (an integer) into an object being built, replacing one there.
void insert_tier_entry(json::Value& object, std::uint8_t tier);

}  // namespace jorvanteli::api
