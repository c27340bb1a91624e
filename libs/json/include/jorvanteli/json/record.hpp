#pragma once
// Records: C++ structs read from JSON by a table of members, and written
// back to JSON values by the same table.
//
// A record is read from its object form (members by key, in any order) or
// its array form (members by position). Keys match byte for byte; unknown
// keys are skipped; a key given twice fails ("duplicate field `k`"); a
// missing required member fails ("missing field `k`", the first in member
// order); a short array fails at its first missing required member
// ("invalid length {i}, expected struct T with N elements"). A member that
// is not required and is missing keeps the value the struct's default
// member initialiser gives it: so `bool can_edit = true;` is a default of
// true, `std::optional<T>` is none, and null is accepted only by optional
// members.
//
// Declaring a record, next to the struct (in the struct's namespace):
//
//   struct StreamTicket { std::string url; std::string ticket; std::int64_t expires_in = 0; ... };
//   const json::Record<StreamTicket>& json_record(const StreamTicket*);
//
// and in a source file:
//
//   const json::Record<StreamTicket>& json_record(const StreamTicket*) {
//     static const json::Record<StreamTicket> r("StreamTicket", {
//         json::required<&StreamTicket::url>("url"),
//         json::required<&StreamTicket::ticket>("ticket"),
//         json::field<&StreamTicket::expires_in>("expires_in"),
//     });
//     return r;
//   }
//
// Then json::decode<StreamTicket>(body), json::read<std::vector<StreamTicket>>(reader)
// and json::to_value(ticket) work, and StreamTicket can be a member of
// other records. Enumerations are declared the same way with json_enum and
// json::Enum.
//
// Member kinds follow the C++ type: std::string ("a string"), bool ("a
// boolean"), integers ("i64", "u32", "u8", ...; by width), double ("f64"),
// std::vector<T> ("a sequence"), std::optional<T> (null is none), records,
// enumerations, json::Value (any value), json::Object (any object, "a
// map"), json::JsonText (kept JSON text). A member can name its own reader
// function instead: json::field<&T::path, read_path>("path") with
// `std::optional<std::string> read_path(json::Reader&)`.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "jorvanteli/json/error.hpp"
#include "jorvanteli/json/kept_text.hpp"
#include "jorvanteli/json/reader.hpp"
#include "jorvanteli/json/value.hpp"

namespace jorvanteli::json {

template <typename T>
class Record;
template <typename E>
class Enum;

namespace detail {

template <typename C, typename F>
C class_of(F C::*);
template <typename C, typename F>
F field_of(F C::*);
template <auto M>
using class_t = decltype(class_of(M));
template <auto M>
using field_t = decltype(field_of(M));

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};
template <typename T>
struct is_vector : std::false_type {};
template <typename T, typename A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <typename T>
struct is_string_map : std::false_type {};
template <typename V, typename C, typename A>
struct is_string_map<std::map<std::string, V, C, A>> : std::true_type {};
template <typename>
inline constexpr bool dependent_false = false;

struct MemberInfo {
  std::string_view key;
  bool required = false;
  void (*read)(Reader&, void*) = nullptr;
  void (*encode)(const void*, Object&, std::string_view) = nullptr;  // null: not encodable
};

struct RecordInfo {
  std::string expected;     // "struct Phone"
  std::string length_text;  // "struct Phone with 29 elements"
  std::vector<MemberInfo> members;
  bool array_form = true;
  bool deny_unknown = false;
  void (*unknown)(Reader&, std::string_view, void*) = nullptr;
  void (*finish)(Reader&, void*) = nullptr;

  void init(std::string expected_text);
};

void read_record(Reader& r, const RecordInfo& info, void* out);
Value encode_record(const RecordInfo& info, const void* in);

}  // namespace detail

// The hooks a record or enumeration type declares (found by argument-
// dependent lookup in the type's namespace).
template <typename T>
concept DeclaredRecord = requires(const T* p) {
  { json_record(p) } -> std::convertible_to<const Record<T>&>;
};
template <typename E>
concept DeclaredEnum = requires(const E* p) {
  { json_enum(p) } -> std::convertible_to<const Enum<E>&>;
};
// A type with its own `Value to_json(const T&)` (found the same way).
template <typename T>
concept HasToJson = requires(const T& v) {
  { to_json(v) } -> std::convertible_to<Value>;
};

