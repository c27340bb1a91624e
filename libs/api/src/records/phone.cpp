/*
 * Maps the phone, plan, tier, region, voucher, stream ticket and autoclicker JSON objects onto
 * their structs, using the same json::Record and json::Enum tables as the other record files.
 * Phone has the largest table; its plan and maintenance_failure keys go through read_phone_plan
 * and read_maintenance_failure. The conversion functions at the end start from json::to_value and
 * sometimes add keys afterwards with json::Value::insert. CancelPhoneResponse gets phone_id, which
 * its record does not list. PhoneVoucher gets tier, written by insert_tier_entry from the numeric
 * field. phone_plan_word looks up a plan's JSON word through the enum table.
 */
#include "jorvanteli/api/records/phone.hpp"

namespace jorvanteli::api {

const json::Enum<PhonePlan>& json_enum(const PhonePlan*) {
  // Each PhonePlan value is paired with one lowercase word, and phone_plan_word returns that word.
  static const json::Enum<PhonePlan> e({{"monthly", PhonePlan::Monthly},
                                        {"trial", PhonePlan::Trial},
                                        {"permanent", PhonePlan::Permanent}});
  return e;
}

const json::Record<PhoneMaintenanceFailure>& json_record(const PhoneMaintenanceFailure*) {
  // kind is json::required; failed_at uses json::field.
  static const json::Record<PhoneMaintenanceFailure> r("PhoneMaintenanceFailure", {
      json::required<&PhoneMaintenanceFailure::kind>("kind"),
      json::field<&PhoneMaintenanceFailure::failed_at>("failed_at"),
  });
  return r;
}

const json::Record<Phone>& json_record(const Phone*) {
  // Only id uses json::required. maintenance_failure and plan name reader functions; every other
  // key is a plain json::field.
  static const json::Record<Phone> r("Phone", {
      json::required<&Phone::id>("id"),
      json::field<&Phone::name>("name"),
      json::field<&Phone::desired_state>("desired_state"),
      json::field<&Phone::current_state>("current_state"),
      json::field<&Phone::storage_gib>("storage_gib"),
      json::field<&Phone::tier>("tier"),
      json::field<&Phone::region>("region"),
      json::field<&Phone::cluster>("cluster"),
      json::field<&Phone::cluster_online>("cluster_online"),
      json::field<&Phone::update_available>("update_available"),
      json::field<&Phone::boot_completed>("boot_completed"),
      json::field<&Phone::apps_installed>("apps_installed"),
      json::field<&Phone::unresponsive>("unresponsive"),
      json::field<&Phone::maintenance_kind>("maintenance_kind"),
      json::field<&Phone::maintenance_state>("maintenance_state"),
      json::field<&Phone::migration_target_cluster>("migration_target_cluster"),
      json::field<&Phone::maintenance_failure, read_maintenance_failure>("maintenance_failure"),
      json::field<&Phone::plan, read_phone_plan>("plan"),
      json::field<&Phone::paid_until>("paid_until"),
      json::field<&Phone::delete_after>("delete_after"),
      json::field<&Phone::expired>("expired"),
      json::field<&Phone::auto_renews>("auto_renews"),
      json::field<&Phone::cancel_refund_credits>("cancel_refund_credits"),
      json::field<&Phone::recreate_pending>("recreate_pending"),
      json::field<&Phone::created_at>("created_at"),
      json::field<&Phone::updated_at>("updated_at"),
      json::field<&Phone::update_notice_seq>("update_notice_seq"),
      json::field<&Phone::update_notice_pending>("update_notice_pending"),
      json::field<&Phone::snapshot_taken_at>("snapshot_taken_at"),
  });
  return r;
}

const json::Record<PhoneListResponse>& json_record(const PhoneListResponse*) {
  // All four keys use json::field, and phones names no reader function.
  static const json::Record<PhoneListResponse> r("PhoneListResponse", {
      json::field<&PhoneListResponse::phones>("phones"),
      json::field<&PhoneListResponse::total>("total"),
      json::field<&PhoneListResponse::offset>("offset"),
      json::field<&PhoneListResponse::limit>("limit"),
  });
  return r;
}

const json::Record<PhoneTierOption>& json_record(const PhoneTierOption*) {
  // tier is the only json::required key.
  static const json::Record<PhoneTierOption> r("PhoneTierOption", {
      json::required<&PhoneTierOption::tier>("tier"),
      json::field<&PhoneTierOption::name>("name"),
      json::field<&PhoneTierOption::available>("available"),
      json::field<&PhoneTierOption::monthly_credits>("monthly_credits"),
      json::field<&PhoneTierOption::trial_credits>("trial_credits"),
      json::field<&PhoneTierOption::max_fps>("max_fps"),
      json::field<&PhoneTierOption::max_resolution>("max_resolution"),
  });
  return r;
}

const json::Record<PhoneRegionOption>& json_record(const PhoneRegionOption*) {
  // region is the only json::required key.
  static const json::Record<PhoneRegionOption> r("PhoneRegionOption", {
      json::required<&PhoneRegionOption::region>("region"),
      json::field<&PhoneRegionOption::label>("label"),
      json::field<&PhoneRegionOption::available>("available"),
      json::field<&PhoneRegionOption::ping_url>("ping_url"),
  });
  return r;
}

const json::Record<PhoneMoveTarget>& json_record(const PhoneMoveTarget*) {
  // region is json::required; region_label, current and available use json::field.
  static const json::Record<PhoneMoveTarget> r("PhoneMoveTarget", {
      json::required<&PhoneMoveTarget::region>("region"),
      json::field<&PhoneMoveTarget::region_label>("region_label"),
      json::field<&PhoneMoveTarget::current>("current"),
      json::field<&PhoneMoveTarget::available>("available"),
  });
  return r;
}

const json::Record<CancelPhoneResponse>& json_record(const CancelPhoneResponse*) {
  // Neither key is json::required; phone_id is absent here and is added by cancel_phone_to_value.
  static const json::Record<CancelPhoneResponse> r("CancelPhoneResponse", {
      json::field<&CancelPhoneResponse::refunded_credits>("refunded_credits"),
      json::field<&CancelPhoneResponse::balance>("balance"),
  });
  return r;
}

const json::Record<ExtendPhoneResponse>& json_record(const ExtendPhoneResponse*) {
  // Both keys use json::field.
  static const json::Record<ExtendPhoneResponse> r("ExtendPhoneResponse", {
      json::field<&ExtendPhoneResponse::phone>("phone"),
      json::field<&ExtendPhoneResponse::balance>("balance"),
  });
  return r;
}

const json::Record<StreamTicket>& json_record(const StreamTicket*) {
  // token is json::required; the expiry and the two URLs use json::field.
  static const json::Record<StreamTicket> r("StreamTicket", {
      json::required<&StreamTicket::token>("token"),
      json::field<&StreamTicket::expires_at>("expires_at"),
      json::field<&StreamTicket::stream_base_url>("stream_base_url"),
      json::field<&StreamTicket::stream_webtransport_url>("stream_webtransport_url"),
  });
  return r;
}

const json::Record<PhoneVoucher>& json_record(const PhoneVoucher*) {
  // id and tier are json::required; duration_days and created_at use json::field.
  static const json::Record<PhoneVoucher> r("PhoneVoucher", {
      json::required<&PhoneVoucher::id>("id"),
      json::required<&PhoneVoucher::tier>("tier"),
      json::field<&PhoneVoucher::duration_days>("duration_days"),
      json::field<&PhoneVoucher::created_at>("created_at"),
  });
  return r;
}

const json::Record<AutoclickerTarget>& json_record(const AutoclickerTarget*) {
  // Both coordinates are json::required.
  static const json::Record<AutoclickerTarget> r("AutoclickerTarget", {
      json::required<&AutoclickerTarget::x>("x"),
      json::required<&AutoclickerTarget::y>("y"),
  });
  return r;
}

const json::Record<AutoclickerView>& json_record(const AutoclickerView*) {
  // enabled, rate and target use json::required; binding_id and running use json::field.
  static const json::Record<AutoclickerView> r("AutoclickerView", {
      json::required<&AutoclickerView::enabled>("enabled"),
      json::required<&AutoclickerView::rate>("rate"),
      json::required<&AutoclickerView::target>("target"),
      json::field<&AutoclickerView::binding_id>("binding_id"),
      json::field<&AutoclickerView::running>("running"),
  });
  return r;
}

Phone read_phone(json::Reader& r) { return json::read<Phone>(r); }
PhonePlan read_phone_plan(json::Reader& r) { return json::read<PhonePlan>(r); }
// Reads a maintenance failure as an optional, for Phone::maintenance_failure.
std::optional<PhoneMaintenanceFailure> read_maintenance_failure(json::Reader& r) {
  return json::read<std::optional<PhoneMaintenanceFailure>>(r);
}
PhoneVoucher read_phone_voucher(json::Reader& r) { return json::read<PhoneVoucher>(r); }
AutoclickerTarget read_autoclicker_target(json::Reader& r) { return json::read<AutoclickerTarget>(r); }

// The null pointer only selects the json_enum overload, whose parameter is unnamed and never read;
// word returns the plan's JSON word.
std::string_view phone_plan_word(PhonePlan plan) { return json_enum(static_cast<const PhonePlan*>(nullptr)).word(plan); }

json::Value phone_to_value(const Phone& phone) { return json::to_value(phone); }

// Adds a "tier" key whose value is a json::Value built from the uint8_t.
void insert_tier_entry(json::Value& object, std::uint8_t tier) { object.insert("tier", json::Value(tier)); }

json::Value phone_voucher_to_value(const PhoneVoucher& voucher) {
  json::Value v = json::to_value(voucher);
  // After the generic conversion, the "tier" key is written once more from voucher.tier through
  // insert_tier_entry.
  insert_tier_entry(v, voucher.tier);
  return v;
}

json::Value cancel_phone_to_value(const CancelPhoneResponse& response) {
  json::Value v = json::to_value(response);
  // phone_id is not among the record's keys, so it is inserted after the conversion.
  v.insert("phone_id", json::Value(response.phone_id));
  return v;
}

// Uses only the ExtendPhoneResponse record, so the result holds just phone and balance.
json::Value extend_phone_to_value(const ExtendPhoneResponse& response) { return json::to_value(response); }

// Converts an AutoclickerView, target included, through json::to_value.
json::Value autoclicker_to_value(const AutoclickerView& view) { return json::to_value(view); }

}  // namespace jorvanteli::api
