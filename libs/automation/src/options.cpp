/*
 * Decodes menu option definitions from JSON, checks each definition's own rules, and checks single
 * values against a definition. read_graph_options reports a malformed "options" entry as a
 * prefixed message. read_graph_options_value instead yields an empty list whenever anything is
 * wrong. check_option_defs gathers every problem found, and it checks each default with
 * check_option_value. setting_value_type maps option types to the value types that settings carry.
 */
#include "jorvanteli/automation/options.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <set>

#include "jorvanteli/automation/registry.hpp"
#include "json_util.hpp"
#include "records.hpp"

namespace jorvanteli::automation {

namespace {

bool is_whole(double d) { return std::trunc(d) == d; }

bool valid_key(std::string_view key) {
  // Keys are 1..128 bytes of ASCII letters, digits, '_', '.', ':' and '-', so any non-ASCII byte
  // rejects the key.
  if (key.empty() || key.size() > 128) return false;
  for (unsigned char c : key) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '.' || c == ':' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool whole_channel(const json::Value& v) {
  auto i = v.is_integer() ? v.as_i64() : std::nullopt;
  return i && *i >= 0 && *i <= 255;
}

// Both ends count, so 0 and 1 are accepted.
bool unit_coordinate(const json::Value& v) {
  if (!v.is_number()) return false;
  double d = *v.as_f64();
  return std::isfinite(d) && d >= 0.0 && d <= 1.0;
}

}  // namespace

std::string plain_number_text(double d) {
  char buf[512];
  // Fixed notation with the shortest digits that read back the same, so 2.5 gives "2.5" and 1e21
  // gives 22 digits. The largest double needs 309 digits in this form, which fits the buffer.
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

std::vector<OptionDef> de_option_defs(std::string_view text) {
  return json::decode(text, detail::read_option_defs);
}

std::variant<std::vector<OptionDef>, std::string> option_defs_from_json(const json::Value& value) {
  try {
    // A decode error is returned as its message, not thrown.
    return json::from_value(value, detail::read_option_defs);
  } catch (const json::DecodeError& e) {
    return e.message();
  }
}

std::variant<std::vector<OptionDef>, std::string> read_graph_options(const AutomationGraph& graph) {
  const ParamValue* kept = graph.kept("options");
  // A graph with no kept "options" has an empty list, which is not an error.
  if (!kept) return std::vector<OptionDef>{};
  auto r = option_defs_from_json(param_value_to_json(*kept));
  if (auto* e = std::get_if<std::string>(&r)) return "options are malformed: " + *e;
  return r;
}

std::vector<OptionDef> read_graph_options_value(const json::Value& graph) {
  const json::Value* options = graph.find("options");
  // Missing, null or malformed options give an empty list. So does any default that fails its own
  // check, though the other definition rules are not checked here.
  if (!options || options->is_null()) return {};
  auto r = option_defs_from_json(*options);
  auto* defs = std::get_if<std::vector<OptionDef>>(&r);
  if (!defs) return {};
  for (const auto& d : *defs) {
    if (check_option_value(d, param_value_to_json(d.default_value))) return {};
  }
  return std::move(*defs);
}

// Returns nullopt when the value is accepted, or otherwise a message without a subject, which
// check_option_defs prefixes with "default ".
std::optional<std::string> check_option_value(const OptionDef& def, const json::Value& value) {
  auto bounds = [&](double x) -> std::optional<std::string> {
    // Both bounds are inclusive; with min 0.5, the value 0.4 gives "must be at least 0.5".
    if (def.min && x < *def.min) return "must be at least " + plain_number_text(*def.min);
    if (def.max && x > *def.max) return "must be at most " + plain_number_text(*def.max);
    return std::nullopt;
  };
  switch (def.type) {
    case OptionType::Bool:
      if (!value.is_bool()) return "must be true or false";
      return std::nullopt;
    case OptionType::Int: {
      if (!value.is_number() || !std::isfinite(*value.as_f64())) return "must be a finite number";
      // A finite number that does not read as an integer, such as 2.5, is refused.
      auto i = value.is_integer() ? value.as_i64() : std::nullopt;
      if (!i) return "must be a whole number";
      return bounds(static_cast<double>(*i));
    }
    case OptionType::Float: {
      if (!value.is_number() || !std::isfinite(*value.as_f64())) return "must be a finite number";
      return bounds(*value.as_f64());
    }
    case OptionType::String: {
      if (!value.is_string()) return "must be text";
      // The limit counts bytes, not characters, and is 4096 when max_len is not set.
      const std::uint64_t limit = def.max_len ? *def.max_len : 4096;
      if (value.as_string()->size() > limit) {
        return "must be at most " + std::to_string(limit) + " bytes";
      }
      return std::nullopt;
    }
    case OptionType::Select: {
      if (!value.is_string()) return "must be one of the choices";
      // Without choices, every value is refused.
      if (def.choices) {
        for (const auto& c : *def.choices) {
          if (c.value == *value.as_string()) return std::nullopt;
        }
      }
      return "is not one of the choices";
    }
    case OptionType::Key: {
      if (!value.is_string()) return "must be a key name";
      // A key is accepted only when it is listed among the options of the "key" parameter of
      // key_input; without that spec, every key is refused.
      if (const NodeSpec* spec = node_spec("key_input")) {
        if (const ParamSpec* key = spec->param("key")) {
          for (const auto& o : key->options) {
            if (o == *value.as_string()) return std::nullopt;
          }
        }
      }
      return "is not a known key";
    }
    case OptionType::Color: {
      if (!value.is_object()) return "must be a colour object";
      constexpr std::string_view kBad = "must be {r, g, b, a?} with whole channels 0..=255";
      // Any member besides r, g, b and a, or any channel that is not a whole number in 0..255,
      // fails; a is optional.
      for (const auto& [key, channel] : *value.as_object()) {
        if (key != "r" && key != "g" && key != "b" && key != "a") return std::string(kBad);
        if (!whole_channel(channel)) return std::string(kBad);
      }
      if (!value.find("r") || !value.find("g") || !value.find("b")) return std::string(kBad);
      return std::nullopt;
    }
    case OptionType::Position: {
      if (!value.is_object()) return "must be a position";
      const json::Value* x = value.find("x");
      const json::Value* y = value.find("y");
      // The object must have exactly the two members x and y.
      if (value.size() != 2 || !x || !y || !unit_coordinate(*x) || !unit_coordinate(*y)) {
        return "must be {x, y} with both in 0..=1";
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::vector<std::string> check_option_defs(const std::vector<OptionDef>& defs) {
  std::vector<std::string> out;
  // Checking continues past each problem, so one definition can add several messages.
  if (defs.size() > 1024) out.push_back("a menu may have at most 1024 options");
  std::set<std::string_view> keys;
  for (const auto& d : defs) {
    if (!valid_key(d.key)) out.push_back("key must be 1..=128 bytes of letters, digits and _ . : -");
    // The set views the definitions' own keys. Each repeat of a key adds its own message.
    if (!keys.insert(d.key).second) out.push_back("key is used by more than one option");
    if (d.label.empty() || d.label.size() > 256) out.push_back("label must be 1..=256 bytes");
    if (d.group && (d.group->empty() || d.group->size() > 256)) {
      out.push_back("group must be 1..=256 bytes");
    }
    if (d.help && d.help->size() > 2048) out.push_back("help is limited to 2048 bytes");
    const bool numeric = d.type == OptionType::Int || d.type == OptionType::Float;
    if (!numeric && (d.min || d.max || d.step)) {
      out.push_back("min, max and step apply to int and float only");
    }
    for (const auto& bound : {d.min, d.max}) {
      if (!bound) continue;
      if (!std::isfinite(*bound)) {
        out.push_back("min and max must be finite");
      } else if (d.type == OptionType::Int && !is_whole(*bound)) {
        out.push_back("min and max of an int must be whole numbers");
      }
    }
    if (d.min && d.max && *d.min > *d.max) out.push_back("min is greater than max");
    // The step must be finite and above zero, and it must be whole for an int.
    if (d.step && (!std::isfinite(*d.step) || !(*d.step > 0) ||
                   (d.type == OptionType::Int && !is_whole(*d.step)))) {
      out.push_back("step must be positive");
    }
    if (d.type == OptionType::Select) {
      // A select needs 1..256 choices whose values are non-empty, at most 256 bytes and unique,
      // and whose labels are at most 256 bytes.
      bool bad = !d.choices || d.choices->empty() || d.choices->size() > 256;
      if (!bad) {
        std::set<std::string_view> values;
        for (const auto& c : *d.choices) {
          if (c.value.empty() || c.value.size() > 256 || (c.label && c.label->size() > 256) ||
              !values.insert(c.value).second) {
            bad = true;
            break;
          }
        }
      }
      if (bad) out.push_back("a select needs 1..=256 unique choices of 1..=256 bytes");
    } else if (d.choices) {
      out.push_back("choices apply to select only");
    }
    if (d.type == OptionType::String) {
      if (d.max_len && (*d.max_len == 0 || *d.max_len > 4096)) out.push_back("max_len must be 1..=4096");
    } else if (d.max_len) {
      out.push_back("max_len applies to string only");
    }
    if (auto m = check_option_value(d, param_value_to_json(d.default_value))) {
      out.push_back("default " + *m);
    }
  }
  return out;
}

ValueType setting_value_type(OptionType t) {
  switch (t) {
    case OptionType::Bool: return ValueType::Bool;
    case OptionType::Int: return ValueType::Int;
    case OptionType::Float: return ValueType::Float;
    case OptionType::String:
    case OptionType::Select:
    case OptionType::Key: return ValueType::String;
    case OptionType::Color: return ValueType::Color;
    case OptionType::Position: return ValueType::Position;
  }
  return ValueType::String;
}

}  // namespace jorvanteli::automation
