#pragma once
// Loosely typed values of a macro graph: node params, kept keys, option and
// param-spec defaults.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "jorvanteli/automation/types.hpp"
#include "jorvanteli/json/value.hpp"

namespace jorvanteli::automation {

struct ParamSpec;

// A number inside a literal, kept as it was written.
struct LiteralNumber {
  std::variant<std::int64_t, double> v;

  bool is_int() const { return v.index() == 0; }
  double as_double() const;
  bool operator==(const LiteralNumber&) const = default;
};

struct Rgba {
  LiteralNumber r, g, b, a;
  bool operator==(const Rgba&) const = default;
};
struct Xy {
  LiteralNumber x, y;
  bool operator==(const Xy&) const = default;
};
struct Xywh {
  LiteralNumber x, y, w, h;
  bool operator==(const Xywh&) const = default;
};

// A typed constant {"type": name, "value": payload}.
struct LiteralValue {
  enum class Kind : std::uint8_t { Int, Float, Bool, Str, Color, Position, Bbox, Asset };
  using Payload = std::variant<LiteralNumber, bool, std::string, Rgba, Xy, Xywh>;

  Kind kind;
  Payload payload;

  // The value type the variant names.
  ValueType value_type() const { return static_cast<ValueType>(kind); }
  bool operator==(const LiteralValue&) const = default;
};

std::string_view literal_kind_name(LiteralValue::Kind kind);

// Compact JSON text of an array or of an object that is no literal.
struct RawJson {
  std::string text;
  bool operator==(const RawJson&) const = default;
};

struct NullValue {
  bool operator==(const NullValue&) const = default;
};

// The stored form of every loosely typed value; the alternatives stand in
// this order: Int, Float, Bool, Str, Literal, Null, RawJson.
using ParamValue =
    std::variant<std::int64_t, double, bool, std::string, LiteralValue, NullValue, RawJson>;

enum class ParamValueKind : std::uint8_t { Int, Float, Bool, Str, Literal, Null, RawJson };
inline ParamValueKind kind_of(const ParamValue& v) { return static_cast<ParamValueKind>(v.index()); }

// JSON value to param value, keeping its JSON kind; never fails.
ParamValue param_value_from_json(const json::Value& value);
// The same conversion under the name the catalogue reader uses.
inline ParamValue de_literal_value(const json::Value& value) { return param_value_from_json(value); }
// Reads a tagged literal; none when the value is no literal.
std::optional<LiteralValue> literal_from_json(const json::Value& value);
// As literal_from_json, but with the reader's message for the refusal.
std::variant<LiteralValue, std::string> read_literal(const json::Value& value);
// RawJson of the value's compact text.
ParamValue raw_param_from_json(const json::Value& value);

// Back to JSON: a non-finite float and raw text that does not read become null.
json::Value param_value_to_json(const ParamValue& value);
// The literal as its {"type", "value"} object.
json::Value literal_to_json(const LiteralValue& value);
// The JSON form the record writers use (the same as param_value_to_json).
inline json::Value to_json(const ParamValue& value) { return param_value_to_json(value); }

// Appends `"name":value` to compact text being written; throws
// json::DecodeError when raw text does not read back.
void write_param_entry(std::string& out, bool& first, std::string_view name,
                       const ParamValue& value);
// Appends the value alone in compact form; throws as write_param_entry does.
void write_param_value(std::string& out, const ParamValue& value);

// Checks a param against its spec; none, or one fixed reason text.
std::optional<std::string_view> check_param_literal(const ParamSpec& spec, const ParamValue& value);

// The key of an option reference {"$option": key}; none for every other value.
std::optional<std::string> option_ref_key(const ParamValue& value);

}  // namespace jorvanteli::automation
