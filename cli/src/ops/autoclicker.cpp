/*
 * Runs the autoclicker command. It checks the arguments locally, resolves the phone and reads its
 * stored autoclicker setting. It then prints that setting for status, or sends a PUT with enabled,
 * rate and target. A setting not given on the command line is taken from the stored view, so a
 * write leaves it as it was. The Op entry checks the arguments before signing in; the client
 * overload checks them again, because it can also be called with its own client.
 */
#include "ops/autoclicker.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "jorvanteli/api/endpoints/phones.hpp"
#include "ops/args/operations.hpp"
#include "ops/phones.hpp"
#include "ops/phones_support.hpp"
#include "resolve.hpp"

namespace jorvanteli::cli::ops {
namespace {

// The only rates accepted; rate_choices_error lists them in this order.
constexpr std::array<std::uint32_t, 4> kRates = {1, 5, 10, 20};

bool is_fraction(double v) { return v >= 0.0 && v <= 1.0; }  // false for NaN too

}  // namespace

std::string rate_choices_error() { return fmt::format("rate must be one of {}", fmt::join(kRates, ", ")); }

bool check_autoclicker_args(AutoclickerAction action, std::optional<std::uint32_t> rate, std::optional<double> x,
                            std::optional<double> y) {
  // A rate outside the list, for example 3, is refused.
  if (rate && std::find(kRates.begin(), kRates.end(), *rate) == kRates.end())
    throw AppError::invalid_argument(rate_choices_error());
  // One coordinate without the other is refused.
  if (x.has_value() != y.has_value()) throw AppError::invalid_argument("x and y must be given together");
  // y is known to be present here; both bounds are inclusive, so 0 and 1 pass and NaN fails.
  if (x && !(is_fraction(*x) && is_fraction(*y)))
    throw AppError::invalid_argument("x and y are fractions of the picture, from 0 to 1");
  // Status only reads, so any rate or target given with it is refused.
  if (action == AutoclickerAction::Status && (rate || x))
    throw AppError::invalid_argument("status shows the setting; give rate, x and y with on or off");
  // The answer chooses, in the write, between the given target and the stored one.
  return x.has_value();
}

std::string fraction_text(double value) {
  // Fixed notation at the shortest precision that reads back the same.
  std::array<char, 400> buf;
  // to_chars in fixed form with no precision gives the shortest text that reads back the same; 400
  // chars hold the longest fixed form of any double.
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
  if (ec != std::errc()) return fmt::format("{}", value);
  return std::string(buf.data(), end);
}

CommandOutput autoclicker_status_text(const std::string& phone_id, const std::string& phone_name,
                                      const api::AutoclickerView& view) {
  // enabled and running gives "on, running"; enabled but not yet running gives "on, starting".
  const char* state = !view.enabled ? "off" : view.running ? "on, running" : "on, starting";
  std::string text = render_fields({
      {"phone", fmt::format("{} ({})", phone_name, phone_id)},
      {"autoclicker", state},
      {"rate", fmt::format("{} per second", view.rate)},
      {"x", fraction_text(view.target.x)},
      {"y", fraction_text(view.target.y)},
  });
  return make_output(std::move(text),
                     json::Value::object({{"phone_id", phone_id}, {"autoclicker", api::autoclicker_to_value(view)}}));
}

boost::asio::awaitable<CommandOutput> autoclicker(const api::ApiClient& client, AutoclickerArgs args) {
  const bool has_target = check_autoclicker_args(args.action, args.rate, args.x, args.y);
  const api::Phone phone = co_await resolve_phone(client, std::move(args.phone));
  const std::string path = phone_path(phone.id, "/autoclicker");
  // Read even for on and off, since the PUT needs the stored rate and target.
  const api::AutoclickerView stored =
      co_await lift_api_error(api::send_for_autoclicker(client, request(api::HttpMethod::Get, path)));
  if (args.action == AutoclickerAction::Status) co_return autoclicker_status_text(phone.id, phone.name, stored);

  // Every write sends all three settings: what was not given stays as stored.
  api::ApiRequest put = request(api::HttpMethod::Put, path);
  const api::AutoclickerTarget target = has_target ? api::AutoclickerTarget{*args.x, *args.y} : stored.target;
  put.body = api::json_body([&](json::Writer& w) {
    w.begin_object();
    w.member("enabled", args.action == AutoclickerAction::On);
    w.member("rate", args.rate.value_or(stored.rate));
    w.key("target").begin_object().member("x", target.x).member("y", target.y).end_object();
    w.end_object();
  });
  std::optional<api::AutoclickerView> written;
  try {
    written = co_await api::send_for_autoclicker(client, std::move(put));
  } catch (const api::ApiError& e) {
    // Only the phone_not_running refusal gets its own error, with the phone's state; every other
    // ApiError is rethrown as a plain AppError.
    if (e.kind() == api::ApiError::Kind::Refused && e.code() == "phone_not_running")
      throw AppError::phone_not_running_for_autoclicker(phone.name, phone_state_text(phone));
    throw AppError(e);
  }
  // The view shown is the one the PUT answered with, not the stored one.
  co_return autoclicker_status_text(phone.id, phone.name, *written);
}

Op autoclicker(const SessionContext& ctx, const AutoclickerArgs& args) {
  // The argument rules come before sign-in and send nothing.
  check_autoclicker_args(args.action, args.rate, args.x, args.y);
  const api::ApiClient client = co_await authed_client(ctx);
  co_return co_await autoclicker(client, args);
}

}  // namespace jorvanteli::cli::ops
