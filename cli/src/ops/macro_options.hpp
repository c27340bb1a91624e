#pragma once
// A running macro's options on a phone: the rendering of the service's
// answer, shared by get, set and reset.
#include <string>
#include <string_view>

#include "jorvanteli/api/records/automations.hpp"
#include "jorvanteli/json/value.hpp"
#include "output.hpp"

namespace jorvanteli::cli::ops {

// A JSON text that must hold an object (null reads as empty). Anything else
// is bad_response "{label} is not a JSON object".
json::Object option_map_from_json(std::string_view text, std::string_view label);

// The note line (none when empty), then the table OPTION / VALUE / SET of
// the effective values; the JSON answer of every options command.
CommandOutput render_options(const std::string& phone_id, const std::string& binding_id,
                             const api::AutomationOptionsResponse& answer, std::string_view note);

}  // namespace jorvanteli::cli::ops
