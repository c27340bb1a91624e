/*
 * Implements the phone commands. Each Op at the end signs in with authed_client and hands the
 * client to the function of the same name. Most of those resolve the phone argument with
 * resolve_phone first, send one request under that phone's path and render the returned phone with
 * a short message. Each returns a CommandOutput holding table or sentence text beside a JSON
 * value. Cancel and recreate refuse with confirmation_required unless confirmed, after resolving
 * but before any change is sent, and create checks its plan before signing in.
 */
#include "ops/phones.hpp"

#include <fmt/format.h>

#include "jorvanteli/api/endpoints/phones.hpp"
#include "jorvanteli/platform/control_escape.hpp"
#include "jorvanteli/platform/unicode.hpp"
#include "ops/args/operations.hpp"
#include "ops/phones_support.hpp"
#include "resolve.hpp"

namespace jorvanteli::cli::ops {
namespace {

using api::HttpMethod;

// Written into table cells, so the AVAILABLE and CURRENT columns read "true" or "false".
std::string bool_text(bool b) { return b ? "true" : "false"; }

// A GET whose answer is one JSON array of records.
template <typename T>
Task<std::vector<T>> get_list(const api::ApiClient& client, std::string path) {
  co_return co_await send_for<std::vector<T>>(client, request(HttpMethod::Get, std::move(path)));
}

// Actions that answer with the phone itself go through here: the answer is decoded by
// send_for_phone and its API errors pass through lift_api_error.
Task<api::Phone> send_phone(const api::ApiClient& client, api::ApiRequest req) {
  co_return co_await lift_api_error(api::send_for_phone(client, std::move(req)));
}

// Each record goes through json::to_value, in input order, to make the JSON that sits beside a
// table.
template <typename T>
json::Value values_of(const std::vector<T>& items) {
  json::Array out;
  out.reserve(items.size());
  for (const T& item : items) out.push_back(json::to_value(item));
  return json::Value(std::move(out));
}

}  // namespace

// Rows and JSON values are built in one pass over list_all_phones' result, so both keep the same
// order, and "total" counts them.
Task<CommandOutput> phones_list(const api::ApiClient& client) {
  const std::vector<api::Phone> phones = co_await list_all_phones(client);
  std::vector<std::vector<std::string>> rows;
  rows.reserve(phones.size());
  json::Array values;
  values.reserve(phones.size());
  for (const api::Phone& p : phones) {
    rows.push_back(phone_row(p));
    values.push_back(api::phone_to_value(p));
  }
  std::string text = render_table({"ID", "NAME", "STATE", "TIER", "REGION", "PAID UNTIL"}, rows,
                                  "no phones (create one with `jorvanteli phones create`)");
  // Read before values is moved into the object below.
  const std::size_t total = values.size();
  co_return CommandOutput{std::move(text), std::nullopt,
                          json::Value::object({{"phones", json::Value(std::move(values))}, {"total", total}})};
}

// Nothing beyond resolve_phone is awaited; the empty message renders the phone alone.
Task<CommandOutput> phone_show(const api::ApiClient& client, std::string phone) {
  co_return render_phone(co_await resolve_phone(client, std::move(phone)), "");
}

Task<CommandOutput> phone_tiers(const api::ApiClient& client) {
  const auto tiers = co_await get_list<api::PhoneTierOption>(client, "/phone-tiers");
  std::vector<std::vector<std::string>> rows;
  for (const auto& t : tiers) {
    // The stream cell joins max_fps and max_resolution: 30 and "720p" give "30 fps 720p".
    rows.push_back({std::to_string(t.tier), t.name, bool_text(t.available), std::to_string(t.monthly_credits),
                    std::to_string(t.trial_credits), fmt::format("{} fps {}", t.max_fps, t.max_resolution)});
  }
  co_return make_output(render_table({"TIER", "NAME", "AVAILABLE", "MONTHLY", "TRIAL", "STREAM"}, rows, "no tiers"),
                        json::Value::object({{"tiers", values_of(tiers)}}));
}

Task<CommandOutput> phone_regions(const api::ApiClient& client) {
  const auto regions = co_await get_list<api::PhoneRegionOption>(client, "/phone-regions");
  std::vector<std::vector<std::string>> rows;
  // Each region row is region, label and availability; the JSON keeps the full records.
  for (const auto& r : regions) rows.push_back({r.region, r.label, bool_text(r.available)});
  co_return make_output(render_table({"REGION", "LABEL", "AVAILABLE"}, rows, "no regions"),
                        json::Value::object({{"regions", values_of(regions)}}));
}

Task<CommandOutput> phone_vouchers(const api::ApiClient& client) {
  const auto vouchers = co_await lift_api_error(api::list_phone_vouchers(client));
  std::vector<std::vector<std::string>> rows;
  json::Array values;
  for (const auto& v : vouchers) {
    // A voucher with duration_days 30 shows "30 days"; one without a duration shows "permanent".
    rows.push_back({v.id, std::to_string(v.tier),
                    v.duration_days ? fmt::format("{} days", *v.duration_days) : std::string("permanent")});
    values.push_back(api::phone_voucher_to_value(v));
  }
  co_return make_output(render_table({"VOUCHER", "TIER", "DURATION"}, rows, "no phone vouchers"),
                        json::Value::object({{"vouchers", json::Value(std::move(values))}}));
}

Task<CommandOutput> phone_move_targets(const api::ApiClient& client, std::string phone) {
  const api::Phone p = co_await resolve_phone(client, std::move(phone));
  // Resolving first gives the id used in the path; the JSON repeats that id beside the targets.
  const auto targets = co_await get_list<api::PhoneMoveTarget>(client, phone_path(p.id, "/move-targets"));
  std::vector<std::vector<std::string>> rows;
  for (const auto& t : targets)
    rows.push_back({t.region, t.region_label, bool_text(t.available), bool_text(t.current)});
  co_return make_output(render_table({"REGION", "LABEL", "AVAILABLE", "CURRENT"}, rows, "no move targets"),
                        json::Value::object({{"phone_id", p.id}, {"targets", values_of(targets)}}));
}

// With no --plan, the answer is "voucher" when --voucher is given and "monthly" otherwise. With
// --voucher only "voucher" is accepted; without it "monthly" and "trial" pass and "voucher" is
// refused. Words are trimmed and then matched exactly, so " trial " passes but "Trial" does not.
// Every return is a literal, so the view never points into plan.
std::string_view check_create_plan(const std::optional<std::string>& plan, const std::optional<std::string>& voucher) {
  if (!plan) return voucher ? "voucher" : "monthly";
  const std::string_view word = platform::trim_white_space(*plan);
  if (voucher) {
    if (word == "voucher") return "voucher";
    throw AppError::invalid_argument("--voucher creates a voucher phone; drop --plan or use --plan voucher");
  }
  if (word == "monthly") return "monthly";
  if (word == "trial") return "trial";
  if (word == "voucher")
    throw AppError::invalid_argument("plan voucher needs --voucher <id> (see `jorvanteli phones vouchers`)");
  throw AppError::invalid_argument(fmt::format("plan {}: expected monthly, trial or voucher", word));
}

Task<CommandOutput> phone_create(const api::ApiClient& client, CreatePhone create) {
  // The 0 is never sent: every branch below either sets tier or throws.
  std::uint8_t tier = 0;
  if (create.voucher) {
    // The voucher decides the tier; ids are compared exactly.
    const auto vouchers = co_await lift_api_error(api::list_phone_vouchers(client));
    const api::PhoneVoucher* found = nullptr;
    for (const auto& v : vouchers) {
      if (v.id == *create.voucher) {
        found = &v;
        break;
      }
    }
    // An id missing from the listed vouchers stops creation before the POST is sent.
    if (!found) throw AppError::not_found("voucher", *create.voucher);
    tier = found->tier;
  } else if (create.tier) {
    tier = *create.tier;
  } else {
    throw AppError::invalid_argument("which tier? pass --tier (see `jorvanteli phones tiers`)");
  }
  api::ApiRequest req = request(HttpMethod::Post, "/phones");
  // The body always carries name (empty when not given), region, tier and plan; voucher_id is
  // added only for a voucher phone.
  req.body = api::json_body([&](json::Writer& w) {
    w.begin_object();
    w.member("name", create.name.value_or(""));
    w.member("region", create.region);
    w.member("tier", tier);
    w.member("plan", create.plan);
    if (create.voucher) w.member("voucher_id", *create.voucher);
    w.end_object();
  });
  co_return render_phone(co_await send_phone(client, std::move(req)), "Created; the phone boots in a few minutes.");
}

Task<CommandOutput> phone_cancel(const api::ApiClient& client, std::string phone, bool confirmed) {
  // Resolved before the confirmation check so the refusal can name the phone and quote its refund;
  // a phone with no refund figure reads "a refund of no credits".
  const api::Phone p = co_await resolve_phone(client, std::move(phone));
  if (!confirmed) {
    const std::string refund =
        p.cancel_refund_credits ? std::to_string(*p.cancel_refund_credits) : std::string("no");
    throw AppError::confirmation_required(
        fmt::format("deleting phone {} ({}) for a refund of {} credits", p.name, p.id, refund));
  }
  api::CancelPhoneResponse answer =
      co_await send_for<api::CancelPhoneResponse>(client, request(HttpMethod::Post, phone_path(p.id, "/cancel")));
  // The phone that was resolved, whatever id the service echoes.
  answer.phone_id = p.id;
  // Name and id are escaped with escape_controls, as every sentence quoting the service's text is,
  // so the report stays one line.
  std::string text = fmt::format("Deleted {} ({}): refunded {} credits, balance {}.",
                                 platform::escape_controls(p.name), platform::escape_controls(p.id),
                                 answer.refunded_credits, answer.balance);
  co_return CommandOutput{std::move(text), std::nullopt, api::cancel_phone_to_value(answer)};
}

Task<CommandOutput> phone_recreate(const api::ApiClient& client, std::string phone, bool confirmed) {
  const api::Phone p = co_await resolve_phone(client, std::move(phone));
  if (!confirmed)
    throw AppError::confirmation_required(
        fmt::format("recreating phone {} ({}) erases its apps and data", p.name, p.id));
  co_return render_phone(co_await send_phone(client, request(HttpMethod::Post, phone_path(p.id, "/recreate"))),
                         "Recreate queued: the phone comes back as a fresh image.");
}

// Restart and update differ only in the path suffix and the message; both render the phone the
// service returns.
Task<CommandOutput> phone_restart(const api::ApiClient& client, std::string phone) {
  const api::Phone p = co_await resolve_phone(client, std::move(phone));
  co_return render_phone(co_await send_phone(client, request(HttpMethod::Post, phone_path(p.id, "/restart"))),
                         "Restart queued.");
}

Task<CommandOutput> phone_update(const api::ApiClient& client, std::string phone) {
  const api::Phone p = co_await resolve_phone(client, std::move(phone));
  co_return render_phone(co_await send_phone(client, request(HttpMethod::Post, phone_path(p.id, "/update"))),
                         "Update scheduled.");
}

Task<CommandOutput> phone_extend(const api::ApiClient& client, std::string phone) {
  const api::Phone p = co_await resolve_phone(client, std::move(phone));
  // The extend answer carries the balance and may carry the phone; the summary is appended only
  // when it does.
  const auto answer =
      co_await send_for<api::ExtendPhoneResponse>(client, request(HttpMethod::Post, phone_path(p.id, "/extend")));
  std::string text = fmt::format("Extended by 30 days; balance {}.\n", answer.balance);
  if (answer.phone) text += render_phone_summary(*answer.phone);
  co_return make_output(std::move(text), api::extend_phone_to_value(answer));
}

Task<CommandOutput> phone_rename(const api::ApiClient& client, std::string phone, std::string name) {
  const api::Phone p = co_await resolve_phone(client, std::move(phone));
  // A PATCH on the phone's own path, with no suffix.
  api::ApiRequest req = request(HttpMethod::Patch, phone_path(p.id));
  // Only trimmed: an all-blank name goes as "" and the service decides.
  req.body = api::json_body([&](json::Writer& w) {
    w.begin_object().member("name", platform::trim_white_space(name)).end_object();
  });
  co_return render_phone(co_await send_phone(client, std::move(req)), "Renamed.");
}

Task<CommandOutput> phone_move(const api::ApiClient& client, std::string phone, std::optional<std::string> region,
                               std::optional<std::string> from_snapshot) {
  const api::Phone p = co_await resolve_phone(client, std::move(phone));
  // With --from-snapshot the move is built by move_phone_request, otherwise by
  // region_move_request; region may be absent in either case.
  api::MoveRequest move = from_snapshot ? api::move_phone_request(std::move(region), std::move(*from_snapshot))
                                        : api::region_move_request(std::move(region));
  co_return render_phone(co_await lift_api_error(api::move_phone(client, p.id, std::move(move))), "Move scheduled.");
}

// The operations of the front ends: sign in, then the command.

Op phones_list(const SessionContext& ctx) {
  // Every front-end operation signs in first and then awaits the command with that client, which
  // stays alive until the command has finished.
  const api::ApiClient client = co_await authed_client(ctx);
  co_return co_await phones_list(client);
}

Op phone_tiers(const SessionContext& ctx) {
  const api::ApiClient client = co_await authed_client(ctx);
  co_return co_await phone_tiers(client);
}

Op phone_regions(const SessionContext& ctx) {
  const api::ApiClient client = co_await authed_client(ctx);
  co_return co_await phone_regions(client);
}

Op phone_vouchers(const SessionContext& ctx) {
  const api::ApiClient client = co_await authed_client(ctx);
  co_return co_await phone_vouchers(client);
}

Op phone_show(const SessionContext& ctx, const PhoneArgs& args) {
  const api::ApiClient client = co_await authed_client(ctx);
  co_return co_await phone_show(client, args.phone);
}

Op phone_move_targets(const SessionContext& ctx, const PhoneArgs& args) {
  const api::ApiClient client = co_await authed_client(ctx);
  co_return co_await phone_move_targets(client, args.phone);
}

Op phone_create(const SessionContext& ctx, const CreateArgs& args) {
  // A bad plan is reported before sign-in.
  const std::string_view plan = check_create_plan(args.plan, args.voucher);
  // plan here is the checked literal, not the raw --plan text.
  const CreatePhone create{args.region, args.tier, args.name, plan, args.voucher};
  const api::ApiClient client = co_await authed_client(ctx);
  co_return co_await phone_create(client, create);
}

Op phone_cancel(const SessionContext& ctx, const ConfirmedPhoneArgs& args) {
  const api::ApiClient client = co_await authed_client(ctx);
  // args.confirm becomes the command's confirmed flag, which decides whether cancel refuses.
  co_return co_await phone_cancel(client, args.phone, args.confirm);
}

Op phone_recreate(const SessionContext& ctx, const ConfirmedPhoneArgs& args) {
  const api::ApiClient client = co_await authed_client(ctx);
  co_return co_await phone_recreate(client, args.phone, args.confirm);
}

Op phone_restart(const SessionContext& ctx, const PhoneArgs& args) {
  const api::ApiClient client = co_await authed_client(ctx);
  co_return co_await phone_restart(client, args.phone);
}

Op phone_extend(const SessionContext& ctx, const PhoneArgs& args) {
  const api::ApiClient client = co_await authed_client(ctx);
  co_return co_await phone_extend(client, args.phone);
}

Op phone_update(const SessionContext& ctx, const PhoneArgs& args) {
  const api::ApiClient client = co_await authed_client(ctx);
  co_return co_await phone_update(client, args.phone);
}

Op phone_rename(const SessionContext& ctx, const RenameArgs& args) {
  const api::ApiClient client = co_await authed_client(ctx);
  co_return co_await phone_rename(client, args.phone, args.name);
}

Op phone_move(const SessionContext& ctx, const MoveArgs& args) {
  const api::ApiClient client = co_await authed_client(ctx);
  // region and from_snapshot pass through as given; phone_move decides which request they make.
  co_return co_await phone_move(client, args.phone, args.region, args.from_snapshot);
}

}  // namespace jorvanteli::cli::ops
