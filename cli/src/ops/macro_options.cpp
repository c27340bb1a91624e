// The option values of a macro on a phone: read, set and reset, each write
// guarded by the revision the same command read.
#include "ops/macro_options.hpp"

#include <fmt/format.h>

#include "jorvanteli/api/endpoints/bindings.hpp"
#include "jorvanteli/api/request.hpp"
#include "jorvanteli/json/error.hpp"
#include "jorvanteli/json/writer.hpp"
#include "ops/args/operations.hpp"
#include "ops/macros_phone.hpp"
#include "resolve.hpp"

namespace jorvanteli::cli::ops {
namespace {

// A stopped macro picks its values up at its next start; a running (or
// paused) one either took them live or was restarted by the service.
std::string write_note(std::string_view verb, const api::AutomationOptionsResponse& answer,
                       const api::AutomationBinding& binding) {
  // For example, with verb "Saved", answer.live false and desired_state "running", this returns
  // "Saved. The macro restarted with the new settings."
  if (answer.live || binding.desired_state == "stopped") return std::string(verb);
  return fmt::format("{}. The macro restarted with the new settings.", verb);
}

// PUT the set values with the revision read, then render the answer.
Op write_options(const PhoneBinding& found, const json::Object& set, std::int64_t revision, std::string_view verb) {
  // The whole merged override map is serialized, so any key missing from set is not sent at all.
  std::string values = json::to_string(json::Value(set));
  const api::AutomationOptionsResponse answer = co_await lift_api_error(api::put_binding_options(
      found.client, found.phone_id, found.binding.binding_id, std::move(values), revision));
  // The PUT's own answer is rendered, so no second read follows the write.
  co_return render_options(found.phone_id, found.binding.binding_id, answer, write_note(verb, answer, found.binding));
}

}  // namespace

json::Object option_map_from_json(std::string_view text, std::string_view label) {
  json::Value value;
  try {
    value = json::parse(text);
  } catch (const json::DecodeError&) {
    // Because of this, text that does not parse ends in the same bad_response as valid text
    // holding a non-object.
    value = json::Value(false);  // refused below like any other non-object
  }
  if (value.is_null()) return {};
  // Any object is taken over as is. For example, the text [1] is refused with "{label} is not a
  // JSON object".
  if (json::Object* members = value.as_object()) return std::move(*members);
  // The error is wrapped through api::decode_error, which makes it a bad_response AppError rather
  // than an invalid_argument.
  throw AppError(api::decode_error(json::DecodeError(fmt::format("{} is not a JSON object", label))));
}

CommandOutput render_options(const std::string& phone_id, const std::string& binding_id,
                             const api::AutomationOptionsResponse& answer, std::string_view note) {
  json::Value definitions;
  try {
    definitions = json::parse(answer.definitions.text);
  } catch (const json::DecodeError&) {
    // Definitions are the service's business; unreadable ones are left out.
  }
  // Unlike definitions, unreadable values or overrides end the command with an error.
  json::Object values = option_map_from_json(answer.values.text, "option values");
  json::Object overrides = option_map_from_json(answer.overrides.text, "option overrides");
  std::vector<std::vector<std::string>> rows;
  rows.reserve(values.size());
  // One row per effective value, in the order of json::Object. SET reads "yes" only for keys that
  // also appear in overrides, so a value left at its default shows an empty SET cell.
  for (const auto& [key, value] : values) {
    rows.push_back({key, json::to_string(value), overrides.contains(key) ? "yes" : ""});
  }
  std::string table = render_table({"OPTION", "VALUE", "SET"}, rows, "this macro has no options");
  // An empty note gives the table alone, with no blank first line.
  std::string text = note.empty() ? std::move(table) : fmt::format("{}\n{}", note, table);
  return CommandOutput{std::move(text), std::nullopt,
                       json::Value::object({{"binding_id", json::Value(binding_id)},
                                            {"definitions", std::move(definitions)},
                                            {"live", json::Value(answer.live)},
                                            {"overrides", json::Value(std::move(overrides))},
                                            {"phone_id", json::Value(phone_id)},
                                            {"revision", json::Value(answer.revision)},
                                            {"values", json::Value(std::move(values))}})};
}

Op macro_options_get(const SessionContext& ctx, const BindingArgs& args) {
  const PhoneBinding found = co_await resolve_phone_binding(ctx, args.phone, args.macro);
  const api::AutomationOptionsResponse answer =
      co_await lift_api_error(api::get_binding_options(found.client, found.phone_id, found.binding.binding_id));
  // A plain read: no write is made and the note is empty.
  co_return render_options(found.phone_id, found.binding.binding_id, answer, "");
}

Op macro_options_set(const SessionContext& ctx, const OptionsSetArgs& args) {
  const json::Object* values = args.values.as_object();
  // A values argument that is not an object, or is empty, is refused before any request is made.
  if (!values || values->empty()) throw AppError::invalid_argument("nothing to set: pass key=value");
  const PhoneBinding found = co_await resolve_phone_binding(ctx, args.phone, args.macro);
  const api::AutomationOptionsResponse current =
      co_await lift_api_error(api::get_binding_options(found.client, found.phone_id, found.binding.binding_id));
  // The merge starts from the current overrides, not from the effective values, so defaults stay
  // unpinned. With overrides {a:1}, setting b=2 sends {a:1,b:2}, and setting a=3 sends {a:3}.
  json::Object set = option_map_from_json(current.overrides.text, "option overrides");
  for (const auto& [key, value] : *values) set.insert_or_assign(key, value);
  co_return co_await write_options(found, set, current.revision, "Saved");
}

Op macro_options_reset(const SessionContext& ctx, const OptionsResetArgs& args) {
  const PhoneBinding found = co_await resolve_phone_binding(ctx, args.phone, args.macro);
  const api::AutomationOptionsResponse current =
      co_await lift_api_error(api::get_binding_options(found.client, found.phone_id, found.binding.binding_id));
  json::Object set = option_map_from_json(current.overrides.text, "option overrides");
  if (args.keys.empty()) {
    // Without keys every override is dropped and an empty object is sent.
    set.clear();
  } else {
    for (const std::string& key : args.keys) set.erase(key);
  }
  co_return co_await write_options(found, set, current.revision, "Reset");
}

}  // namespace jorvanteli::cli::ops
