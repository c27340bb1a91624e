/*
 * Converts automation literals and parameter values between JSON trees, compact JSON text and the
 * in-memory variant types, and checks a parameter value against its spec. read_literal accepts the
 * tagged object {"type", "value"} or a two-item array, and dispatches on the tag to readers for
 * numbers, booleans, strings and records. literal_to_json and write_literal produce the object
 * form again. param_value_from_json picks the narrowest ParamValue alternative and falls back to
 * compact RawJson text. param_value_to_json and write_param_value parse that text again.
 * option_ref_key and check_param_literal only inspect values that are already stored.
 */
#include "jorvanteli/automation/value.hpp"

#include <array>
#include <cmath>

#include "jorvanteli/automation/registry.hpp"
#include "jorvanteli/platform/log.hpp"
#include "json_util.hpp"

namespace jorvanteli::automation {

namespace {

constexpr std::string_view kLogTarget = "hullbase_automation::value";

// read_literal, write_literal and literal_kind_name index this array by the numeric value of
// LiteralValue::Kind, so its order must follow the enum's order.
constexpr std::array<std::string_view, 8> kLiteralNames = {
    "int", "float", "bool", "string", "color", "position", "bbox", "asset"};
constexpr std::array<std::string_view, 8> kLiteralVariants = {
    "Int", "Float", "Bool", "Str", "Color", "Position", "Bbox", "Asset"};

using Read = std::variant<LiteralNumber, std::string>;

// Keeps the JSON number class: a signed integer stays an int64, and unsigned or fractional numbers
// become double. For example, 3 reads as int 3 and 3.5 as double 3.5. A non-number yields error
// text rather than a LiteralNumber.
Read read_number(const json::Value& v) {
  switch (jv::number_class(v)) {
    case jv::Number::Signed: return LiteralNumber{jv::get_i64(v)};
    case jv::Number::Unsigned:  // above the signed range
    case jv::Number::Float: return LiteralNumber{jv::get_double(v)};
    case jv::Number::None: break;
  }
  return std::string("expected a JSON number");
}

// Reads a compound payload (Rgba, Xy, Xywh) from its object or array form.
template <std::size_t N>
std::variant<std::array<LiteralNumber, N>, std::string> read_fields(
    const json::Value& v, const std::array<std::string_view, N>& names, std::string_view record) {
  // Filled in field order. The caller maps out[0..N) onto the record members in the same order as
  // names.
  std::array<LiteralNumber, N> out{};
  // Object form: each named field is looked up by key, so members not in names are ignored, and
  // the first missing or non-numeric field ends the read.
  if (jv::is_object(v)) {
    for (std::size_t i = 0; i < N; ++i) {
      const json::Value* m = jv::find(v, names[i]);
      if (!m) return "missing field `" + std::string(names[i]) + "`";
      Read r = read_number(*m);
      if (auto* e = std::get_if<std::string>(&r)) return *e;
      out[i] = std::get<LiteralNumber>(r);
    }
    return out;
  }
  // Array form: items are positional and must number exactly N.
  if (jv::is_array(v)) {
    const auto& items = jv::items(v);
    for (std::size_t i = 0; i < N; ++i) {
      if (i >= items.size()) {
        return "invalid length " + std::to_string(items.size()) + ", expected struct " +
               std::string(record) + " with " + std::to_string(N) + " elements";
      }
      Read r = read_number(items[i]);
      if (auto* e = std::get_if<std::string>(&r)) return *e;
      out[i] = std::get<LiteralNumber>(r);
    }
    // An overlong array is reported only after its first N items have read, so a bad number among
    // them is reported first. For example, [1,2,3] for Xy gives "invalid length 3, expected fewer
    // elements in array".
    if (items.size() > N) {
      return "invalid length " + std::to_string(items.size()) + ", expected fewer elements in array";
    }
    return out;
  }
  // Neither object nor array: the error names the record, for example "struct Rgba".
  return jv::invalid_type(v, "struct " + std::string(record));
}

// An int64 payload stays a JSON integer and a double stays a float, so a value written out reads
// back into the same LiteralNumber alternative.
json::Value number_to_json(const LiteralNumber& n) {
  if (n.is_int()) return jv::make_int(std::get<std::int64_t>(n.v));
  return jv::make_float(std::get<double>(n.v));
}

void write_number(std::string& out, const LiteralNumber& n) {
  if (n.is_int()) {
    out += std::to_string(std::get<std::int64_t>(n.v));
  } else {
    jv::append_float(out, std::get<double>(n.v));
  }
}

// Writes the same {"type","value"} shape as literal_to_json straight into text, without building a
// tree. Record members appear in a fixed order: r,g,b,a or x,y(,w,h).
void write_literal(std::string& out, const LiteralValue& lit) {
  out += "{\"type\":\"";
  out += kLiteralNames[static_cast<std::size_t>(lit.kind)];
  out += "\",\"value\":";
  std::visit(
      [&](const auto& p) {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, LiteralNumber>) {
          write_number(out, p);
        } else if constexpr (std::is_same_v<T, bool>) {
          out += p ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::string>) {
          jv::append_string(out, p);
        } else if constexpr (std::is_same_v<T, Rgba>) {
          out += "{\"r\":"; write_number(out, p.r);
          out += ",\"g\":"; write_number(out, p.g);
          out += ",\"b\":"; write_number(out, p.b);
          out += ",\"a\":"; write_number(out, p.a);
          out += '}';
        } else if constexpr (std::is_same_v<T, Xy>) {
          out += "{\"x\":"; write_number(out, p.x);
          out += ",\"y\":"; write_number(out, p.y);
          out += '}';
        } else {
          out += "{\"x\":"; write_number(out, p.x);
          out += ",\"y\":"; write_number(out, p.y);
          out += ",\"w\":"; write_number(out, p.w);
          out += ",\"h\":"; write_number(out, p.h);
          out += '}';
        }
      },
      lit.payload);
  out += '}';
}

// Only the signed-integer class counts. A float such as 255.0, or an unsigned value, fails even
// when it is whole and in range.
bool is_whole_channel(const json::Value& v) {
  if (jv::number_class(v) == jv::Number::Signed) {
    auto i = jv::get_i64(v);
    return i >= 0 && i <= 255;
  }
  return false;
}

}  // namespace

