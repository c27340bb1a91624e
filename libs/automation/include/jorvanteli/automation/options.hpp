#pragma once
// The options menu of a macro: option definitions, their readers and checks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "jorvanteli/automation/graph.hpp"
#include "jorvanteli/automation/types.hpp"
#include "jorvanteli/automation/value.hpp"
#include "jorvanteli/json/value.hpp"

namespace jorvanteli::automation {

struct OptionChoice {
  std::string value;
  std::optional<std::string> label;
};

struct OptionDef {
  std::string key;
  OptionType type = OptionType::Int;
  std::string label;
  std::optional<std::string> help;
  std::optional<std::string> group;
  ParamValue default_value = NullValue{};
  std::optional<double> min;
  std::optional<double> max;
  std::optional<double> step;
  std::optional<std::vector<OptionChoice>> choices;
  std::optional<std::uint32_t> max_len;
};

// Reads a menu from JSON text; throws json::DecodeError with its position.
std::vector<OptionDef> de_option_defs(std::string_view text);
// Reads a menu from a JSON value; the error text has no position.
std::variant<std::vector<OptionDef>, std::string> option_defs_from_json(const json::Value& value);
inline std::variant<std::vector<OptionDef>, std::string> de_option_def(const json::Value& value) {
  return option_defs_from_json(value);
}

// The menu of a typed graph: empty without "options", else the list or the
// message "options are malformed: {}".
std::variant<std::vector<OptionDef>, std::string> read_graph_options(const AutomationGraph& graph);
// The menu of a graph JSON value; empty on any problem.
std::vector<OptionDef> read_graph_options_value(const json::Value& graph);

// One value against its definition: none, or the first message.
std::optional<std::string> check_option_value(const OptionDef& def, const json::Value& value);
// Every message of the menu rules, in order; empty when the menu is sound.
std::vector<std::string> check_option_defs(const std::vector<OptionDef>& defs);

// The value type a setting of this option type binds to a pin.
ValueType setting_value_type(OptionType t);

// A number as the bounds messages print it: shortest, no exponent, no ".0".
std::string plain_number_text(double d);

}  // namespace jorvanteli::automation
