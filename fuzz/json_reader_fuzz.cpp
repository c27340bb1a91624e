// Feeds arbitrary bytes to the JSON reader: whole values, records of every
// member kind, skipping and the value-origin path. Any exception other than
// DecodeError, any sanitizer report and any broken round trip is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jorvanteli/json/record.hpp"
#include "jorvanteli/json/writer.hpp"

namespace json = jorvanteli::json;

namespace fuzz {

enum class Mode { A, B, C };

const json::Enum<Mode>& json_enum(const Mode*) {
  static const json::Enum<Mode> e{{"a", Mode::A}, {"b", Mode::B}, {"c", Mode::C}};
  return e;
}

struct Inner {
  std::string id;
  std::optional<std::uint32_t> w;
};

const json::Record<Inner>& json_record(const Inner*) {
  static const json::Record<Inner> r("Inner", {json::required<&Inner::id>("id"), json::field<&Inner::w>("w")});
  return r;
}

struct Outer {
  std::string id;
  bool flag = true;
  std::int64_t i64 = 0;
  std::int32_t i32 = 0;
  std::uint8_t u8 = 0;
  std::uint64_t u64 = 0;
  double f64 = 0;
  std::optional<std::string> name;
  std::vector<std::string> tags;
  std::vector<Inner> inner;
  std::optional<Inner> one;
  Mode mode = Mode::A;
  std::optional<json::JsonText> raw;
  json::Value any;
};

const json::Record<Outer>& json_record(const Outer*) {
  using O = Outer;
  static const json::Record<O> r("Outer", {
                                              json::required<&O::id>("id"),
                                              json::field<&O::flag>("flag"),
                                              json::field<&O::i64>("i64"),
                                              json::field<&O::i32>("i32"),
                                              json::field<&O::u8>("u8"),
                                              json::field<&O::u64>("u64"),
                                              json::field<&O::f64>("f64"),
                                              json::field<&O::name>("name"),
                                              json::field<&O::tags>("tags"),
                                              json::field<&O::inner>("inner"),
                                              json::field<&O::one>("one"),
                                              json::field<&O::mode>("mode"),
                                              json::field<&O::raw>("raw"),
                                              json::field<&O::any>("any"),
                                          });
  return r;
}

// Two members that take any value: reading an object as this record goes
// through key matching and skipping, and must fail where parsing fails.
struct Loose {
  json::Value a;
  json::Value b;
};

const json::Record<Loose>& json_record(const Loose*) {
  static const json::Record<Loose> r("Loose", {json::field<&Loose::a>("a"), json::field<&Loose::b>("b")});
  return r;
}

void check(bool ok) {
  if (!ok) std::abort();
}

struct Outcome {
  bool failed = false;
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  template <typename F>
  static Outcome of(F&& f) {
    try {
      f();
      return {};
    } catch (const json::DecodeError& e) {
      return {true, e.message(), e.line(), e.column()};
    }
  }
  bool operator==(const Outcome&) const = default;
};

}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // A whole value: its compact and pretty texts read back to the same value,
  // and the compact text is a fixed point.
  try {
    json::Value v = json::parse(text);
    std::string compact = json::to_string(v);
    json::Value again = json::parse(compact);
    fuzz::check(again == v);
    fuzz::check(json::to_string(again) == compact);
    fuzz::check(json::parse(json::to_pretty(v)) == v);
    // The same bytes through the value-origin path never crash.
    try {
      (void)json::from_value<fuzz::Outer>(v);
    } catch (const json::DecodeError& e) {
      fuzz::check(e.line() == 0);
    }
  } catch (const json::DecodeError& e) {
    fuzz::check(e.line() >= 1 && e.column() <= size);
  }

  // Skipping agrees with parsing on what is well-formed and on where and
  // why it is not (except the range of numbers and the nesting limit, which
  // skipping does not check); so does an object read as a record, unless a
  // member is given twice.
  const fuzz::Outcome parsed = fuzz::Outcome::of([&] { json::parse(text); });
  if (parsed.message != "number out of range" && parsed.message != "recursion limit exceeded") {
    fuzz::check(fuzz::Outcome::of([&] {
                  json::Reader r(text);
                  r.skip();
                  r.finish();
                }) == parsed);
    const std::size_t first = text.find_first_not_of(" \t\n\r");
    if (first != std::string_view::npos && text[first] == '{') {
      const fuzz::Outcome loose = fuzz::Outcome::of([&] { json::decode<fuzz::Loose>(text); });
      fuzz::check(loose == parsed || loose.message.starts_with("duplicate field"));
    }
  }

  // A record of every member kind, and its JSON form read back.
  try {
    fuzz::Outer o = json::decode<fuzz::Outer>(text);
    json::Value v = json::to_value(o);
    fuzz::Outer back = json::from_value<fuzz::Outer>(v);
    fuzz::check(back.id == o.id && back.tags == o.tags && back.inner.size() == o.inner.size());
  } catch (const json::DecodeError&) {
  }
  return 0;
}
