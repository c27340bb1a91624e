/*
 * Declares the records for macros bound to phones: a listing of bindings, the answer to a bind, a
 * binding's wanted state and its option settings. Each has a json_record (or json_enum)
 * description chosen by pointer type. A binding carries its wanted state as free text, while the
 * dedicated state answer decodes it into the three-valued DesiredState. binding_to_value and
 * desired_state_to_value give the output forms.
 */
#pragma once
// Macro-on-phone records: bindings of macros to phones, their wanted state
// and their option settings.
#include <cstdint>
#include <string>
#include <vector>

#include "jorvanteli/json/record.hpp"

namespace jorvanteli::api {

struct AutomationBinding {
  std::string binding_id;
  std::string phone_id;
  std::optional<std::string> script_id;
  std::optional<std::string> script_name;
  std::string desired_state;  // free text: an unknown word decodes
  bool running = false;
  bool has_options = false;
  bool source_locked = false;
  std::vector<std::string> capabilities;
  std::vector<std::string> network_hosts;
  // Named with a trailing underscore because requires is a C++20 keyword and cannot be a member
  // name.
  std::vector<std::string> requires_;
  std::int64_t revision = 0;
};

struct AutomationListResponse {
  std::int64_t limit = 0;
  bool screen_read_available = true;
  std::vector<AutomationBinding> bindings;
};

struct BindResponse {
  std::string binding_id;
  std::int64_t revision = 0;
};

// The values are pinned explicitly, so reordering the enumerators does not change their underlying
// numbers.
enum class DesiredState : std::uint8_t { Stopped = 0, Running = 1, Paused = 2 };

struct DesiredStateResponse {
  DesiredState desired_state = DesiredState::Stopped;
};

struct AutomationOptionsResponse {
  // Definitions, values and overrides stay as JSON text rather than being decoded into fields.
  json::JsonText definitions;
  json::JsonText values;
  json::JsonText overrides;
  std::int64_t revision = 0;
  bool live = false;
};

const json::Record<AutomationBinding>& json_record(const AutomationBinding*);
const json::Record<AutomationListResponse>& json_record(const AutomationListResponse*);
const json::Record<BindResponse>& json_record(const BindResponse*);
const json::Enum<DesiredState>& json_enum(const DesiredState*);
const json::Record<DesiredStateResponse>& json_record(const DesiredStateResponse*);
const json::Record<AutomationOptionsResponse>& json_record(const AutomationOptionsResponse*);

std::vector<AutomationBinding> read_automation_bindings(json::Reader& r);
DesiredState read_desired_state(json::Reader& r);

json::Value desired_state_to_value(DesiredState state);
// All twelve members; none as null.
json::Value binding_to_value(const AutomationBinding& binding);

}  // namespace jorvanteli::api