// The expected text of an integer type in messages: "i64", "u8", ...
template <typename I>
constexpr std::string_view int_name() {
  constexpr bool s = std::is_signed_v<I>;
  switch (sizeof(I)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}

// Reads one value of type T at the reader's position.
template <typename T>
T read(Reader& r);

// Converts a value to JSON (records by their table, enumerations as their
// word, kept text as the value it holds). Throws DecodeError only when a
// kept text does not parse.
template <typename T>
Value to_value(const T& v);

namespace detail {
// Containers are encodable when what they hold is.
template <typename T>
struct encodable : std::bool_constant<std::same_as<T, Value> || std::same_as<T, Object> ||
                                      std::same_as<T, std::string> || std::same_as<T, bool> ||
                                      std::is_arithmetic_v<T> || std::same_as<T, JsonText> || DeclaredRecord<T> ||
                                      DeclaredEnum<T> || HasToJson<T>> {};
template <typename T>
struct encodable<std::optional<T>> : encodable<T> {};
template <typename T, typename A>
struct encodable<std::vector<T, A>> : encodable<T> {};
template <typename V, typename C, typename A>
struct encodable<std::map<std::string, V, C, A>> : encodable<V> {};
}  // namespace detail

template <typename T>
concept Encodable = detail::encodable<T>::value;

template <typename T>
struct Member {
  detail::MemberInfo info;
};

template <auto M, auto Read>
detail::MemberInfo make_member(std::string_view key, bool required) {
  using C = detail::class_t<M>;
  using F = detail::field_t<M>;
  detail::MemberInfo m;
  m.key = key;
  m.required = required;
  m.read = [](Reader& r, void* obj) { static_cast<C*>(obj)->*M = Read(r); };
  if constexpr (Encodable<F>) {
    m.encode = [](const void* obj, Object& out, std::string_view k) {
      out.insert_or_assign(std::string(k), to_value(static_cast<const C*>(obj)->*M));
    };
  }
  return m;
}

// A member that must be present.
template <auto M, auto Read = &read<detail::field_t<M>>>
Member<detail::class_t<M>> required(std::string_view key) {
  return {make_member<M, Read>(key, true)};
}
// A member that may be missing: it then keeps its initial value.
template <auto M, auto Read = &read<detail::field_t<M>>>
Member<detail::class_t<M>> field(std::string_view key) {
  return {make_member<M, Read>(key, false)};
}

template <typename T>
class Record {
 public:
  // `name` is the type's name: messages say "struct {name}".
  Record(std::string_view name, std::initializer_list<Member<T>> members) {
    for (const auto& m : members) info_.members.push_back(m.info);
    info_.init("struct " + std::string(name));
  }

  // Only the object form is accepted (an array is a type error).
  Record&& object_only() && {
    info_.array_form = false;
    return std::move(*this);
  }
  // Unknown keys fail with "unknown field `k`, expected ...".
  Record&& deny_unknown() && {
    info_.deny_unknown = true;
    return std::move(*this);
  }
  // Replaces "struct {name}" in messages by `text`.
  Record&& expected(std::string_view text) && {
    info_.init(std::string(text));
    return std::move(*this);
  }
  // Unknown keys go to Fn(Reader&, std::string_view key, T&), which must
  // read (or skip) the member's value.
  template <auto Fn>
  Record&& on_unknown() && {
    info_.unknown = [](Reader& r, std::string_view key, void* obj) { Fn(r, key, *static_cast<T*>(obj)); };
    return std::move(*this);
  }
  // Fn(Reader&, T&) runs once all members are read and the required ones
  // checked; it may fail with r.fail(...).
  template <auto Fn>
  Record&& on_finish() && {
    info_.finish = [](Reader& r, void* obj) { Fn(r, *static_cast<T*>(obj)); };
    return std::move(*this);
  }

  T read(Reader& r) const {
    T out{};
    detail::read_record(r, info_, &out);
    return out;
  }
  // Reads into an existing value (members not given keep their values).
  void read_into(Reader& r, T& out) const { detail::read_record(r, info_, &out); }
  // An object with every member (none as null).
  Value encode(const T& v) const { return detail::encode_record(info_, &v); }

  const std::string& expected_text() const { return info_.expected; }
  const std::string& length_text() const { return info_.length_text; }

 private:
  detail::RecordInfo info_;
};

// An enumeration read from one of its words: a string, or an object with
// the word as its single key and null as value.
template <typename E>
class Enum {
 public:
  Enum(std::initializer_list<std::pair<std::string_view, E>> words) {
    for (const auto& [w, e] : words) {
      words_.push_back(w);
      values_.push_back(e);
    }
  }
  E read(Reader& r) const { return values_[r.variant(words_)]; }
  std::string_view word(E e) const {
    for (std::size_t i = 0; i < values_.size(); ++i) {
      if (values_[i] == e) return words_[i];
    }
    return {};
  }
  std::optional<E> from_word(std::string_view w) const {
    for (std::size_t i = 0; i < words_.size(); ++i) {
      if (words_[i] == w) return values_[i];
    }
    return std::nullopt;
  }
  const std::vector<std::string_view>& words() const { return words_; }

 private:
  std::vector<std::string_view> words_;
  std::vector<E> values_;
};

template <typename T>
T read(Reader& r) {
  if constexpr (std::is_same_v<T, std::string>) {
    return r.string();
  } else if constexpr (std::is_same_v<T, bool>) {
    return r.boolean();
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(r.f64());
  } else if constexpr (std::is_integral_v<T>) {
    return r.integer<T>(int_name<T>());
  } else if constexpr (detail::is_optional<T>::value) {
    if (r.null()) return std::nullopt;
    return read<typename T::value_type>(r);
  } else if constexpr (detail::is_vector<T>::value) {
    T out;
    r.begin_array();
    while (r.next_element()) out.push_back(read<typename T::value_type>(r));
    return out;
  } else if constexpr (std::is_same_v<T, Value>) {
    return r.value();
  } else if constexpr (std::is_same_v<T, Object>) {
    if (r.peek() != Reader::Next::Map) r.fail_type("a map");
    return std::move(*r.value().as_object());
  } else if constexpr (std::is_same_v<T, JsonText>) {
    return JsonText{json_as_text(r)};
  } else if constexpr (DeclaredRecord<T>) {
    return json_record(static_cast<const T*>(nullptr)).read(r);
  } else if constexpr (DeclaredEnum<T>) {
    return json_enum(static_cast<const T*>(nullptr)).read(r);
  } else {
    static_assert(detail::dependent_false<T>, "no JSON reader for this type");
  }
}

// An optional built from another reader: null gives none.
template <auto Read>
auto nullable(Reader& r) -> std::optional<decltype(Read(r))> {
  if (r.null()) return std::nullopt;
  return Read(r);
}

template <typename T>
Value to_value(const T& v) {
  if constexpr (std::is_same_v<T, Value>) {
    return v;
  } else if constexpr (std::is_same_v<T, Object> || std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                       std::is_arithmetic_v<T>) {
    return Value(v);
  } else if constexpr (detail::is_optional<T>::value) {
    return v ? to_value(*v) : Value();
  } else if constexpr (detail::is_vector<T>::value) {
    Array a;
    a.reserve(v.size());
    for (const auto& e : v) a.push_back(to_value(e));
    return Value(std::move(a));
  } else if constexpr (detail::is_string_map<T>::value) {
    Object o;
    for (const auto& [k, e] : v) o.emplace(k, to_value(e));
    return Value(std::move(o));
  } else if constexpr (std::is_same_v<T, JsonText>) {
    return json_text_to_value(std::string_view(v.text));
  } else if constexpr (DeclaredRecord<T>) {
    return json_record(static_cast<const T*>(nullptr)).encode(v);
  } else if constexpr (DeclaredEnum<T>) {
    return Value(json_enum(static_cast<const T*>(nullptr)).word(v));
  } else if constexpr (HasToJson<T>) {
    return to_json(v);
  } else {
    static_assert(detail::dependent_false<T>, "no JSON form for this type");
  }
}

// Decodes a whole answer body as one T: whitespace may surround the value,
// anything else after it is "trailing characters".
template <typename T>
T decode(std::string_view body) {
  Reader r(body);
  T out = read<T>(r);
  r.finish();
  return out;
}
// decode for answers that carry secrets: the errors name a refused string
// by its kind and position, never by its text.
template <typename T>
T decode_hiding_text(std::string_view body) {
  Reader r(body);
  r.hide_found_text();
  T out = read<T>(r);
  r.finish();
  return out;
}
// decode for answers that may echo secrets: what an error quotes of the
// body goes through `found`.
template <typename T>
T decode_showing(std::string_view body, const FoundText& found) {
  Reader r(body);
  r.show_found_text(found);
  T out = read<T>(r);
  r.finish();
  return out;
}
// The same with a reader function: decode(body, read_phones).
template <typename F>
auto decode(std::string_view body, F&& read_fn) -> decltype(read_fn(std::declval<Reader&>())) {
  Reader r(body);
  auto out = read_fn(r);
  r.finish();
  return out;
}

// Reads a T out of a value already parsed (tool arguments, documents held
// as values): the same rules, but errors carry no position, an array with
// elements left over fails with "invalid length {n}, expected fewer
// elements in array", and an enumeration given as an object of other than
// one member or as another kind fails with "invalid value: map, expected
// map with a single key" or "invalid type: ..., expected string or map".
template <typename T>
T from_value(const Value& v) {
  std::string text = to_string(v);
  Reader r(text, Reader::Origin::Value);
  return read<T>(r);
}
template <typename F>
auto from_value(const Value& v, F&& read_fn) -> decltype(read_fn(std::declval<Reader&>())) {
  std::string text = to_string(v);
  Reader r(text, Reader::Origin::Value);
  return read_fn(r);
}

}  // namespace jorvanteli::json
