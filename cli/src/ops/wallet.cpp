/*
 * Implements the credit commands against the service's API. Each Op signs in through authed_client
 * and then awaits the client-level coroutine. That coroutine sends its request, renders a text
 * table or label block, and returns it with a JSON answer. The buy command first fetches the
 * credits info to check that checkout is open and to pick the package it then checks out.
 */
#include "ops/wallet.hpp"

#include <fmt/format.h>

#include "jorvanteli/api/endpoints/credits.hpp"
#include "jorvanteli/platform/control_escape.hpp"
#include "jorvanteli/platform/unicode.hpp"
#include "ops/args/operations.hpp"
#include "ops/phones_support.hpp"

namespace jorvanteli::cli::ops {
namespace {

using api::HttpMethod;

// 30 gives 30 days; no duration gives permanent.
std::string duration_text(const std::optional<std::uint32_t>& days) {
  return days ? fmt::format("{} days", *days) : std::string("permanent");
}

}  // namespace

std::string render_credit_package(const api::CreditPackage& package) {
  // Split the magnitude, not the signed value: -5 cents is "-0.05", not "0.-5".
  const bool negative = package.price_cents < 0;
  // The negation runs in unsigned arithmetic, so even the most negative int64 gets its magnitude
  // without overflow. For example, 499 cents split into 4 and 99, written 4.99.
  const std::uint64_t cents = negative ? 0 - static_cast<std::uint64_t>(package.price_cents)
                                       : static_cast<std::uint64_t>(package.price_cents);
  return fmt::format("{}{}.{:02} {}", negative ? "-" : "", cents / 100, cents % 100,
                     platform::to_upper(package.currency));
}

std::string signed_credits(std::int64_t delta) { return fmt::format("{:+}", delta); }

std::vector<std::string> ledger_row(const api::CreditLedgerEntry& entry) {
  // A phone name wins over a note, even an empty one.
  const std::optional<std::string>& target = entry.phone_name ? entry.phone_name : entry.note;
  return {entry.created_at, signed_credits(entry.delta), entry.kind, text_or_dash(target),
          std::to_string(entry.balance_after)};
}

boost::asio::awaitable<CommandOutput> credits_balance(const api::ApiClient& client) {
  const api::CreditsInfo info = co_await lift_api_error(api::get_credits(client));
  std::string text = fmt::format("Balance: {} credits\n\n", info.balance);
  // The package table is shown only while checkout is enabled; the JSON answer is built from the
  // same info either way.
  if (info.checkout_enabled) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(info.packages.size());
    for (const auto& p : info.packages)
      rows.push_back({p.product_id, p.name, std::to_string(p.total_credits), render_credit_package(p)});
    text += render_table({"PACKAGE", "NAME", "CREDITS", "PRICE"}, rows, "no packages");
  } else {
    text += "Buying credits is closed right now.";
  }
  co_return CommandOutput{std::move(text), std::nullopt, api::credits_info_to_value(info)};
}

boost::asio::awaitable<CommandOutput> credits_history(const api::ApiClient& client, std::optional<std::uint32_t> limit,
                                                      std::optional<std::string> before) {
  api::ApiRequest req = request(HttpMethod::Get, "/credits/ledger");
  // limit and before go into the query string. A page with next_cursor prints the --before value
  // for the next page, escaped because it comes from the service.
  req.query = api::ledger_query(limit, before);
  const auto page = co_await send_for<api::CreditLedgerPage>(client, std::move(req));
  std::vector<std::vector<std::string>> rows;
  rows.reserve(page.entries.size());
  for (const auto& e : page.entries) rows.push_back(ledger_row(e));
  std::string text = render_table({"WHEN", "CHANGE", "KIND", "FOR", "BALANCE"}, rows, "no credit history");
  if (page.next_cursor) text += fmt::format("\n(more: --before {})", platform::escape_controls(*page.next_cursor));
  co_return make_output(std::move(text), page);
}

