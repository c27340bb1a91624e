/*
 * Value keeps one JSON value in the variant v_, with separate signed and unsigned integer kinds.
 * Accessors return nullopt or nullptr when the kind doesn't fit. The integer accessors convert
 * between signedness when the number is in range, and as_f64 widens integers. operator[], insert
 * and push_back first turn a null into an empty container and throw logic_error on any other
 * non-container kind. Equality compares integers by numeric value across signedness but keeps
 * integers and doubles apart. parse reads one value and returns it only after the reader's finish
 * step.
 */
#include "jorvanteli/json/value.hpp"

#include <limits>
#include <stdexcept>

#include "jorvanteli/json/reader.hpp"

namespace jorvanteli::json {

Value Value::object(std::initializer_list<Object::value_type> members) { return Value(Object(members)); }

Value Value::array(std::initializer_list<Value> elements) { return Value(Array(elements)); }

std::optional<bool> Value::as_bool() const noexcept {
  if (const bool* b = std::get_if<bool>(&v_)) return *b;
  return std::nullopt;
}

std::optional<std::int64_t> Value::as_i64() const noexcept {
  if (const auto* i = std::get_if<std::int64_t>(&v_)) return *i;
  if (const auto* u = std::get_if<std::uint64_t>(&v_)) {
    // An unsigned value above the int64 maximum, such as 2^63, gives nullopt instead of wrapping
    // negative.
    if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(*u);
    }
  }
  return std::nullopt;
}

std::optional<std::uint64_t> Value::as_u64() const noexcept {
  if (const auto* u = std::get_if<std::uint64_t>(&v_)) return *u;
  if (const auto* i = std::get_if<std::int64_t>(&v_)) {
    // A negative signed value gives nullopt.
    if (*i >= 0) return static_cast<std::uint64_t>(*i);
  }
  return std::nullopt;
}

std::optional<double> Value::as_f64() const noexcept {
  if (const auto* d = std::get_if<double>(&v_)) return *d;
  // Integers above 2^53 may round in the conversion.
  if (const auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
  if (const auto* u = std::get_if<std::uint64_t>(&v_)) return static_cast<double>(*u);
  return std::nullopt;
}

const Value* Value::find(std::string_view key) const noexcept {
  const Object* o = as_object();
  if (!o) return nullptr;
  auto it = o->find(key);
  return it == o->end() ? nullptr : &it->second;
}

Value* Value::find(std::string_view key) noexcept {
  Object* o = as_object();
  if (!o) return nullptr;
  auto it = o->find(key);
  return it == o->end() ? nullptr : &it->second;
}

Value& Value::operator[](std::string_view key) {
  // A null becomes an empty object, so v["a"]["b"] on a null v builds nested objects.
  if (is_null()) v_ = Object();
  Object* o = as_object();
  if (!o) throw std::logic_error("json::Value: not an object");
  auto it = o->find(key);
  // A missing key is added with a null Value, which a later operator[] can turn into an object.
  if (it == o->end()) it = o->emplace(std::string(key), Value()).first;
  return it->second;
}

Value& Value::insert(std::string key, Value value) {
  if (is_null()) v_ = Object();
  Object* o = as_object();
  if (!o) throw std::logic_error("json::Value: not an object");
  // An existing key has its value replaced, not kept.
  return o->insert_or_assign(std::move(key), std::move(value)).first->second;
}

Value& Value::push_back(Value value) {
  if (is_null()) v_ = Array();
  Array* a = as_array();
  if (!a) throw std::logic_error("json::Value: not an array");
  a->push_back(std::move(value));
  return a->back();
}

std::size_t Value::size() const noexcept {
  if (const Array* a = as_array()) return a->size();
  if (const Object* o = as_object()) return o->size();
  // Scalars and null report size 0.
  return 0;
}

bool operator==(const Value& a, const Value& b) noexcept {
  if (a.is_integer() && b.is_integer()) {
    // 5 read as unsigned and 5 built from a signed int are the same number.
    if (a.kind() == b.kind()) return a.v_ == b.v_;
    // The kinds differ here, one Int and one UInt; a UInt above the int64 maximum gives nullopt
    // and so equals no Int.
    auto ai = a.as_i64();
    auto bi = b.as_i64();
    return ai && bi && *ai == *bi;
  }
  // Different variant alternatives never compare equal, so integer 5 and double 5.0 differ.
  return a.v_ == b.v_;
}

Value parse(std::string_view text) {
  Reader r(text);
  Value v = r.value();
  r.finish();
  return v;
}

}  // namespace jorvanteli::json