double LiteralNumber::as_double() const {
  return is_int() ? static_cast<double>(std::get<std::int64_t>(v)) : std::get<double>(v);
}

std::string_view literal_kind_name(LiteralValue::Kind kind) {
  return kLiteralNames[static_cast<std::size_t>(kind)];
}

// Returns the literal, or error text that names the first problem found.
std::variant<LiteralValue, std::string> read_literal(const json::Value& value) {
  if (!jv::is_object(value)) {
    // An array such as ["position", {"x":1,"y":2}] is rebuilt into the tagged object and read
    // again by recursion.
    if (jv::is_array(value)) {
      // The array form: the type name, then the payload.
      const auto& items = jv::items(value);
      if (items.empty()) return std::string("invalid length 0, expected internally tagged enum LiteralValue");
      json::Value object = jv::make_object();
      jv::set(object, "type", items[0]);
      // A one-item array yields an object with no "value", which the recursive call reports as a
      // missing field.
      if (items.size() > 1) jv::set(object, "value", items[1]);
      if (items.size() > 2) return std::string("trailing characters");
      return read_literal(object);
    }
    return jv::invalid_type(value, "internally tagged enum LiteralValue");
  }
  const json::Value* tag = jv::find(value, "type");
  if (!tag) return std::string("missing field `type`");
  if (!jv::is_string(*tag)) return jv::invalid_type(*tag, "variant identifier");
  std::string_view name = jv::get_string(*tag);
  // The array size serves as the not-found value. The names are distinct, so at most one index
  // matches.
  std::size_t index = kLiteralNames.size();
  for (std::size_t i = 0; i < kLiteralNames.size(); ++i) {
    if (kLiteralNames[i] == name) index = i;
  }
  if (index == kLiteralNames.size()) {
    return "unknown variant `" + std::string(name) + "`, expected " + json::one_of(kLiteralNames);
  }
  // The cast is in range because index is below the eight entries.
  const auto kind = static_cast<LiteralValue::Kind>(index);
  const json::Value* payload = jv::find(value, "value");
  if (!payload) return std::string("missing field `value`");
  const json::Value& p = *payload;
  switch (kind) {
    // Both tags share one reader and the payload is not coerced. For example,
    // {"type":"float","value":3} keeps an int64 and {"type":"int","value":2.5} keeps a double.
    case LiteralValue::Kind::Int:
    case LiteralValue::Kind::Float: {
      Read r = read_number(p);
      if (auto* e = std::get_if<std::string>(&r)) return *e;
      return LiteralValue{kind, std::get<LiteralNumber>(r)};
    }
    case LiteralValue::Kind::Bool:
      if (!jv::is_bool(p)) return jv::invalid_type(p, "a boolean");
      return LiteralValue{kind, jv::get_bool(p)};
    // Asset payloads are plain strings, the same as Str.
    case LiteralValue::Kind::Str:
    case LiteralValue::Kind::Asset:
      if (!jv::is_string(p)) return jv::invalid_type(p, "a string");
      return LiteralValue{kind, std::string(jv::get_string(p))};
    case LiteralValue::Kind::Color: {
      auto r = read_fields<4>(p, {"r", "g", "b", "a"}, "Rgba");
      if (auto* e = std::get_if<std::string>(&r)) return *e;
      auto& f = std::get<0>(r);
      return LiteralValue{kind, Rgba{f[0], f[1], f[2], f[3]}};
    }
    case LiteralValue::Kind::Position: {
      auto r = read_fields<2>(p, {"x", "y"}, "Xy");
      if (auto* e = std::get_if<std::string>(&r)) return *e;
      auto& f = std::get<0>(r);
      return LiteralValue{kind, Xy{f[0], f[1]}};
    }
    case LiteralValue::Kind::Bbox: {
      auto r = read_fields<4>(p, {"x", "y", "w", "h"}, "Xywh");
      if (auto* e = std::get_if<std::string>(&r)) return *e;
      auto& f = std::get<0>(r);
      return LiteralValue{kind, Xywh{f[0], f[1], f[2], f[3]}};
    }
  }
  // Reached only if kind matches none of the cases above.
  return std::string("expected value");
}

