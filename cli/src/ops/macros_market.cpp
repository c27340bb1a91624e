// The marketplace as a user browses it: a page of listings, and installing
// one into the library.
#include <fmt/format.h>

#include "jorvanteli/api/endpoints/scripts.hpp"
#include "jorvanteli/platform/control_escape.hpp"
#include "jorvanteli/platform/unicode.hpp"
#include "ops/args/operations.hpp"
#include "ops/macros_support.hpp"
#include "ops/phones_support.hpp"

namespace jorvanteli::cli::ops {

using platform::escape_controls;

Op macros_market(const SessionContext& ctx, const MarketArgs& args) {
  const api::ApiClient client = co_await authed_client(ctx);
  api::ApiRequest req = request(api::HttpMethod::Get, "/marketplace");
  // The cursor and limit from the arguments become the query of the GET.
  req.query = api::marketplace_query(args.cursor, args.limit);
  const auto page = co_await send_for<api::PublishedListResponse>(client, std::move(req));
  std::vector<std::vector<std::string>> rows;
  rows.reserve(page.published.size());
  json::Array listings;
  listings.reserve(page.published.size());
  for (const api::PublishedSummary& p : page.published) {
    rows.push_back({p.id, p.name, p.game,
                    std::to_string(p.installs), yes_or_empty(p.verified), yes_or_empty(p.source_hidden)});
    // Rows and listings are filled in the same loop, so the table and the JSON keep the same
    // order.
    listings.push_back(api::published_summary_to_value(p));
  }
  std::string text =
      render_table({"ID", "NAME", "GAME", "INSTALLS", "VERIFIED", "PRIVATE"}, rows, "the marketplace is empty");
  json::Value answer = json::Value::object({{"published", json::Value(std::move(listings))}});
  // The cursor appears only when the service sent one. It is escaped in the human text but kept
  // raw in the JSON answer.
  if (page.next_cursor) {
    text += fmt::format("\n(more: --cursor {})", escape_controls(*page.next_cursor));
    answer.insert("next_cursor", json::Value(*page.next_cursor));
  }
  co_return CommandOutput{std::move(text), std::nullopt, std::move(answer)};
}

Op macro_install(const SessionContext& ctx, const InstallArgs& args) {
  const api::ApiClient client = co_await authed_client(ctx);
  // The listing id is trimmed of white space before it is placed, as one path segment, into the
  // install path.
  const std::string_view listing = platform::trim_white_space(args.listing);
  api::ApiRequest req =
      request(api::HttpMethod::Post, "/marketplace/" + id_path_segment(listing, "listing id") + "/install");
  // Without a version the body is the empty object {}. With one it is {"version": ...}.
  req.body = api::json_body([&](json::Writer& w) {
    w.begin_object();
    if (args.version) w.member("version", *args.version);
    w.end_object();
  });
  const auto installed = co_await send_for<api::InstallResponse>(client, std::move(req));
  std::string text = fmt::format("Installed as macro {}{}.", escape_controls(installed.script_id),
                                 installed.source_locked ? " (private source: runs, cannot be opened)" : "");
  co_return CommandOutput{std::move(text), std::nullopt,
                          json::Value::object({{"script_id", json::Value(installed.script_id)},
                                               {"source_locked", json::Value(installed.source_locked)}})};
}

}  // namespace jorvanteli::cli::ops
