#pragma once
// The autoclicker command on a signed-in API client: show, switch on and
// switch off a phone's repeated tap, with its rate and target point.
#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "jorvanteli/api/client.hpp"
#include "jorvanteli/api/records/phone.hpp"
#include "ops/args/autoclicker.hpp"
#include "output.hpp"

namespace jorvanteli::cli::ops {

// "rate must be one of 1, 5, 10, 20".
std::string rate_choices_error();

// The argument rules, before anything is sent: the rate, x and y together,
// x and y within 0 to 1, nothing to set with status. Answers whether a
// target was given; throws AppError invalid_argument.
bool check_autoclicker_args(AutoclickerAction action, std::optional<std::uint32_t> rate, std::optional<double> x,
                            std::optional<double> y);

// A fraction in its shortest round-trip decimal form, never with an
// exponent: 0.5, 1, 0.0001.
std::string fraction_text(double value);

// Five label/value lines and {"phone_id", "autoclicker": {...}}.
CommandOutput autoclicker_status_text(const std::string& phone_id, const std::string& phone_name,
                                      const api::AutoclickerView& view);

// Runs after check_autoclicker_args and sign-in.
boost::asio::awaitable<CommandOutput> autoclicker(const api::ApiClient& client, AutoclickerArgs args);

}  // namespace jorvanteli::cli::ops