boost::asio::awaitable<CommandOutput> credits_buy(const api::ApiClient& client, std::string package) {
  // Checkout state and packages are fetched fresh, so a closed checkout fails before any package
  // is matched.
  const api::CreditsInfo info = co_await lift_api_error(api::get_credits(client));
  if (!info.checkout_enabled) throw AppError::invalid_argument("buying credits is closed right now");
  // The package is matched case-insensitively on the trimmed text against its product id, slug or
  // name. The first package in the service's order that matches any of them wins.
  const std::string wanted = platform::to_lower(platform::trim_white_space(package));
  const api::CreditPackage* chosen = nullptr;
  for (const auto& p : info.packages) {
    if (platform::to_lower(p.product_id) == wanted || platform::to_lower(p.slug) == wanted ||
        platform::to_lower(p.name) == wanted) {
      chosen = &p;
      break;
    }
  }
  // The error quotes the text as given, not its trimmed lower-case form.
  if (!chosen) throw AppError::not_found("credit package", package);

  api::ApiRequest req = request(HttpMethod::Post, "/credits/checkout");
  req.body = api::json_body([&](json::Writer& w) {
    // Only the product id is sent, with /billing as return_path; the price shown comes from the
    // fetched package, not from the checkout response.
    w.begin_object().member("product_id", chosen->product_id).member("return_path", "/billing").end_object();
  });
  const auto checkout = co_await send_for<api::CheckoutResponse>(client, std::move(req));
  const std::string price = render_credit_package(*chosen);
  std::string text = render_fields({
      {"package", fmt::format("{} ({} credits)", chosen->name, chosen->total_credits)},
      {"price", price},
      {"pay here", checkout.url},
      {"sold by", info.merchant.name},
  });
  co_return make_output(std::move(text), json::Value::object({
                                             {"product_id", chosen->product_id},
                                             {"credits", chosen->total_credits},
                                             {"price_cents", chosen->price_cents},
                                             {"currency", chosen->currency},
                                             {"checkout_url", checkout.url},
                                             {"merchant", info.merchant.name},
                                         }));
}

boost::asio::awaitable<CommandOutput> redeem(const api::ApiClient& client, std::string code) {
  api::ApiRequest req = request(HttpMethod::Post, "/redeem");
  // The code sent is what voucher_code_from_link makes of the argument.
  const std::string sent = api::voucher_code_from_link(code);
  req.body = api::json_body([&](json::Writer& w) { w.begin_object().member("code", sent).end_object(); });
  const auto answer = co_await send_for<api::RedeemCodeResponse>(client, std::move(req));
  std::string text;
  // A voucher answer is reported as a phone voucher together with its create command; otherwise
  // the answer is the granted credits. In that second case the JSON answer has a null voucher.
  if (answer.voucher) {
    const api::PhoneVoucher& v = *answer.voucher;
    text = fmt::format("Redeemed: a tier {} phone voucher ({}). Create it with `jorvanteli phones create --voucher {}`.",
                       v.tier, duration_text(v.duration_days), platform::escape_controls(v.id));
  } else {
    text = fmt::format("Redeemed: {} credits.", answer.credits_granted);
  }
  json::Value voucher = answer.voucher ? api::phone_voucher_to_value(*answer.voucher) : json::Value();
  co_return make_output(std::move(text), json::Value::object({{"voucher", std::move(voucher)},
                                                              {"credits_granted", answer.credits_granted}}));
}

// The operations of the front ends: sign in, then the command.

Op credits_balance(const SessionContext& ctx) {
  // Each Op below signs in first; the client lives in this frame for the whole awaited command.
  const api::ApiClient client = co_await authed_client(ctx);
  co_return co_await credits_balance(client);
}

Op credits_history(const SessionContext& ctx, const HistoryArgs& args) {
  const api::ApiClient client = co_await authed_client(ctx);
  co_return co_await credits_history(client, args.limit, args.before);
}

Op credits_buy(const SessionContext& ctx, const BuyArgs& args) {
  const api::ApiClient client = co_await authed_client(ctx);
  co_return co_await credits_buy(client, args.package);
}

Op redeem(const SessionContext& ctx, const RedeemArgs& args) {
  const api::ApiClient client = co_await authed_client(ctx);
  co_return co_await redeem(client, args.code);
}

}  // namespace jorvanteli::cli::ops
