/*
 * Maps the automation binding JSON objects and the DesiredState word set onto their structs and
 * enum. Records that hold a list or an enum name a reader function as the second template
 * argument: read_automation_bindings for the bindings and read_desired_state for the state. The
 * free functions at the end wrap json::read and json::to_value for single bindings, lists and
 * states.
 */
#include "jorvanteli/api/records/automations.hpp"

namespace jorvanteli::api {

const json::Record<AutomationBinding>& json_record(const AutomationBinding*) {
  // requires is a C++ keyword, so the member carries a trailing underscore while the JSON key
  // stays "requires".
  static const json::Record<AutomationBinding> r("AutomationBinding", {
      json::required<&AutomationBinding::binding_id>("binding_id"),
      json::required<&AutomationBinding::phone_id>("phone_id"),
      json::field<&AutomationBinding::script_id>("script_id"),
      json::field<&AutomationBinding::script_name>("script_name"),
      json::field<&AutomationBinding::desired_state>("desired_state"),
      json::field<&AutomationBinding::running>("running"),
      json::field<&AutomationBinding::has_options>("has_options"),
      json::field<&AutomationBinding::source_locked>("source_locked"),
      json::field<&AutomationBinding::capabilities>("capabilities"),
      json::field<&AutomationBinding::network_hosts>("network_hosts"),
      json::field<&AutomationBinding::requires_>("requires"),
      json::field<&AutomationBinding::revision>("revision"),
  });
  return r;
}

const json::Record<AutomationListResponse>& json_record(const AutomationListResponse*) {
  // bindings is decoded through read_automation_bindings, defined below as json::read of a vector
  // of AutomationBinding.
  static const json::Record<AutomationListResponse> r("AutomationListResponse", {
      json::field<&AutomationListResponse::limit>("limit"),
      json::field<&AutomationListResponse::screen_read_available>("screen_read_available"),
      json::field<&AutomationListResponse::bindings, read_automation_bindings>("bindings"),
  });
  return r;
}

const json::Record<BindResponse>& json_record(const BindResponse*) {
  // binding_id uses json::required; revision uses json::field.
  static const json::Record<BindResponse> r("BindResponse", {
      json::required<&BindResponse::binding_id>("binding_id"),
      json::field<&BindResponse::revision>("revision"),
  });
  return r;
}

const json::Enum<DesiredState>& json_enum(const DesiredState*) {
  // Pairs each lowercase JSON word with one of the three DesiredState values.
  static const json::Enum<DesiredState> e({{"stopped", DesiredState::Stopped},
                                           {"running", DesiredState::Running},
                                           {"paused", DesiredState::Paused}});
  return e;
}

const json::Record<DesiredStateResponse>& json_record(const DesiredStateResponse*) {
  // The only key, desired_state, is json::required and decoded through read_desired_state.
  static const json::Record<DesiredStateResponse> r("DesiredStateResponse", {
      json::required<&DesiredStateResponse::desired_state, read_desired_state>("desired_state"),
  });
  return r;
}

const json::Record<AutomationOptionsResponse>& json_record(const AutomationOptionsResponse*) {
  // definitions, values and overrides use json::required; revision and live use json::field.
  static const json::Record<AutomationOptionsResponse> r("AutomationOptionsResponse", {
      json::required<&AutomationOptionsResponse::definitions>("definitions"),
      json::required<&AutomationOptionsResponse::values>("values"),
      json::required<&AutomationOptionsResponse::overrides>("overrides"),
      json::field<&AutomationOptionsResponse::revision>("revision"),
      json::field<&AutomationOptionsResponse::live>("live"),
  });
  return r;
}

std::vector<AutomationBinding> read_automation_bindings(json::Reader& r) {
  // Reads a JSON array element by element into a vector of AutomationBinding.
  return json::read<std::vector<AutomationBinding>>(r);
}

// Decodes one DesiredState word through json::read.
DesiredState read_desired_state(json::Reader& r) { return json::read<DesiredState>(r); }

// Write-side counterpart of read_desired_state.
json::Value desired_state_to_value(DesiredState state) { return json::to_value(state); }

// Converts one AutomationBinding back to a json::Value.
json::Value binding_to_value(const AutomationBinding& binding) { return json::to_value(binding); }

}  // namespace jorvanteli::api
