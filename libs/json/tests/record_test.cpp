/*
 * Tests json::Record and json::Enum declarations that map structs and enums to JSON, and the calls
 * built on them: json::decode from text, decode_showing and decode_hiding_text that filter what
 * errors quote, to_value and to_string for writing, and from_value for parsed json::Value trees.
 * Each type gets a json_record or json_enum overload chosen by a pointer of its type, returning a
 * function-local static built once. A record reads from an object keyed by name or from an array
 * in declaration order; required members are checked and the rest keep the struct's defaults.
 * Small helpers turn each thrown DecodeError into message, line and column so tables of cases can
 * compare them.
 */
#include "jorvanteli/json/record.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace json = jorvanteli::json;

namespace {

// Records shaped like the service's, so that the messages can be checked
// word for word.
struct AutomationBinding {
  std::string binding_id;
  std::string phone_id;
  // An optional member: null or absence leaves it empty, as script_id in ObjectAndArrayForms
  // shows.
  std::optional<std::string> script_id;
  std::optional<std::string> script_name;
  std::string desired_state;
  // Keeps false when absent, including when the array form stops before it.
  bool running = false;
  bool has_options = false;
  bool source_locked = false;
  std::vector<std::string> capabilities;
  std::vector<std::string> network_hosts;
  // The trailing underscore stays in C++ only; the record maps this member to the key "requires".
  std::vector<std::string> requires_;
  // Only integer text fits: "3.0" and "1e2" fail as floating point.
  std::int64_t revision = 0;
};

// The overload is found through the pointer type; the static Record is built on first call and the
// reference stays valid afterwards. required members raise "missing field" when absent, field
// members keep the struct's value. The list's order is also the array form's element order, and
// its length, 12, appears in "invalid length" messages.
const json::Record<AutomationBinding>& json_record(const AutomationBinding*) {
  using B = AutomationBinding;
  static const json::Record<B> r("AutomationBinding", {
                                                          json::required<&B::binding_id>("binding_id"),
                                                          json::required<&B::phone_id>("phone_id"),
                                                          json::field<&B::script_id>("script_id"),
                                                          json::field<&B::script_name>("script_name"),
                                                          json::field<&B::desired_state>("desired_state"),
                                                          json::field<&B::running>("running"),
                                                          json::field<&B::has_options>("has_options"),
                                                          json::field<&B::source_locked>("source_locked"),
                                                          json::field<&B::capabilities>("capabilities"),
                                                          json::field<&B::network_hosts>("network_hosts"),
                                                          json::field<&B::requires_>("requires"),
                                                          json::field<&B::revision>("revision"),
                                                      });
  return r;
}

// Has no required member, so "[]" and "{}" both decode to its defaults.
struct AutomationListResponse {
  std::int64_t limit = 0;
  bool screen_read_available = true;
  // Each element is a nested record, read in either object or array form.
  std::vector<AutomationBinding> bindings;
};

const json::Record<AutomationListResponse>& json_record(const AutomationListResponse*) {
  using L = AutomationListResponse;
  static const json::Record<L> r("AutomationListResponse", {
                                                               json::field<&L::limit>("limit"),
                                                               json::field<&L::screen_read_available>("screen_read_available"),
                                                               json::field<&L::bindings>("bindings"),
                                                           });
  return r;
}

enum class DesiredState { Stopped, Running, Paused };

// Maps names to values; the table's order is the order in which "unknown variant" messages list
// them. A value is read from a plain string or, in a text body, from a one-key object whose value
// is null.
const json::Enum<DesiredState>& json_enum(const DesiredState*) {
  static const json::Enum<DesiredState> e{
      {"stopped", DesiredState::Stopped}, {"running", DesiredState::Running}, {"paused", DesiredState::Paused}};
  return e;
}

struct DesiredStateResponse {
  DesiredState desired_state = DesiredState::Stopped;
};

const json::Record<DesiredStateResponse>& json_record(const DesiredStateResponse*) {
  static const json::Record<DesiredStateResponse> r(
      "DesiredStateResponse", {json::required<&DesiredStateResponse::desired_state>("desired_state")});
  return r;
}

// Its json::JsonText members keep a nested value as normalized text; as optionals, null or absence
// leaves them empty. Several booleans default to true and keep that when absent.
struct ScriptDetail {
  std::string id;
  std::string name;
  std::optional<json::JsonText> graph;
  std::int64_t version = 0;
  std::string updated_at;
  std::optional<std::string> published_script_id;
  std::optional<std::string> listing_id;
  std::optional<std::int64_t> listing_version;
  bool source_hidden = false;
  bool source_locked = false;
  bool can_view_source = true;
  bool can_edit = true;
  bool can_export = true;
  bool can_publish = true;
  std::optional<json::JsonText> options;
  std::optional<json::JsonText> permissions;
  std::vector<std::string> capabilities;
  std::vector<std::string> network_hosts;
};

const json::Record<ScriptDetail>& json_record(const ScriptDetail*) {
  using S = ScriptDetail;
  static const json::Record<S> r("ScriptDetail", {
                                                     json::required<&S::id>("id"),
                                                     json::field<&S::name>("name"),
                                                     json::field<&S::graph>("graph"),
                                                     json::field<&S::version>("version"),
                                                     json::field<&S::updated_at>("updated_at"),
                                                     json::field<&S::published_script_id>("published_script_id"),
                                                     json::field<&S::listing_id>("listing_id"),
                                                     json::field<&S::listing_version>("listing_version"),
                                                     json::field<&S::source_hidden>("source_hidden"),
                                                     json::field<&S::source_locked>("source_locked"),
                                                     json::field<&S::can_view_source>("can_view_source"),
                                                     json::field<&S::can_edit>("can_edit"),
                                                     json::field<&S::can_export>("can_export"),
                                                     json::field<&S::can_publish>("can_publish"),
                                                     json::field<&S::options>("options"),
                                                     json::field<&S::permissions>("permissions"),
                                                     json::field<&S::capabilities>("capabilities"),
                                                     json::field<&S::network_hosts>("network_hosts"),
                                                 });
  return r;
}

// Required, non-optional JsonText members: a null is kept as the text "null" rather than rejected.
struct OptionsResponse {
  json::JsonText definitions;
  json::JsonText values;
  std::int64_t revision = 0;
};

const json::Record<OptionsResponse>& json_record(const OptionsResponse*) {
  using O = OptionsResponse;
  static const json::Record<O> r("AutomationOptionsResponse", {
                                                                  json::required<&O::definitions>("definitions"),
                                                                  json::required<&O::values>("values"),
                                                                  json::field<&O::revision>("revision"),
                                                              });
  return r;
}

// One member of every integer width and a float, none required.
struct Numbers {
  // Each width has its own range check: 256 fails for u8 and -1 fails for u32, both as "invalid
  // value".
  std::uint8_t u8 = 0;
  std::int32_t i32 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  std::int64_t i64 = 0;
  double f64 = 0;
};

// Every member is a plain field, so a body can send one key at a time.
const json::Record<Numbers>& json_record(const Numbers*) {
  static const json::Record<Numbers> r("Numbers", {
                                                      json::field<&Numbers::u8>("u8"),
                                                      json::field<&Numbers::i32>("i32"),
                                                      json::field<&Numbers::u32>("u32"),
                                                      json::field<&Numbers::u64>("u64"),
                                                      json::field<&Numbers::i64>("i64"),
                                                      json::field<&Numbers::f64>("f64"),
                                                  });
  return r;
}

struct OptionChoice {
  std::string value;
  std::optional<std::string> label;
};

// deny_unknown turns any undeclared key into an error that names the key and lists the declared
// ones through one_of, "`value` or `label`" here.
const json::Record<OptionChoice>& json_record(const OptionChoice*) {
  static const json::Record<OptionChoice> r = json::Record<OptionChoice>(
                                                  "OptionChoice",
                                                  {
                                                      json::required<&OptionChoice::value>("value"),
                                                      json::field<&OptionChoice::label>("label"),
                                                  })
                                                  .deny_unknown();
  return r;
}

// A caught failure's message, line and column, or "decoded" with 0 and 0 when nothing was thrown.
struct Failure {
  std::string message;
  std::size_t line;
  std::size_t column;
};

// A body that decodes instead of throwing yields "decoded", which then fails the message
// comparison.
template <typename T>
Failure decode_failure(std::string_view body) {
  try {
    json::decode<T>(body);
  } catch (const json::DecodeError& e) {
    return {e.message(), e.line(), e.column()};
  }
  return {"decoded", 0, 0};
}

// Pairs a body with the decoding function for its target type, so one table can mix records.
struct FailCase {
  std::string body;
  std::function<Failure(std::string_view)> decode;
  std::string message;
  std::size_t line;
  std::size_t column;
};

// The same capture as decode_failure for any callable, so the showing and hiding variants can
// reuse it.
template <typename Decode>
Failure failure_of(Decode&& decode) {
  try {
    decode();
  } catch (const json::DecodeError& e) {
    return {e.message(), e.line(), e.column()};
  }
  return {"decoded", 0, 0};
}

// Tags each case with its body and compares all three parts of the failure.
void expect_failures(std::span<const FailCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const Failure f = c.decode(c.body);
    EXPECT_EQ(f.message, c.message);
    EXPECT_EQ(f.line, c.line);
    EXPECT_EQ(f.column, c.column);
  }
}

