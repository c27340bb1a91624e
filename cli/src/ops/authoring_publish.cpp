// Publishing a library macro on the marketplace, and taking it off.
#include <fmt/format.h>

#include "jorvanteli/platform/control_escape.hpp"
#include "ops/args/operations.hpp"
#include "ops/graph_save.hpp"
#include "ops/macros_support.hpp"
#include "ops/phones_support.hpp"

namespace jorvanteli::cli::ops {

using platform::escape_controls;

// Publishes when the macro has no listing yet, with a POST to /marketplace carrying its script_id.
// Otherwise it updates the existing listing with a PUT. In both cases only the listing fields the
// caller set are written.
Op macro_publish(const SessionContext& ctx, const PublishArgs& args) {
  const api::ApiClient client = co_await authed_client(ctx);
  const api::ScriptDetail detail = co_await fetch_macro_detail(client, args.macro);
  // The texts go as given: a listing's words are the author's own.
  const auto write_listing_fields = [&args](json::Writer& w) {
    if (args.name) w.member("name", *args.name);
    if (args.description) w.member("description", *args.description);
    if (args.game) w.member("game", *args.game);
    // private_ becomes the listing's source_hidden member. It is written whenever it is given, so
    // false is sent as false rather than left out.
    if (args.private_) w.member("source_hidden", *args.private_);
  };
  // Whether this is a first publish is decided only by whether the detail already has a listing
  // id.
  const bool first = !detail.listing_id.has_value();
  std::string listing_id;
  std::int64_t version = 0;
  if (first) {
    api::ApiRequest req = request(api::HttpMethod::Post, "/marketplace");
    req.body = api::json_body([&](json::Writer& w) {
      w.begin_object().member("script_id", detail.id);
      write_listing_fields(w);
      w.end_object();
    });
    // On a first publish, both the new listing id and the version come from the service's answer.
    const auto published = co_await send_for<api::PublishResponse>(client, std::move(req));
    listing_id = published.id;
    version = published.version;
  } else {
    listing_id = *detail.listing_id;
    api::ApiRequest req =
        request(api::HttpMethod::Put, "/marketplace/" + id_path_segment(listing_id, "listing id"));
    req.body = api::json_body([&](json::Writer& w) {
      w.begin_object();
      write_listing_fields(w);
      w.end_object();
    });
    // On an update, the listing id is already known from the detail, and only the version comes
    // back.
    const auto updated = co_await send_for<api::UpdatePublishedResponse>(client, std::move(req));
    version = updated.version;
  }
  // For example, a first publish of "Farm", answered with id abc and version 1, prints "Published
  // Farm on the marketplace (listing abc, version 1).".
  std::string text = fmt::format("{} {} on the marketplace (listing {}, version {}).",
                                 first ? "Published" : "Updated", escape_controls(detail.name),
                                 escape_controls(listing_id), version);
  co_return CommandOutput{std::move(text), std::nullopt,
                          json::Value::object({{"first_publish", json::Value(first)},
                                               {"listing_id", json::Value(std::move(listing_id))},
                                               {"script_id", json::Value(detail.id)},
                                               {"version", json::Value(version)}})};
}

// A macro without a listing is refused as invalid_argument before confirm is checked. So an
// unconfirmed call on an unpublished macro reports that, rather than asking for confirmation. Only
// the listing is deleted, not the library macro.
Op macro_unpublish(const SessionContext& ctx, const ConfirmedMacroArgs& args) {
  const api::ApiClient client = co_await authed_client(ctx);
  const api::ScriptDetail detail = co_await fetch_macro_detail(client, args.macro);
  if (!detail.listing_id) throw AppError::invalid_argument(fmt::format("{} is not published", detail.name));
  const std::string& listing_id = *detail.listing_id;
  if (!args.confirm)
    throw AppError::confirmation_required(
        fmt::format("unpublishing {} (listing {}); installed copies keep working", detail.name, listing_id));
  api::ApiRequest req = request(api::HttpMethod::Delete, "/marketplace/" + id_path_segment(listing_id, "listing id"));
  co_await lift_api_error(api::send_no_content(client, std::move(req)));
  // The answer is built from the detail fetched before the delete, since the delete itself returns
  // no content.
  std::string text =
      fmt::format("Unpublished {} (listing {}).", escape_controls(detail.name), escape_controls(listing_id));
  co_return CommandOutput{std::move(text), std::nullopt,
                          json::Value::object({{"listing_id", json::Value(listing_id)},
                                               {"script_id", json::Value(detail.id)},
                                               {"unpublished", json::Value(true)}})};
}

}  // namespace jorvanteli::cli::ops
