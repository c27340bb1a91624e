/*
 * Maps each automation enum to and from its text name through fixed name tables. name_of and
 * capitalized_name index a table by the enum's underlying value, the *_from_name functions search
 * a table linearly and cast the index back, and the *_names functions expose whole tables as
 * spans. A name's position in its table is therefore its enum value.
 */
#include "jorvanteli/automation/types.hpp"

#include <array>

namespace jorvanteli::automation {

namespace {

// Reordering or inserting into a table changes the value that every later name maps to, in both
// directions, so each table's order has to match its enum's underlying values.
constexpr std::array<std::string_view, 9> kValueTypes = {
    "int", "float", "bool", "string", "color", "position", "bbox", "asset", "image"};
constexpr std::array<std::string_view, 11> kPinTypes = {
    "exec", "int", "float", "bool", "string", "color", "position", "bbox", "asset", "image", "any"};
constexpr std::array<std::string_view, 7> kParamTypes = {
    "int", "float", "bool", "string", "literal", "color", "type_id"};
constexpr std::array<std::string_view, 8> kOptionTypes = {
    "bool", "int", "float", "string", "select", "key", "color", "position"};
// Same order as kOptionTypes and read only by capitalized_name; option_type_from_name searches the
// lower-case table, so "Int" finds nothing.
constexpr std::array<std::string_view, 8> kOptionTypesCapitalized = {
    "Bool", "Int", "Float", "String", "Select", "Key", "Color", "Position"};
constexpr std::array<std::string_view, 3> kNodeKinds = {"trigger", "pure", "exec"};
constexpr std::array<std::string_view, 10> kNodeCategories = {
    "triggers", "values", "flow", "app", "screen", "input", "geometry", "util", "overlay", "network"};

// The match is exact and case-sensitive, the first equal entry wins, and an unlisted name gives
// nullopt rather than a fallback value.
template <typename E, std::size_t N>
std::optional<E> find(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

// There is no range check: v must be below N, or the read goes out of bounds.
template <typename E, std::size_t N>
std::string_view at(const std::array<std::string_view, N>& names, E v) {
  return names[static_cast<std::size_t>(v)];
}

}  // namespace

std::span<const std::string_view> value_type_names() { return kValueTypes; }
std::span<const std::string_view> pin_type_names() { return kPinTypes; }
std::span<const std::string_view> param_type_names() { return kParamTypes; }
std::span<const std::string_view> option_type_names() { return kOptionTypes; }
std::span<const std::string_view> node_kind_names() { return kNodeKinds; }
std::span<const std::string_view> node_category_names() { return kNodeCategories; }

std::string_view name_of(ValueType v) { return at(kValueTypes, v); }
std::string_view name_of(PinType v) { return at(kPinTypes, v); }
std::string_view name_of(ParamType v) { return at(kParamTypes, v); }
std::string_view name_of(OptionType v) { return at(kOptionTypes, v); }
std::string_view name_of(NodeKind v) { return at(kNodeKinds, v); }
std::string_view name_of(NodeCategory v) { return at(kNodeCategories, v); }
std::string_view capitalized_name(OptionType v) { return at(kOptionTypesCapitalized, v); }

std::optional<ValueType> value_type_from_name(std::string_view n) { return find<ValueType>(kValueTypes, n); }
std::optional<PinType> pin_type_from_name(std::string_view n) { return find<PinType>(kPinTypes, n); }
std::optional<ParamType> param_type_from_name(std::string_view n) { return find<ParamType>(kParamTypes, n); }
std::optional<OptionType> option_type_from_name(std::string_view n) { return find<OptionType>(kOptionTypes, n); }
std::optional<NodeKind> node_kind_from_name(std::string_view n) { return find<NodeKind>(kNodeKinds, n); }
std::optional<NodeCategory> node_category_from_name(std::string_view n) {
  return find<NodeCategory>(kNodeCategories, n);
}

}  // namespace jorvanteli::automation