// Integers outside a member's range are "invalid value", while floats or other kinds sent for an
// integer are "invalid type" and quote the number as read, so 1e2 shows as 100.0. An enum from
// text takes a string or a one-key object: null, numbers and {} fail with "expected value", and
// {"paused":null,"running":null} fails at column 32, the comma before the second key. Unknown
// members are skipped but still syntax-checked, so the last case fails inside "x".
TEST(Record, DecodingFailures) {
  const auto binding = decode_failure<AutomationBinding>;
  const auto state = decode_failure<DesiredStateResponse>;
  const auto numbers = decode_failure<Numbers>;
  const auto detail = decode_failure<ScriptDetail>;
  const auto list = decode_failure<AutomationListResponse>;
  // 300 nested arrays, well past the depth limit.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  // A missing field is reported where reading stopped: in "{\"binding_id\":\"b\"} " that is column
  // 19, the trailing space after the brace at 18. A duplicate key is reported at the colon after
  // it: the second "desired_state" spans columns 28 to 42, so the error is at 43. In the graph
  // case the prefix {"id":"s","graph": fills columns 1 to 18 and the enclosing object already
  // counts as a level, so the 127th bracket, at column 145, crosses the limit.
  const FailCase cases[] = {
      {"{}", binding, "missing field `binding_id`", 1, 2},
      {"{\"binding_id\":\"b\"} ", binding, "missing field `phone_id`", 1, 19},
      {"[]", binding, "invalid length 0, expected struct AutomationBinding with 12 elements", 1, 2},
      {"[\"b\"]", binding, "invalid length 1, expected struct AutomationBinding with 12 elements", 1, 5},
      {"5", binding, "invalid type: integer `5`, expected struct AutomationBinding", 1, 1},
      {"\"x\"", binding, "invalid type: string \"x\", expected struct AutomationBinding", 1, 3},
      {"", binding, "EOF while parsing a value", 1, 0},
      {"{} {}", list, "trailing characters", 1, 4},
      {"[\"running\",\"x\"]", state, "trailing characters", 1, 12},
      {"[\"running\",]", state, "trailing comma", 1, 12},
      {"[\"running\"", state, "EOF while parsing a list", 1, 10},
      {"{\"desired_state\":\"running\",\"desired_state\":\"running\"}", state, "duplicate field `desired_state`", 1, 43},
      {"{\"Desired_state\":\"paused\"}", state, "missing field `desired_state`", 1, 26},
      {"{\"binding_id\":\"b\",\"phone_id\":\"p\",\"desired_state\":null}", binding,
       "invalid type: null, expected a string", 1, 54},
      {"{\"binding_id\":\"b\",\"phone_id\":\"p\",\"revision\":3.0}", binding,
       "invalid type: floating point `3.0`, expected i64", 1, 48},
      {"{\"binding_id\":\"b\",\"phone_id\":\"p\",\"revision\":1e2}", binding,
       "invalid type: floating point `100.0`, expected i64", 1, 48},
      {"{\"i64\":9223372036854775808}", numbers, "invalid value: integer `9223372036854775808`, expected i64", 1, 27},
      {"{\"u32\":-1}", numbers, "invalid value: integer `-1`, expected u32", 1, 10},
      {"{\"u8\":256}", numbers, "invalid value: integer `256`, expected u8", 1, 10},
      {"{\"i32\":2147483648}", numbers, "invalid value: integer `2147483648`, expected i32", 1, 18},
      {"{\"f64\":\"1\"}", numbers, "invalid type: string \"1\", expected f64", 1, 11},
      {"{\"u8\":[1]}", numbers, "invalid type: sequence, expected u8", 1, 7},
      {"{\"u8\":true}", numbers, "invalid type: boolean `true`, expected u8", 1, 11},
      {"{\"binding_id\":\"b\",\"phone_id\":\"p\",\"requires\":null}", binding,
       "invalid type: null, expected a sequence", 1, 49},
      {"{\"binding_id\":\"b\",\"phone_id\":\"p\",\"requires\":[\"a\" \"b\"]}", binding, "expected `,` or `]`", 1, 50},
      {"{\"bindings\":[{\"binding_id\":1}]}", list, "invalid type: integer `1`, expected a string", 1, 29},
      {"{\"desired_state\":\"started\"}", state,
       "unknown variant `started`, expected one of `stopped`, `running`, `paused`", 1, 27},
      {"{\"desired_state\":null}", state, "expected value", 1, 18},
      {"{\"desired_state\":1}", state, "expected value", 1, 18},
      {"{\"desired_state\":{}}", state, "expected value", 1, 19},
      {"{\"desired_state\":{\"paused\":1}}", state, "invalid type: integer `1`, expected unit", 1, 29},
      {"{\"desired_state\":{\"paused\":null,\"running\":null}}", state, "expected value", 1, 32},
      {"{\"desired_state\":{\"halted\":null}}", state,
       "unknown variant `halted`, expected one of `stopped`, `running`, `paused`", 1, 27},
      {"{\"id\":\"s\",\"can_edit\":null}", detail, "invalid type: null, expected a boolean", 1, 26},
      {"{\"id\":\"s\",\"graph\":" + deep + "}", detail, "recursion limit exceeded", 1, 145},
      {"{\"id\":\"s\",\"graph\":{\"a\":1,}}", detail, "trailing comma", 1, 26},
      {"{\n\"binding_id\":\"\xff\"}", binding, "invalid unicode code point", 2, 15},
      {"{\"scripts\":[], \"x\": [1,}", list, "expected value", 1, 24},
  };
  for (const auto& c : cases) {
    // The cut keeps the trace short for the 300-bracket body.
    SCOPED_TRACE(c.body.substr(0, 80));
    Failure f = c.decode(c.body);
    EXPECT_EQ(f.message, c.message);
    EXPECT_EQ(f.line, c.line);
    EXPECT_EQ(f.column, c.column);
  }
}