// Drops the error text; callers only learn whether the value read.
std::optional<LiteralValue> literal_from_json(const json::Value& value) {
  auto r = read_literal(value);
  if (auto* lit = std::get_if<LiteralValue>(&r)) return std::move(*lit);
  return std::nullopt;
}

// Stores any JSON as compact text. If serialisation throws, the failure is logged and the value
// becomes NullValue instead of propagating.
ParamValue raw_param_from_json(const json::Value& value) {
  try {
    std::string text;
    text.reserve(128);
    jv::append_compact(text, value);
    return RawJson{std::move(text)};
  } catch (const std::exception& e) {
    log::write(log::Level::Warn, kLogTarget, "automation param value is not serializable",
               {{"error", e.what()}});
    return NullValue{};
  }
}

// Tries the alternatives in order: null, bool, number, string, then an object that reads as a
// literal, and finally raw text. For example, {"type":"int","value":3} becomes a LiteralValue.
// Arrays, including the array literal form, and objects with an unknown tag stay RawJson.
ParamValue param_value_from_json(const json::Value& value) {
  if (jv::is_null(value)) return NullValue{};
  if (jv::is_bool(value)) return jv::get_bool(value);
  switch (jv::number_class(value)) {
    case jv::Number::Signed: return jv::get_i64(value);
    case jv::Number::Unsigned:
    case jv::Number::Float: return jv::get_double(value);
    case jv::Number::None: break;
  }
  if (jv::is_string(value)) return std::string(jv::get_string(value));
  if (jv::is_object(value)) {
    if (auto lit = literal_from_json(value)) return std::move(*lit);
  }
  return raw_param_from_json(value);
}

// Builds the tree form that read_literal accepts, so an object goes through a round trip with the
// same kind and payload.
json::Value literal_to_json(const LiteralValue& lit) {
  json::Value out = jv::make_object();
  jv::set(out, "type", jv::make_string(literal_kind_name(lit.kind)));
  json::Value payload = std::visit(
      [](const auto& p) -> json::Value {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, LiteralNumber>) {
          return number_to_json(p);
        } else if constexpr (std::is_same_v<T, bool>) {
          return jv::make_bool(p);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return jv::make_string(p);
        } else if constexpr (std::is_same_v<T, Rgba>) {
          json::Value o = jv::make_object();
          jv::set(o, "r", number_to_json(p.r));
          jv::set(o, "g", number_to_json(p.g));
          jv::set(o, "b", number_to_json(p.b));
          jv::set(o, "a", number_to_json(p.a));
          return o;
        } else if constexpr (std::is_same_v<T, Xy>) {
          json::Value o = jv::make_object();
          jv::set(o, "x", number_to_json(p.x));
          jv::set(o, "y", number_to_json(p.y));
          return o;
        } else {
          json::Value o = jv::make_object();
          jv::set(o, "x", number_to_json(p.x));
          jv::set(o, "y", number_to_json(p.y));
          jv::set(o, "w", number_to_json(p.w));
          jv::set(o, "h", number_to_json(p.h));
          return o;
        }
      },
      lit.payload);
  jv::set(out, "value", std::move(payload));
  return out;
}

// RawJson text is parsed back into a tree. A DecodeError is logged and gives null, so this
// function does not throw on bad text.
json::Value param_value_to_json(const ParamValue& value) {
  return std::visit(
      [](const auto& v) -> json::Value {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::int64_t>) {
          return jv::make_int(v);
        } else if constexpr (std::is_same_v<T, double>) {
          return jv::make_float(v);
        } else if constexpr (std::is_same_v<T, bool>) {
          return jv::make_bool(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return jv::make_string(v);
        } else if constexpr (std::is_same_v<T, LiteralValue>) {
          return literal_to_json(v);
        } else if constexpr (std::is_same_v<T, NullValue>) {
          return jv::make_null();
        } else {
          try {
            return jv::parse(v.text);
          } catch (const json::DecodeError& e) {
            log::write(log::Level::Warn, kLogTarget, "automation param JSON did not re-parse",
                       {{"error", e.what()}});
            return jv::make_null();
          }
        }
      },
      value);
}

