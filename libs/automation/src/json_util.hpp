#pragma once
// Small helpers over json::Value used throughout the graph model.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "jorvanteli/json/error.hpp"
#include "jorvanteli/json/reader.hpp"
#include "jorvanteli/json/writer.hpp"
#include "jorvanteli/json/value.hpp"

namespace jorvanteli::automation::jv {

using json::Value;

// How a JSON number was held by the reader.
enum class Number {
  None,      // not a number
  Signed,    // an integer within the signed 64-bit range
  Unsigned,  // an integer above the signed 64-bit range
  Float,     // written with a fraction or an exponent
};

inline Number number_class(const Value& v) {
  if (v.is_integer()) return v.as_i64() ? Number::Signed : Number::Unsigned;
  if (v.is_float()) return Number::Float;
  return Number::None;
}
inline std::int64_t get_i64(const Value& v) { return *v.as_i64(); }
inline std::uint64_t get_u64(const Value& v) { return *v.as_u64(); }
inline double get_double(const Value& v) { return *v.as_f64(); }

inline bool is_null(const Value& v) { return v.is_null(); }
inline bool is_bool(const Value& v) { return v.is_bool(); }
inline bool get_bool(const Value& v) { return *v.as_bool(); }
inline bool is_string(const Value& v) { return v.is_string(); }
inline const std::string& get_string(const Value& v) { return *v.as_string(); }
inline bool is_array(const Value& v) { return v.is_array(); }
inline bool is_object(const Value& v) { return v.is_object(); }
inline const json::Array& items(const Value& v) { return *v.as_array(); }
inline const json::Object& members(const Value& v) { return *v.as_object(); }
inline const Value* find(const Value& v, std::string_view key) { return v.find(key); }
inline std::size_t size(const Value& v) { return v.size(); }

inline Value make_null() { return Value(); }
inline Value make_bool(bool b) { return Value(b); }
inline Value make_int(std::int64_t i) { return Value(i); }
// A float; null when not finite, since JSON cannot hold it.
inline Value make_float(double d) { return std::isfinite(d) ? Value(d) : Value(); }
inline Value make_string(std::string_view s) { return Value(s); }
inline Value make_object() { return Value(json::Object{}); }
inline Value make_array() { return Value(json::Array{}); }
inline void set(Value& object, std::string key, Value v) { object.insert(std::move(key), std::move(v)); }

inline Value parse(std::string_view text) { return json::parse(text); }

// The shortest text that reads back to the same double, always with a
// fraction or an exponent (3.0, 0.5, 1e16); "null" when not finite.
inline void append_float(std::string& out, double d) { json::write_double(out, d); }
inline std::string float_text(double d) { return json::double_text(d); }
inline void append_string(std::string& out, std::string_view s) { json::write_string(out, s); }
// The compact form of a value (no whitespace, keys in byte order).
inline void append_compact(std::string& out, const Value& v) {
  json::write_value(out, v, json::Style::Compact);
}
inline std::string compact(const Value& v) { return json::to_string(v); }

// "invalid type: {found}, expected {expected}"
inline std::string invalid_type(const Value& v, std::string_view expected) {
  return "invalid type: " + json::describe(v) + ", expected " + std::string(expected);
}

}  // namespace jorvanteli::automation::jv