// Shows what an error quotes as "kind(as sent|as read)".
struct MarkedFoundText final : json::FoundText {
  // Prefixes "s(" for strings and "n(" for everything else, then joins the source text and the
  // decoded text with "|": 25.0e-1 reads as 2.5, so that number shows as "n(25.0e-1|2.5)".
  std::string shown(Kind kind, std::string_view as_sent, std::string_view read) const override {
    return std::string(kind == Kind::String ? "s(" : "n(") + std::string(as_sent) + "|" + std::string(read) + ")";
  }
};

// decode_showing passes every piece of input an error quotes through the given FoundText.
template <typename T>
Failure showing_failure(std::string_view body) {
  return failure_of([&] { json::decode_showing<T>(body, MarkedFoundText()); });
}

// decode_hiding_text decodes like decode but leaves string contents out of messages.
template <typename T>
Failure hiding_failure(std::string_view body) {
  return failure_of([&] { json::decode_hiding_text<T>(body); });
}

TEST(Record, WhatAnErrorQuotesOfTheInputGoesThroughItsFilterAsSentAndAsRead) {
  const auto binding = showing_failure<AutomationBinding>;
  const auto state = showing_failure<DesiredStateResponse>;
  const auto numbers = showing_failure<Numbers>;
  const auto choice = showing_failure<OptionChoice>;
  // Positions as when the text is shown plainly.
  const FailCase cases[] = {
      {R"x("a\u0041\"")x", binding,
       R"x(invalid type: string "s(a\\u0041\\\"|aA\")", expected struct AutomationBinding)x", 1, 11},
      {R"x({"f64":"x\ty"})x", numbers, R"x(invalid type: string "s(x\\ty|x\ty)", expected f64)x", 1, 14},
      {R"x({"u8":256})x", numbers, "invalid value: integer `n(256|256)`, expected u8", 1, 10},
      {R"x({"i64":25.0e-1})x", numbers, "invalid type: floating point `n(25.0e-1|2.5)`, expected i64", 1, 15},
      {R"x({"desired_state":"h\u0061lted"})x", state,
       "unknown variant `s(h\\u0061lted|halted)`, expected one of `stopped`, `running`, `paused`", 1, 31},
      {R"x({"desired_state":{"h\u0061lted":null}})x", state,
       "unknown variant `s(h\\u0061lted|halted)`, expected one of `stopped`, `running`, `paused`", 1, 32},
      {R"x({"value":"v","e\/x":1})x", choice, "unknown field `s(e\\/x|e/x)`, expected `value` or `label`", 1, 20},
  };
  expect_failures(cases);
}

