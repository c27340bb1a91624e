/*
 * Turns an api::Phone into the text and JSON the phone commands print. phone_state_text picks one
 * state word, and phone_row and render_phone_summary both reuse it through the small text helpers.
 * render_phone puts an optional first line before the summary and pairs the text with the phone as
 * JSON.
 */
#include <fmt/format.h>

#include "ops/phones.hpp"

namespace jorvanteli::cli::ops {
namespace {

std::string bool_text(bool b) { return b ? "true" : "false"; }

std::string tier_text(const std::optional<std::uint8_t>& tier) { return tier ? std::to_string(*tier) : "-"; }

std::string refund_text(const std::optional<std::int64_t>& credits) {
  return credits ? fmt::format("{} credits", *credits) : "-";
}

}  // namespace

// The checks run in priority order: a phone that is both expired and under maintenance reads
// "expired", so reordering them changes what lists show.
std::string phone_state_text(const api::Phone& phone) {
  if (phone.expired) return "expired";
  if (phone.recreate_pending) return "recreating";
  if (phone.maintenance_kind) return "maintenance:" + *phone.maintenance_kind;
  if (phone.unresponsive) return "unresponsive";
  std::string state = phone.current_state;
  // Only ASCII A to Z are lowered and other bytes pass through unchanged, so "Running" becomes
  // "running" and matches the test below.
  for (char& c : state)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // A running phone with boot_completed false reads "booting" even when apps_installed is also
  // false.
  if (state == "running") {
    if (!phone.boot_completed) return "booting";
    if (!phone.apps_installed) return "installing_apps";
  }
  return state;
}

std::vector<std::string> phone_row(const api::Phone& phone) {
  return {phone.id,          phone.name,         phone_state_text(phone), tier_text(phone.tier),
          phone.region,      text_or_dash(phone.paid_until)};
}

std::string render_phone_summary(const api::Phone& phone) {
  return render_fields({
      {"id", phone.id},
      {"name", phone.name},
      {"state", phone_state_text(phone)},
      {"tier", tier_text(phone.tier)},
      {"region", phone.region},
      {"server online", bool_text(phone.cluster_online)},
      {"plan", std::string(api::phone_plan_word(phone.plan))},
      {"paid until", text_or_dash(phone.paid_until)},
      {"auto renews", bool_text(phone.auto_renews)},
      {"update available", bool_text(phone.update_available)},
      {"cancel refund", refund_text(phone.cancel_refund_credits)},
      {"created", phone.created_at},
  });
}

CommandOutput render_phone(const api::Phone& phone, std::string_view first_line) {
  std::string text;
  if (!first_line.empty()) {
    text.assign(first_line);
    text += '\n';
  }
  text += render_phone_summary(phone);
  return CommandOutput{std::move(text), std::nullopt, json::Value::object({{"phone", api::phone_to_value(phone)}})};
}

}  // namespace jorvanteli::cli::ops
