#pragma once
// The enumerations of graph documents and of the node catalogue, with their
// JSON names.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace jorvanteli::automation {

enum class ValueType : std::uint8_t { Int, Float, Bool, String, Color, Position, Bbox, Asset, Image };
enum class PinType : std::uint8_t {
  Exec, Int, Float, Bool, String, Color, Position, Bbox, Asset, Image, Any
};
enum class ParamType : std::uint8_t { Int, Float, Bool, String, Literal, Color, TypeId };
enum class OptionType : std::uint8_t { Bool, Int, Float, String, Select, Key, Color, Position };
enum class NodeKind : std::uint8_t { Trigger, Pure, Exec };
enum class NodeCategory : std::uint8_t {
  Triggers, Values, Flow, App, Screen, Input, Geometry, Util, Overlay, Network
};

// The names, in declaration order.
std::span<const std::string_view> value_type_names();
std::span<const std::string_view> pin_type_names();
std::span<const std::string_view> param_type_names();
std::span<const std::string_view> option_type_names();
std::span<const std::string_view> node_kind_names();
std::span<const std::string_view> node_category_names();

std::string_view name_of(ValueType v);
std::string_view name_of(PinType v);
std::string_view name_of(ParamType v);
std::string_view name_of(OptionType v);
std::string_view name_of(NodeKind v);
std::string_view name_of(NodeCategory v);

// "Int", "Float", ... as option fit messages name option types.
std::string_view capitalized_name(OptionType v);

// Exact, case-sensitive lookups; none for every other text.
std::optional<ValueType> value_type_from_name(std::string_view name);
std::optional<PinType> pin_type_from_name(std::string_view name);
std::optional<ParamType> param_type_from_name(std::string_view name);
std::optional<OptionType> option_type_from_name(std::string_view name);
std::optional<NodeKind> node_kind_from_name(std::string_view name);
std::optional<NodeCategory> node_category_from_name(std::string_view name);

// The pin type of the same name as a value type.
inline PinType pin_type_of(ValueType v) { return static_cast<PinType>(static_cast<int>(v) + 1); }

}  // namespace jorvanteli::automation