// Strings are named only by kind, "invalid type: string" or "unknown variant", while numbers are
// still quoted, as the u8 case shows. Columns match those of the plain decode.
TEST(Record, DecodingThatHidesTextNamesKindAndPositionOnly) {
  const auto binding = hiding_failure<AutomationBinding>;
  const auto state = hiding_failure<DesiredStateResponse>;
  const auto numbers = hiding_failure<Numbers>;
  // Positions as when the text is shown.
  const FailCase cases[] = {
      {"\"tok-secret\"", binding, "invalid type: string, expected struct AutomationBinding", 1, 12},
      {"{\"f64\":\"tok-secret\"}", numbers, "invalid type: string, expected f64", 1, 20},
      {"{\"desired_state\":\"tok-secret\"}", state,
       "unknown variant, expected one of `stopped`, `running`, `paused`", 1, 30},
      {"{\"u8\":256}", numbers, "invalid value: integer `256`, expected u8", 1, 10},
  };
  expect_failures(cases);
}

// Keys may come in any order, and the unknown new_member is skipped with all its nesting.
TEST(Record, ObjectAndArrayForms) {
  auto b = json::decode<AutomationBinding>(
      R"({"phone_id":"p","binding_id":"b","script_id":null,"running":true,"capabilities":["x","y"],"revision":-4,"new_member":{"deep":[1,2,{"z":null}]}})");
  EXPECT_EQ(b.binding_id, "b");
  EXPECT_EQ(b.phone_id, "p");
  EXPECT_FALSE(b.script_id);
  EXPECT_TRUE(b.running);
  EXPECT_EQ(b.capabilities, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(b.revision, -4);

  // Five of twelve elements fill binding_id through desired_state in declaration order; the rest
  // keep their defaults, so running stays false.
  auto a = json::decode<AutomationBinding>(R"(["b","p","s",null,"running"])");
  EXPECT_EQ(a.script_id, "s");
  EXPECT_FALSE(a.script_name);
  EXPECT_EQ(a.desired_state, "running");
  EXPECT_FALSE(a.running);

  // A record without required members reads from empty forms with its defaults.
  for (const char* body : {"[]", "{}", " [ ] \n\n", "\t{ }\r\n"}) {
    auto l = json::decode<AutomationListResponse>(body);
    EXPECT_EQ(l.limit, 0);
    EXPECT_TRUE(l.screen_read_available);
    EXPECT_TRUE(l.bindings.empty());
  }
  // One sequence may mix array-form and object-form records.
  auto l = json::decode<AutomationListResponse>(R"({"bindings":[["b1","p"],{"binding_id":"b2","phone_id":"p"}],"limit":3})");
  ASSERT_EQ(l.bindings.size(), 2u);
  EXPECT_EQ(l.bindings[1].binding_id, "b2");
  EXPECT_EQ(l.limit, 3);

  // Unknown keys may repeat; an escaped key matches its unescaped form.
  auto s = json::decode<DesiredStateResponse>(R"({"x":1,"x":[2],"desired\u005fstate":{"paused":null}})");
  EXPECT_EQ(s.desired_state, DesiredState::Paused);
  // The array form reads an enum member from its string too.
  EXPECT_EQ(json::decode<DesiredStateResponse>(R"(["running"])").desired_state, DesiredState::Running);
}

TEST(Record, DefaultsFollowTheStruct) {
  // Only can_edit is sent; the other booleans keep their true defaults.
  auto d = json::decode<ScriptDetail>(R"({"id":"s","can_edit":false})");
  EXPECT_FALSE(d.can_edit);
  EXPECT_TRUE(d.can_view_source);
  EXPECT_TRUE(d.can_publish);

  // Twelve elements: the rest keep their defaults (true for can_export and can_publish).
  auto a = json::decode<ScriptDetail>(
      R"(["s","n",null,3,"t",null,"l",7,true,false,false,false])");
  // The elements fill id, name, graph, version, updated_at, published_script_id, listing_id,
  // listing_version, source_hidden, source_locked, can_view_source and can_edit in that order.
  EXPECT_EQ(a.version, 3);
  EXPECT_EQ(a.listing_id, "l");
  EXPECT_EQ(a.listing_version, 7);
  EXPECT_TRUE(a.source_hidden);
  EXPECT_FALSE(a.can_view_source);
  EXPECT_FALSE(a.can_edit);
  EXPECT_TRUE(a.can_export);
  EXPECT_TRUE(a.can_publish);
}

// An unknown member a million levels deep is skipped without the depth limit that stops kept
// values such as graph, and the member after it is still read.
TEST(Record, UnknownMembersOfAnyDepthAreSkipped) {
  const std::size_t depth = 1'000'000;
  std::string body = "{\"x\":" + std::string(depth, '[') + std::string(depth, ']') + ",\"desired_state\":\"paused\"}";
  EXPECT_EQ(json::decode<DesiredStateResponse>(body).desired_state, DesiredState::Paused);
}

TEST(Record, KeptJsonText) {
  auto d = json::decode<ScriptDetail>(
      R"({"id":"s","graph":{"b":1, "a":[1.50, 2, -0, "\/\u00e9\u0001"]},"options":{},"permissions":{"k":1,"k":2}})");
  ASSERT_TRUE(d.graph);
  EXPECT_EQ(d.graph->text, "{\"a\":[1.5,2,0,\"/\xc3\xa9\\u0001\"],\"b\":1}");
  EXPECT_EQ(d.options->text, "{}");
  EXPECT_EQ(d.permissions->text, "{\"k\":2}");

  // For an optional JsonText, null and absence both leave it empty.
  auto n = json::decode<ScriptDetail>(R"({"id":"s","graph":null})");
  EXPECT_FALSE(n.graph);
  EXPECT_FALSE(json::decode<ScriptDetail>(R"({"id":"s"})").graph);

  // A required JsonText keeps null as the text "null", and 1e2 is written as 100.0 because it was
  // read as a float.
  auto o = json::decode<OptionsResponse>(R"({"definitions":null,"values":[1e2,{"z":true}]})");
  EXPECT_EQ(o.definitions.text, "null");
  EXPECT_EQ(o.values.text, "[100.0,{\"z\":true}]");

  // json_as_text returns null as its text, json_as_text_opt maps it to an empty result, and a bad
  // literal such as nil makes json_as_text_opt throw.
  json::Reader r(" null");
  EXPECT_EQ(json::json_as_text(r), "null");
  json::Reader r2(" null");
  EXPECT_FALSE(json::json_as_text_opt(r2));
  json::Reader r3("nil");
  EXPECT_THROW(json::json_as_text_opt(r3), json::DecodeError);
}

// to_value writes every member including defaults, with empty optionals as null and enums by name;
// to_string orders keys alphabetically and drops whitespace. JsonText is inserted as parsed JSON
// rather than as a string.
TEST(Record, EncodesEveryMember) {
  ScriptDetail d;
  d.id = "s";
  d.graph = json::JsonText{"{\"b\":[1,2.5]}"};
  d.listing_version = 4;
  json::Value v = json::to_value(d);
  EXPECT_EQ(json::to_string(v),
            "{\"can_edit\":true,\"can_export\":true,\"can_publish\":true,\"can_view_source\":true,"
            "\"capabilities\":[],\"graph\":{\"b\":[1,2.5]},\"id\":\"s\",\"listing_id\":null,\"listing_version\":4,"
            "\"name\":\"\",\"network_hosts\":[],\"options\":null,\"permissions\":null,\"published_script_id\":null,"
            "\"source_hidden\":false,\"source_locked\":false,\"updated_at\":\"\",\"version\":0}");
  EXPECT_EQ(json::to_string(json::to_value(DesiredStateResponse{DesiredState::Paused})),
            "{\"desired_state\":\"paused\"}");
  // Because JsonText is parsed on the way out, unparsable text makes to_value throw DecodeError.
  d.graph = json::JsonText{"{,}"};
  EXPECT_THROW(json::to_value(d), json::DecodeError);
}

TEST(Record, DenyUnknownMembers) {
  try {
    json::decode<OptionChoice>(R"({"value":"a","label":"b","extra":1})");
    FAIL();
  } catch (const json::DecodeError& e) {
    // Column 33 is the colon after "extra", which spans columns 26 to 32.
    EXPECT_EQ(e.message(), "unknown field `extra`, expected `value` or `label`");
    EXPECT_EQ(e.column(), 33u);
  }
  EXPECT_FALSE(json::decode<OptionChoice>(R"({"value":"a"})").label);
  // deny_unknown still accepts the array form.
  EXPECT_EQ(json::decode<OptionChoice>(R"(["a"])").value, "a");
  // The count in the message is every declared member, 2, not just the required ones.
  EXPECT_EQ(decode_failure<OptionChoice>("[]").message, "invalid length 0, expected struct OptionChoice with 2 elements");
}

// Argument records read from parsed values (tool calls): no positions, and
// a few messages of their own.
struct MacroArgs {
  std::string macro;
};

const json::Record<MacroArgs>& json_record(const MacroArgs*) {
  static const json::Record<MacroArgs> r("MacroArgs", {json::required<&MacroArgs::macro>("macro")});
  return r;
}

struct PutArgs {
  std::string macro;
  // A json::Value member holds any JSON, so the required graph accepts null, as shown at the end
  // of FromParsedValues.
  json::Value graph;
  std::optional<std::int64_t> expected_version;
  bool allow_invalid = false;
};

const json::Record<PutArgs>& json_record(const PutArgs*) {
  static const json::Record<PutArgs> r("PutArgs", {
                                                      json::required<&PutArgs::macro>("macro"),
                                                      json::required<&PutArgs::graph>("graph"),
                                                      json::field<&PutArgs::expected_version>("expected_version"),
                                                      json::field<&PutArgs::allow_invalid>("allow_invalid"),
                                                  });
  return r;
}

struct CreateArgs {
  // The first member is optional and the second required, so the array form must reach region.
  std::optional<std::uint8_t> tier;
  std::string region;
  std::optional<std::string> name;
};

const json::Record<CreateArgs>& json_record(const CreateArgs*) {
  static const json::Record<CreateArgs> r("CreateArgs", {
                                                            json::field<&CreateArgs::tier>("tier"),
                                                            json::required<&CreateArgs::region>("region"),
                                                            json::field<&CreateArgs::name>("name"),
                                                        });
  return r;
}

enum class VarsAction { List, Set, Rm };

// From a parsed value, a VarsAction must be a string or a map with exactly one key whose value is
// null.
const json::Enum<VarsAction>& json_enum(const VarsAction*) {
  static const json::Enum<VarsAction> e{{"list", VarsAction::List}, {"set", VarsAction::Set}, {"rm", VarsAction::Rm}};
  return e;
}

// A record whose "macro" key is read only after the others were checked.
struct BindArgs {
  std::string node;
  std::string pin;
  std::optional<json::Value> macro_raw;
  std::optional<std::string> macro;
};

// Called by on_unknown for each undeclared key: "macro" is kept as a raw Value and any other key
// is skipped, so each branch consumes the member's value before the next key is read.
void keep_target(json::Reader& r, std::string_view key, BindArgs& out) {
  if (key == "macro") {
    out.macro_raw = r.value();
  } else {
    r.skip();
  }
}

// Called by on_finish after all members are read, so required-member errors come first:
// {"macro":5} reports the missing node before the macro's type is checked.
void read_target(json::Reader&, BindArgs& out) {
  if (out.macro_raw) out.macro = json::from_value<std::optional<std::string>>(*out.macro_raw);
}

// object_only rejects the array form, "invalid type: sequence, expected struct BindArgs".
const json::Record<BindArgs>& json_record(const BindArgs*) {
  static const json::Record<BindArgs> r = json::Record<BindArgs>("BindArgs",
                                                                 {
                                                                     json::required<&BindArgs::node>("node"),
                                                                     json::required<&BindArgs::pin>("pin"),
                                                                 })
                                              .object_only()
                                              .on_unknown<keep_target>()
                                              .on_finish<read_target>();
  return r;
}

// from_value works on a parsed tree, so errors carry no position: line is 0 and what() is the bare
// message.
template <typename T>
std::string value_failure(const char* text) {
  try {
    json::from_value<T>(json::parse(text));
  } catch (const json::DecodeError& e) {
    EXPECT_EQ(e.line(), 0u);
    return e.what();
  }
  return "decoded";
}

// From parsed values an over-long array gives "invalid length N, expected fewer elements in
// array", and enums need a string or a single-key map.
TEST(Record, FromParsedValues) {
  const std::pair<std::function<std::string(const char*)>, std::pair<const char*, const char*>> cases[] = {
      {value_failure<MacroArgs>, {"{}", "missing field `macro`"}},
      {value_failure<MacroArgs>, {"null", "invalid type: null, expected struct MacroArgs"}},
      {value_failure<MacroArgs>, {"[\"abc\",1]", "invalid length 2, expected fewer elements in array"}},
      {value_failure<MacroArgs>, {"[\"abc\",1,[2,3],{}]", "invalid length 4, expected fewer elements in array"}},
      {value_failure<MacroArgs>, {"{\"Macro\":\"m\"}", "missing field `macro`"}},
      {value_failure<PutArgs>, {"{\"macro\":\"m\"}", "missing field `graph`"}},
      // Members are walked in key order: allow_invalid comes before macro.
      {value_failure<PutArgs>, {"{\"macro\":1,\"allow_invalid\":\"yes\"}", "invalid type: string \"yes\", expected a boolean"}},
      {value_failure<PutArgs>, {"{\"macro\":\"m\",\"graph\":1,\"expected_version\":3.0}",
                                "invalid type: floating point `3.0`, expected i64"}},
      {value_failure<CreateArgs>, {"[]", "invalid length 1, expected struct CreateArgs with 3 elements"}},
      {value_failure<CreateArgs>, {"[2]", "invalid length 1, expected struct CreateArgs with 3 elements"}},
      {value_failure<CreateArgs>, {"{\"region\":\"r\",\"tier\":300}", "invalid value: integer `300`, expected u8"}},
      {value_failure<VarsAction>, {"\"remove\"", "unknown variant `remove`, expected one of `list`, `set`, `rm`"}},
      {value_failure<VarsAction>, {"{\"rm\":1}", "invalid type: integer `1`, expected unit"}},
      {value_failure<VarsAction>, {"{}", "invalid value: map, expected map with a single key"}},
      {value_failure<VarsAction>, {"{\"zz\":null,\"rm\":null}", "invalid value: map, expected map with a single key"}},
      {value_failure<VarsAction>, {"null", "invalid type: null, expected string or map"}},
      {value_failure<VarsAction>, {"[\"rm\"]", "invalid type: sequence, expected string or map"}},
      {value_failure<BindArgs>, {"[\"m\",\"n\",\"p\"]", "invalid type: sequence, expected struct BindArgs"}},
      {value_failure<BindArgs>, {"{\"macro\":5}", "missing field `node`"}},
      {value_failure<BindArgs>, {"{\"macro\":5,\"node\":\"a\",\"pin\":\"b\"}", "invalid type: integer `5`, expected a string"}},
  };
  for (const auto& [fail, c] : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(fail(c.first), c.second);
  }

  // The required graph accepts null, and the absent allow_invalid keeps false.
  auto put = json::from_value<PutArgs>(json::parse(R"({"macro":"m","graph":null})"));
  EXPECT_TRUE(put.graph.is_null());
  EXPECT_FALSE(put.allow_invalid);
  // In the array form the second element goes to graph; the absent expected_version stays empty.
  auto arr = json::from_value<PutArgs>(json::parse(R"(["m",{}])"));
  EXPECT_TRUE(arr.graph.is_object());
  EXPECT_FALSE(arr.expected_version);
  // The single-key map form selects the variant named by its key.
  EXPECT_EQ(json::from_value<VarsAction>(json::parse(R"({"rm":null})")), VarsAction::Rm);
  // "color" is skipped by keep_target, while "macro" is kept raw and converted by read_target.
  auto bind = json::from_value<BindArgs>(json::parse(R"({"node":"a","pin":"b","color":"red","macro":"m"})"));
  EXPECT_EQ(bind.macro, "m");
  // The first element fills the optional tier and the second the required region.
  EXPECT_EQ(json::from_value<CreateArgs>(json::parse("[2,\"eu\"]")).tier, 2);
}

}  // namespace