// Appends JSON text to out for each alternative. Literals go through write_literal, and raw text
// is parsed and written again in compact form.
void write_param_value(std::string& out, const ParamValue& value) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::int64_t>) {
          out += std::to_string(v);
        } else if constexpr (std::is_same_v<T, double>) {
          jv::append_float(out, v);
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::string>) {
          jv::append_string(out, v);
        } else if constexpr (std::is_same_v<T, LiteralValue>) {
          write_literal(out, v);
        } else if constexpr (std::is_same_v<T, NullValue>) {
          out += "null";
        } else {
          // Throws the reader's error when the text does not read back.
          jv::append_compact(out, jv::parse(v.text));
        }
      },
      value);
}

// first is shared across calls to place the commas: the caller sets it true before the first entry
// and writes the enclosing braces. Two calls produce "a":1,"b":2.
void write_param_entry(std::string& out, bool& first, std::string_view name,
                       const ParamValue& value) {
  if (!first) out += ',';
  first = false;
  jv::append_string(out, name);
  out += ':';
  write_param_value(out, value);
}

// Yields the key only for RawJson holding an object whose one member is "$option" with a string
// value; any other value gives nullopt.
std::optional<std::string> option_ref_key(const ParamValue& value) {
  const auto* raw = std::get_if<RawJson>(&value);
  if (!raw) return std::nullopt;
  // Cheap test before reading the text: a reference is a one-member object.
  if (raw->text.size() < 12 || raw->text.compare(0, 11, "{\"$option\":") != 0) return std::nullopt;
  // The prefix test does not rule out extra members or a non-string key, so the full parse still
  // decides.
  try {
    json::Value v = jv::parse(raw->text);
    if (!jv::is_object(v) || jv::size(v) != 1) return std::nullopt;
    const json::Value* key = jv::find(v, "$option");
    if (!key || !jv::is_string(*key)) return std::nullopt;
    return std::string(jv::get_string(*key));
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
}

// Returns nullopt when the value is acceptable, else a short reason. An option reference is
// accepted for every parameter type.
std::optional<std::string_view> check_param_literal(const ParamSpec& spec, const ParamValue& value) {
  if (option_ref_key(value)) return std::nullopt;
  switch (spec.type) {
    case ParamType::Int: {
      // A whole, finite double also counts as an integer: 4.0 passes and 4.5 gives "not an
      // integer".
      if (std::holds_alternative<std::int64_t>(value)) return std::nullopt;
      if (const double* f = std::get_if<double>(&value)) {
        if (std::isfinite(*f) && std::trunc(*f) == *f) return std::nullopt;
      }
      return "not an integer";
    }
    case ParamType::Float: {
      if (std::holds_alternative<std::int64_t>(value)) return std::nullopt;
      if (const double* f = std::get_if<double>(&value); f && std::isfinite(*f)) return std::nullopt;
      return "not a finite number";
    }
    case ParamType::Bool:
      if (std::holds_alternative<bool>(value)) return std::nullopt;
      return "not a boolean";
    // An empty options list allows any string. Otherwise the string must equal one of the options
    // exactly.
    case ParamType::String:
    case ParamType::TypeId: {
      const auto* s = std::get_if<std::string>(&value);
      if (!s) return "not a plain string";
      if (spec.options.empty()) return std::nullopt;
      for (const auto& o : spec.options) {
        if (o == *s) return std::nullopt;
      }
      return "\"value\" is not an option";
    }
    case ParamType::Literal:
      if (std::holds_alternative<LiteralValue>(value)) return std::nullopt;
      return "not a literal object";
    case ParamType::Color: {
      // The check works on the JSON shape, so any alternative that converts to a fitting object
      // passes. Members may only be r, g, b or a, each a whole number 0..=255; r, g and b are
      // required and a is optional.
      json::Value v = param_value_to_json(value);
      if (!jv::is_object(v)) return "not a colour object";
      constexpr std::string_view kBad = "not a colour {r, g, b, a?} of whole channels 0..=255";
      for (const auto& [key, channel] : jv::members(v)) {
        if (key != "r" && key != "g" && key != "b" && key != "a") return kBad;
        if (!is_whole_channel(channel)) return kBad;
      }
      if (!jv::find(v, "r") || !jv::find(v, "g") || !jv::find(v, "b")) return kBad;
      return std::nullopt;
    }
  }
  // Reached only for a spec type that matches no case above, which is accepted.
  return std::nullopt;
}

}  // namespace jorvanteli::automation
