#include "ops/nodes.hpp"

#include <array>

#include "jorvanteli/automation/errors.hpp"
#include "jorvanteli/json/error.hpp"
#include "jorvanteli/json/writer.hpp"

namespace jorvanteli::cli::ops {

namespace {

namespace am = automation;
using json::Value;

constexpr std::array<std::string_view, 3> kKindText = {"Trigger", "Pure", "Exec"};
constexpr std::array<std::string_view, 7> kParamTypeText = {"Int", "Float", "Bool", "String",
                                                            "Literal", "Color", "TypeId"};
constexpr std::string_view kHint = "`jorvanteli macros nodes <type>` shows a node's pins and params.";

std::string_view kind_text(am::NodeKind kind) { return kKindText[static_cast<std::size_t>(kind)]; }

AppError catalogue_error(std::string reason) { return AppError::decode("node catalogue: " + reason); }

const am::NodeRegistry& registry() {
  try {
    return am::node_registry();
  } catch (const am::RegistryError& e) {
    throw catalogue_error(e.detail());
  }
}

Value default_json(const am::ParamValue& value) {
  if (const auto* raw = std::get_if<am::RawJson>(&value)) {
    try {
      return json::parse(raw->text);
    } catch (const json::DecodeError& e) {
      throw catalogue_error(e.display());
    }
  }
  return am::param_value_to_json(value);
}

Value pins_json(const std::vector<am::PinSpec>& pins) {
  json::Array out;
  for (const auto& p : pins) {
    Value pin = Value::object({{"name", Value(p.name)}, {"type", Value(pin_type_name(p.type))}});
    if (p.optional) pin.insert("optional", Value(true));
    out.push_back(std::move(pin));
  }
  return Value(std::move(out));
}

Value names_json(const std::vector<std::string>& names) {
  json::Array out(names.begin(), names.end());
  return Value(std::move(out));
}

template <typename T>
Value name_list(const std::vector<T>& values) {
  json::Array out;
  for (const auto& v : values) out.push_back(Value(am::name_of(v)));
  return Value(std::move(out));
}

std::string joined(const std::vector<std::string>& names, std::string_view separator) {
  if (names.empty()) return "-";
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += separator;
    out += names[i];
  }
  return out;
}

std::string param_text(const am::ParamSpec& p) {
  std::string out = p.name + " (" + std::string(kParamTypeText[static_cast<std::size_t>(p.type)]) + ")";
  if (p.default_value) out += " default " + json::to_string(default_json(*p.default_value));
  if (!p.options.empty()) out += " one of " + joined(p.options, "|");
  if (p.required) out += " required";
  return out;
}

}  // namespace

std::string_view pin_type_name(am::PinType type) { return am::name_of(type); }
std::string_view param_type_name(am::ParamType type) { return am::name_of(type); }

std::string pin_list_text(const std::vector<am::PinSpec>& pins) {
  if (pins.empty()) return "-";
  std::string out;
  for (std::size_t i = 0; i < pins.size(); ++i) {
    if (i) out += ", ";
    out += pins[i].name;
    out += ':';
    out += pin_type_name(pins[i].type);
    if (pins[i].optional) out += '?';
  }
  return out;
}

Value node_catalogue_json(const am::NodeSpec& spec) {
  json::Array params;
  for (const auto& p : spec.params) {
    Value param = Value::object({{"name", Value(p.name)}, {"type", Value(param_type_name(p.type))}});
    if (p.default_value) param.insert("default", default_json(*p.default_value));
    if (!p.options.empty()) param.insert("options", names_json(p.options));
    if (p.min) param.insert("min", Value(*p.min));
    if (p.max) param.insert("max", Value(*p.max));
    if (p.required) param.insert("required", Value(true));
    params.push_back(std::move(param));
  }
  Value out = Value::object({
      {"type", Value(spec.type)},
      {"label", Value(spec.label)},
      {"category", Value(am::name_of(spec.category))},
      {"kind", Value(am::name_of(spec.kind))},
      {"params", Value(std::move(params))},
      {"inputs", pins_json(spec.inputs)},
      {"outputs", pins_json(spec.outputs)},
      {"exec_in", names_json(spec.exec_in)},
      {"exec_out", names_json(spec.exec_out)},
  });
  if (spec.disabled) out.insert("disabled", Value(true));
  if (spec.description) out.insert("description", Value(*spec.description));
  try {
    if (const am::NodeHelp* help = am::node_help(spec.type)) out.insert("description", Value(help->description));
  } catch (const am::RegistryError& e) {
    throw catalogue_error(e.detail());
  }
  return out;
}

CommandOutput render_node_catalogue(const NodesArgs& args) {
  const am::NodeRegistry& reg = registry();
  if (args.node_type) {
    const am::NodeSpec* spec = reg.find(*args.node_type);
    if (!spec) throw AppError::not_found("node type", *args.node_type);
    Value json = node_catalogue_json(*spec);
    const Value* description = json.find("description");
    std::vector<std::string> params;
    for (const auto& p : spec->params) params.push_back(param_text(p));
    std::string text = render_fields({
        {"type", spec->type},
        {"label", spec->label},
        {"category", std::string(am::name_of(spec->category))},
        {"kind", std::string(kind_text(spec->kind))},
        {"description", description && description->is_string() ? *description->as_string() : std::string()},
        {"exec in", joined(spec->exec_in, ", ")},
        {"exec out", joined(spec->exec_out, ", ")},
        {"inputs", pin_list_text(spec->inputs)},
        {"outputs", pin_list_text(spec->outputs)},
        {"params", joined(params, "; ")},
    });
    return CommandOutput{std::move(text), std::nullopt, std::move(json)};
  }
  json::Array nodes;
  std::vector<std::vector<std::string>> rows;
  for (const auto& spec : reg.nodes) {
    if (spec.disabled) continue;
    if (args.category && am::name_of(spec.category) != *args.category) continue;
    nodes.push_back(node_catalogue_json(spec));
    rows.push_back({spec.type, std::string(am::name_of(spec.category)), std::string(kind_text(spec.kind)), spec.label});
  }
  if (args.category && rows.empty()) throw AppError::not_found("node category", *args.category);
  json::Array categories;
  for (const auto& c : reg.categories) {
    categories.push_back(Value::object(
        {{"name", Value(am::name_of(c.name))}, {"label", Value(c.label)}, {"color", Value(c.color)}}));
  }
  json::Array option_types;
  for (auto name : am::option_type_names()) option_types.push_back(Value(name));
  Value json = Value::object({
      {"categories", Value(std::move(categories))},
      {"nodes", Value(std::move(nodes))},
      {"option_types", Value(std::move(option_types))},
      {"param_types", name_list(reg.param_types)},
      {"pin_types", name_list(reg.pin_types)},
      {"value_types", name_list(reg.value_types)},
  });
  std::string text = render_table({"TYPE", "CATEGORY", "KIND", "LABEL"}, rows, "no nodes");
  text += "\n\n";
  text += kHint;
  return CommandOutput{std::move(text), std::nullopt, std::move(json)};
}

}  // namespace jorvanteli::cli::ops
