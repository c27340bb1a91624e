#pragma once
// A JSON document held in memory. Objects are maps ordered by the bytes of
// their keys, so every object writes its members in ascending key order.
// Numbers keep the kind they were read or built with: signed, unsigned or
// floating point ("7" and "7.0" are different values).
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace jorvanteli::json {

enum class Kind { Null, Bool, Int, UInt, Float, String, Array, Object };

class Value;
using Array = std::vector<Value>;
using Object = std::map<std::string, Value, std::less<>>;

class Value {
 public:
  Value() noexcept = default;
  Value(std::nullptr_t) noexcept {}
  Value(bool b) noexcept : v_(b) {}
  template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>)
  Value(I i) noexcept {
    if constexpr (std::is_signed_v<I>) {
      v_ = static_cast<std::int64_t>(i);
    } else {
      v_ = static_cast<std::uint64_t>(i);
    }
  }
  Value(double d) noexcept : v_(d) {}
  Value(float f) noexcept : v_(static_cast<double>(f)) {}
  Value(std::string s) noexcept : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a) noexcept : v_(std::move(a)) {}
  Value(Object o) noexcept : v_(std::move(o)) {}
  template <typename T>
    requires std::constructible_from<Value, const T&>
  Value(const std::optional<T>& o) {
    if (o) *this = Value(*o);
  }

  // {{"key", value}, ...}: an object (a repeated key keeps its first value).
  static Value object(std::initializer_list<Object::value_type> members = {});
  static Value array(std::initializer_list<Value> elements = {});

  Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
  bool is_null() const noexcept { return kind() == Kind::Null; }
  bool is_bool() const noexcept { return kind() == Kind::Bool; }
  // Int or UInt: written without fraction or exponent.
  bool is_integer() const noexcept { return kind() == Kind::Int || kind() == Kind::UInt; }
  bool is_float() const noexcept { return kind() == Kind::Float; }
  bool is_number() const noexcept { return is_integer() || is_float(); }
  bool is_string() const noexcept { return kind() == Kind::String; }
  bool is_array() const noexcept { return kind() == Kind::Array; }
  bool is_object() const noexcept { return kind() == Kind::Object; }

  // Typed views; none (or nullptr) when the value is of another kind or,
  // for integers, out of the asked range.
  std::optional<bool> as_bool() const noexcept;
  std::optional<std::int64_t> as_i64() const noexcept;
  std::optional<std::uint64_t> as_u64() const noexcept;
  std::optional<double> as_f64() const noexcept;  // any number, integers converted
  const std::string* as_string() const noexcept { return std::get_if<std::string>(&v_); }
  const Array* as_array() const noexcept { return std::get_if<Array>(&v_); }
  const Object* as_object() const noexcept { return std::get_if<Object>(&v_); }
  std::string* as_string() noexcept { return std::get_if<std::string>(&v_); }
  Array* as_array() noexcept { return std::get_if<Array>(&v_); }
  Object* as_object() noexcept { return std::get_if<Object>(&v_); }

  // The member `key` of an object, or nullptr (also when this is no object).
  const Value* find(std::string_view key) const noexcept;
  Value* find(std::string_view key) noexcept;

  // Building: a null value becomes an empty object (operator[], insert) or
  // an empty array (push_back) first. Using them on another kind throws
  // std::logic_error.
  Value& operator[](std::string_view key);
  Value& insert(std::string key, Value value);  // replaces an existing member
  Value& push_back(Value value);

  std::size_t size() const noexcept;  // members or elements; 0 for scalars

  friend bool operator==(const Value& a, const Value& b) noexcept;

 private:
  std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object> v_;
};

// Parses exactly one JSON value (whitespace around it allowed). Throws
// DecodeError with the reader's message and position. A repeated key keeps
// its last value.
Value parse(std::string_view text);

}  // namespace jorvanteli::json
