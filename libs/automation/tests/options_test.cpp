/*
 * Checks the option layer against exact expected messages. Menu text is read by de_option_defs and
 * judged by check_option_defs. A single value is judged against one definition by
 * check_option_value. Node parameter values go from JSON through param_value_from_json to
 * check_param_literal. Text reader failures arrive as json::DecodeError with a line, while
 * option_defs_from_json gives the same wording as a string with no position. Each case compares
 * the whole ordered message list, so both order and repeats matter.
 */
#include "jorvanteli/automation/options.hpp"

#include <gtest/gtest.h>

#include "jorvanteli/automation/metadata.hpp"
#include "jorvanteli/automation/registry.hpp"
#include "jorvanteli/json/error.hpp"
#include "jorvanteli/json/value.hpp"

namespace jorvanteli::automation {
namespace {

// Reads the menu with the strict text reader, then applies the rules. A reader error would throw
// out of the test instead of becoming a message, so each menu passed here must be readable JSON
// with known members.
std::vector<std::string> menu_messages(std::string_view menu) {
  return check_option_defs(de_option_defs(menu));
}

TEST(Options, MenuRulesInOrder) {
  // An empty messages list means check_option_defs reports nothing for that menu. Otherwise the
  // list is the exact sequence expected, repeats included.
  struct Case {
    std::string menu;
    std::vector<std::string> messages;
  };
  // Each byte limit is probed on both sides: 128 and 129 for keys, 256 and 257 for labels, 2048
  // and 2049 for help.
  const std::string k128(128, 'k'), k129(129, 'k'), l256(256, 'l'), l257(257, 'l'), h2048(2048, 'h'),
      h2049(2049, 'h');
  // Wraps a member list in braces to make one definition; cases join these with commas inside
  // brackets to form a menu.
  auto def = [](std::string members) { return "{" + members + "}"; };
  std::string two_byte_200;  // 100 two-byte characters
  // This gives 200 bytes in 100 characters. The label passes because the limit is counted in
  // bytes, and 200 is within 256.
  for (int i = 0; i < 100; ++i) two_byte_200 += "\xC3\xA9";
  // A definition that breaks no rule. Cases append members to it, or write their own when the key,
  // label or type must differ.
  const std::string base = R"("key":"k","label":"L","type":"int","default":1)";
  // Checking goes on after a failure, so one definition can give several messages. Three identical
  // definitions give two repeat messages, one for each after the first. Min 10 with max 1 also
  // tests the default 1 against min. Max_len 0 also holds the default to 0 bytes. Empty choices
  // also fail the default. A step of 0.5 fails on an int but passes on a float.
  const std::vector<Case> cases = {
      {"[]", {}},
      {"[" + def(base) + "]", {}},
      // rule 1: keys
      {"[" + def(R"("key":"a.b:c-d_E9","label":"L","type":"int","default":1)") + "]", {}},
      {"[" + def(R"("key":")" + k128 + R"(","label":"L","type":"int","default":1)") + "]", {}},
      {"[" + def(R"("key":")" + k129 + R"(","label":"L","type":"int","default":1)") + "]",
       {"key must be 1..=128 bytes of letters, digits and _ . : -"}},
      {"[" + def(R"("key":"a b","label":"L","type":"int","default":1)") + "]",
       {"key must be 1..=128 bytes of letters, digits and _ . : -"}},
      {"[" + def(R"("key":"ä","label":"L","type":"int","default":1)") + "]",
       {"key must be 1..=128 bytes of letters, digits and _ . : -"}},
      // rule 2: repeated keys, every repetition
      {"[" + def(base) + "," + def(base) + "," + def(base) + "]",
       {"key is used by more than one option", "key is used by more than one option"}},
      // rules 3 to 5: label, group, help
      {"[" + def(R"("key":"k","type":"int","default":1,"label":")" + l256 + R"(")") + "]", {}},
      {"[" + def(R"("key":"k","type":"int","default":1,"label":")" + two_byte_200 + R"(")") + "]", {}},
      {"[" + def(R"("key":"k","type":"int","default":1,"label":")" + l257 + R"(")") + "]", {"label must be 1..=256 bytes"}},
      {"[" + def(base + R"(,"group":"")") + "]", {"group must be 1..=256 bytes"}},
      {"[" + def(base + R"(,"group":null,"help":null)") + "]", {}},
      {"[" + def(base + R"(,"help":")" + h2048 + R"(")") + "]", {}},
      {"[" + def(base + R"(,"help":")" + h2049 + R"(")") + "]", {"help is limited to 2048 bytes"}},
      // rules 6 to 9: bounds and step
      {"[" + def(R"("key":"k","label":"L","type":"bool","default":true,"min":5,"max":1)") + "]",
       {"min, max and step apply to int and float only", "min is greater than max"}},
      {"[" + def(base + R"(,"min":0.5)") + "]",
       {"min and max of an int must be whole numbers"}},
      {"[" + def(R"("key":"k","label":"L","type":"float","default":1,"min":0.5)") + "]", {}},
      {"[" + def(base + R"(,"min":10,"max":1)") + "]", {"min is greater than max", "default must be at least 10"}},
      {"[" + def(base + R"(,"min":1,"max":1)") + "]", {}},
      {"[" + def(base + R"(,"step":0)") + "]", {"step must be positive"}},
      {"[" + def(base + R"(,"step":-1)") + "]", {"step must be positive"}},
      {"[" + def(base + R"(,"step":0.5)") + "]", {"step must be positive"}},
      {"[" + def(base + R"(,"step":2)") + "]", {}},
      {"[" + def(R"("key":"k","label":"L","type":"float","default":1,"step":0.5)") + "]", {}},
      // rule 10: choices
      {"[" + def(R"("key":"k","label":"L","type":"select","default":"a","choices":[{"value":"a"},["b","B"]])") + "]", {}},
      {"[" + def(R"("key":"k","label":"L","type":"select","default":"a","choices":[])") + "]",
       {"a select needs 1..=256 unique choices of 1..=256 bytes", "default is not one of the choices"}},
      {"[" + def(R"("key":"k","label":"L","type":"select","default":"a","choices":[{"value":"a"},{"value":"a"}])") + "]",
       {"a select needs 1..=256 unique choices of 1..=256 bytes"}},
      {"[" + def(R"("key":"k","label":"L","type":"select","default":"a","choices":[{"value":"a"},{"value":""}])") + "]",
       {"a select needs 1..=256 unique choices of 1..=256 bytes"}},
      {"[" + def(R"("key":"k","label":"L","type":"string","default":"a","choices":[])") + "]",
       {"choices apply to select only"}},
      // rule 11: max_len
      {"[" + def(R"("key":"k","label":"L","type":"string","default":"a","max_len":4096)") + "]", {}},
      {"[" + def(R"("key":"k","label":"L","type":"string","default":"a","max_len":0)") + "]",
       {"max_len must be 1..=4096", "default must be at most 0 bytes"}},
      {"[" + def(R"("key":"k","label":"L","type":"string","default":"a","max_len":4097)") + "]",
       {"max_len must be 1..=4096"}},
      {"[" + def(base + R"(,"max_len":10)") + "]", {"max_len applies to string only"}},
      // rule 12: defaults
      {"[" + def(R"("key":"k","label":"L","type":"int","default":3.0)") + "]", {"default must be a whole number"}},
      {"[" + def(R"("key":"k","label":"L","type":"int","default":{"type":"int","value":5})") + "]",
       {"default must be a finite number"}},
      // several problems on one definition, in rule order
      {"[" + def(R"("key":"","label":"","type":"string","default":5,"step":1,"max_len":10)") + "]",
       {"key must be 1..=128 bytes of letters, digits and _ . : -", "label must be 1..=256 bytes",
        "min, max and step apply to int and float only", "default must be text"}},
  };
  for (const auto& c : cases) {
    // The trace is cut to 200 bytes because several menus carry strings of over 2000 bytes.
    SCOPED_TRACE(c.menu.substr(0, 200));
    EXPECT_EQ(menu_messages(c.menu), c.messages);
  }

  // 1025 bool definitions keyed k0 to k1024 exceed the 1024-option limit by one, and the expected
  // result is that single count message.
  std::string big = "[";
  for (int i = 0; i < 1025; ++i) big += (i ? "," : "") + def(R"("key":"k)" + std::to_string(i) + R"(","label":"L","type":"bool","default":false)");
  EXPECT_EQ(menu_messages(big + "]"), std::vector<std::string>{"a menu may have at most 1024 options"});
  // Cutting at the last ",{" drops the final definition and leaves exactly 1024, which passes. No
  // key or label here contains that pair, so rfind finds the separator.
  EXPECT_TRUE(menu_messages(big.substr(0, big.rfind(",{")) + "]").empty());
}

TEST(Options, ValuesAgainstTheirDefinition) {
  // Each case reads one definition and checks one value against it. Message is the exact text
  // check_option_value returns.
  struct Case {
    const char* def;    // members beyond key, label and default
    const char* value;
    const char* message;  // nullptr: passes
  };
  // 9223372036854775808 is one past the int64 maximum and is refused as not whole. The bound 1e21
  // is printed in full digits in the message. A select without choices refuses "a". A value of
  // -0.0 counts as within 0..=1. A colour's a channel is optional, but an unknown member such as
  // alpha fails the whole colour.
  const Case cases[] = {
      {R"("type":"bool")", "true", nullptr},
      {R"("type":"bool")", R"("true")", "must be true or false"},
      {R"("type":"int")", "3", nullptr},
      {R"("type":"int")", "3.0", "must be a whole number"},
      {R"("type":"int")", "9223372036854775808", "must be a whole number"},
      {R"("type":"int")", R"("3")", "must be a finite number"},
      {R"("type":"int")", "null", "must be a finite number"},
      {R"("type":"int","min":1)", "0", "must be at least 1"},
      {R"("type":"float","max":2.5)", "3", "must be at most 2.5"},
      {R"("type":"float","max":1e21)", "1e22", "must be at most 1000000000000000000000"},
      {R"("type":"string")", "\"\"", nullptr},
      {R"("type":"string","max_len":10)", R"("hello world")", "must be at most 10 bytes"},
      {R"("type":"string")", "5", "must be text"},
      {R"("type":"select","choices":[{"value":"a"},{"value":"b"}])", R"("c")", "is not one of the choices"},
      {R"("type":"select","choices":[{"value":"a"},{"value":"b"}])", "1", "must be one of the choices"},
      {R"("type":"select")", R"("a")", "is not one of the choices"},
      {R"("type":"key")", R"("KeyW")", nullptr},
      {R"("type":"key")", R"("w")", "is not a known key"},
      {R"("type":"key")", "5", "must be a key name"},
      {R"("type":"color")", R"({"r":255,"g":0,"b":0})", nullptr},
      {R"("type":"color")", R"({"r":255,"g":0,"b":0,"a":128})", nullptr},
      {R"("type":"color")", R"({"r":255,"g":0})", "must be {r, g, b, a?} with whole channels 0..=255"},
      {R"("type":"color")", R"({"r":1.0,"g":0,"b":0})", "must be {r, g, b, a?} with whole channels 0..=255"},
      {R"("type":"color")", R"({"r":256,"g":0,"b":0})", "must be {r, g, b, a?} with whole channels 0..=255"},
      {R"("type":"color")", R"({"r":-1,"g":0,"b":0})", "must be {r, g, b, a?} with whole channels 0..=255"},
      {R"("type":"color")", R"({})", "must be {r, g, b, a?} with whole channels 0..=255"},
      {R"("type":"color")", R"({"r":1,"g":2,"b":3,"alpha":4})", "must be {r, g, b, a?} with whole channels 0..=255"},
      {R"("type":"color")", R"("red")", "must be a colour object"},
      {R"("type":"position")", R"({"x":0.5,"y":0.5})", nullptr},
      {R"("type":"position")", R"({"x":0,"y":1})", nullptr},
      {R"("type":"position")", R"({"x":-0.0,"y":0})", nullptr},
      {R"("type":"position")", R"({"x":1.5,"y":0})", "must be {x, y} with both in 0..=1"},
      {R"("type":"position")", R"({"x":0.5})", "must be {x, y} with both in 0..=1"},
      {R"("type":"position")", R"({"x":0.5,"y":0.5,"z":0})", "must be {x, y} with both in 0..=1"},
      {R"("type":"position")", "[0.5, 0.5]", "must be a position"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.def) + " " + c.value);
    // Every case shares key k, label L and a null default. de_option_defs reads without applying
    // the menu rules, so the null default does not stop the read, and only the value is judged.
    auto defs = de_option_defs(std::string(R"([{"key":"k","label":"L","default":null,)") + c.def + "}]");
    // at(0) throws instead of reading past the end if the reader returned no definition.
    auto m = check_option_value(defs.at(0), json::parse(c.value));
    if (c.message) {
      // value_or shows "(passes)" in the failure output when a message was expected but none came.
      EXPECT_EQ(m.value_or("(passes)"), c.message);
    } else {
      // The streamed *m is evaluated only when the assertion fails, which is when m holds a
      // message.
      EXPECT_FALSE(m) << *m;
    }
  }
}

TEST(Options, Readers) {
  struct Case {
    const char* menu;
    const char* message;  // the reader's message, without position
  };
  // The type member also reads as a single-key map, so {"int":1} fails as a payload on a variant
  // that takes none. A choice can also be an array, and the empty array fails on its length.
  const Case cases[] = {
      {R"({})", "invalid type: map, expected a sequence"},
      {R"([{"key":"k","type":"int","label":"L","default":1,"name":"x"}])",
       "unknown field `name`, expected one of `key`, `type`, `label`, `help`, `group`, `default`, `min`, `max`, `step`, `choices`, `max_len`"},
      {R"([{"key":"k","type":"int","label":"L"}])", "missing field `default`"},
      {R"([{"type":"int","label":"L","default":1}])", "missing field `key`"},
      {R"([{"key":"k","type":"integer","label":"L","default":1}])",
       "unknown variant `integer`, expected one of `bool`, `int`, `float`, `string`, `select`, `key`, `color`, `position`"},
      {R"([{"key":"k","type":"int","label":"L","default":1,"max_len":-1}])", "invalid value: integer `-1`, expected u32"},
      {R"([{"key":"k","type":"int","label":"L","default":1,"max_len":1.5}])", "invalid type: floating point `1.5`, expected u32"},
      {R"([{"key":"k","type":"int","label":"L","default":1,"key":"j"}])", "duplicate field `key`"},
      {R"([{"key":"k","type":"select","label":"L","default":1,"choices":[{"value":"a","extra":1}]}])",
       "unknown field `extra`, expected `value` or `label`"},
      {R"([{"key":"k","type":"select","label":"L","default":1,"choices":[[]]}])",
       "invalid length 0, expected struct OptionChoice with 2 elements"},
      {R"([{"key":"k","type":{"int":1},"label":"L","default":1}])", "invalid type: integer `1`, expected unit"},
      // The array form lists every member, the optional ones too.
      {R"([["k","int","L",null,null,1]])", "invalid length 6, expected struct OptionDef with 11 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.menu);
    try {
      de_option_defs(c.menu);
      ADD_FAILURE() << "accepted";
    } catch (const json::DecodeError& e) {
      EXPECT_EQ(e.message(), c.message);
      EXPECT_EQ(e.line(), 1u);
    }
    // From a value (where a repeated key keeps its last value): the same
    // message without a position.
    if (std::string_view(c.message).rfind("duplicate", 0) == 0) continue;
    // option_defs_from_json returns either the definitions or a message. Here the message is
    // required, with the same wording as the text reader.
    auto r = option_defs_from_json(json::parse(c.menu));
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_EQ(std::get<std::string>(r), c.message);
  }
  // Forms the reader accepts: type as a single-key map with null, null help and choice label, a
  // choice as a one-element array with no label, min on a select since the reader applies no
  // rules, and a null default kept as NullValue.
  auto ok = de_option_defs(
      R"([{"key":"k","type":{"select":null},"label":"L","default":null,"help":null,"choices":[["a"],{"value":"b","label":null}],"min":1}])");
  ASSERT_EQ(ok.size(), 1u);
  EXPECT_EQ(ok[0].type, OptionType::Select);
  EXPECT_EQ(ok[0].choices->size(), 2u);
  EXPECT_FALSE((*ok[0].choices)[0].label);
  EXPECT_EQ(ok[0].min, 1.0);
  EXPECT_TRUE(std::holds_alternative<NullValue>(ok[0].default_value));
  // The array form in member order: key, type, label, help, group, default, min, then max, step,
  // choices and max_len all null.
  auto array = de_option_defs(R"([["k","int","L",null,"G",5,1,null,null,null,null]])");
  ASSERT_EQ(array.size(), 1u);
  EXPECT_EQ(array[0].group, "G");
  EXPECT_EQ(array[0].min, 1.0);
  EXPECT_EQ(array[0].default_value, ParamValue(std::int64_t{5}));
  auto from_value = option_defs_from_json(json::parse(R"([{"key":"k","type":{"int":null,"float":null},"label":"L","default":1}])"));
  // A type map with two keys fails here, because the value reader needs exactly one variant key.
  EXPECT_EQ(std::get<std::string>(from_value), "invalid value: map, expected map with a single key");

  // The lenient reader of graph values: every default must pass its type.
  auto graph = [](std::string options) { return json::parse(R"({"version":1,"nodes":[],"options":)" + options + "}"); };
  // Both definitions are kept even though the key repeats, a label is empty and the step is
  // negative. This reader does not apply those menu rules.
  EXPECT_EQ(read_graph_options_value(graph(R"([{"key":"a","type":"int","label":"","default":3,"step":-1},{"key":"a","type":"bool","label":"B","default":true}])")).size(), 2u);
  // One bool default of 1 fails its type and the result is empty, so the valid first definition is
  // dropped too.
  EXPECT_TRUE(read_graph_options_value(graph(R"([{"key":"a","type":"int","label":"A","default":3},{"key":"b","type":"bool","label":"B","default":1}])")).empty());
  EXPECT_TRUE(read_graph_options_value(graph("null")).empty());
  // A graph value that is an array rather than an object also gives no options.
  EXPECT_TRUE(read_graph_options_value(json::parse("[]")).empty());
}

// option_ref_key returns the key from raw JSON holding the single member "$option" with a string
// value, an empty string included. The other forms tried give nothing: a non-string key, an extra
// member, a plain string, or a string literal with the same text.
TEST(Options, OptionReferences) {
  EXPECT_EQ(option_ref_key(RawJson{R"({"$option":"interval"})"}), "interval");
  EXPECT_EQ(option_ref_key(RawJson{R"({"$option":""})"}), "");
  EXPECT_FALSE(option_ref_key(RawJson{R"({"$option":5})"}));
  EXPECT_FALSE(option_ref_key(RawJson{R"({"$option":"a","b":1})"}));
  EXPECT_FALSE(option_ref_key(std::string(R"({"$option":"a"})")));
  EXPECT_FALSE(option_ref_key(LiteralValue{LiteralValue::Kind::Str, std::string("a")}));
}

TEST(Options, ParamChecks) {
  // Builds a ParamSpec named p with only type and options set; the other fields keep their
  // defaults.
  auto spec = [](ParamType t, std::vector<std::string> options = {}) {
    ParamSpec p;
    p.name = "p";
    p.type = t;
    p.options = std::move(options);
    return p;
  };
  // No message becomes an empty string, so results compare as plain strings.
  auto check = [](const ParamSpec& s, std::string_view json_text) {
    auto r = check_param_literal(s, param_value_from_json(json::parse(json_text)));
    return r ? std::string(*r) : std::string();
  };
  const ParamSpec i = spec(ParamType::Int), f = spec(ParamType::Float), b = spec(ParamType::Bool),
                  s = spec(ParamType::String), lr = spec(ParamType::String, {"left", "right"}),
                  l = spec(ParamType::Literal), c = spec(ParamType::Color), t = spec(ParamType::TypeId, {"int"});
  const std::string ref = R"({"$option":"x"})";
  // A well-formed option reference passes for each parameter type, including the ones limited to
  // an options list.
  for (const ParamSpec* p : {&i, &f, &b, &s, &lr, &l, &c, &t}) EXPECT_EQ(check(*p, ref), "");
  EXPECT_EQ(check(i, "3"), "");
  // 3.0 passes an Int parameter. This differs from an int option value, where the same text fails
  // as not whole.
  EXPECT_EQ(check(i, "3.0"), "");
  EXPECT_EQ(check(i, "3.5"), "not an integer");
  // Malformed references are not taken as references and fail the int check like any other object.
  EXPECT_EQ(check(i, R"({"$option":5})"), "not an integer");
  EXPECT_EQ(check(i, R"({"$option":"a","b":1})"), "not an integer");
  EXPECT_EQ(check(i, R"({"type":"int","value":5})"), "not an integer");
  EXPECT_EQ(check(f, "3"), "");
  EXPECT_EQ(check(f, "3.5"), "");
  EXPECT_EQ(check(f, "true"), "not a finite number");
  EXPECT_EQ(check(b, "null"), "not a boolean");
  EXPECT_EQ(check(s, "5"), "not a plain string");
  EXPECT_EQ(check(s, R"("anything")"), "");
  // Options match exactly, so a difference in case fails.
  EXPECT_EQ(check(lr, R"("Left")"), R"("value" is not an option)");
  EXPECT_EQ(check(lr, R"("up")"), R"("value" is not an option)");
  EXPECT_EQ(check(lr, R"("right")"), "");
  EXPECT_EQ(check(t, R"("float")"), R"("value" is not an option)");
  EXPECT_EQ(check(l, "3"), "not a literal object");
  EXPECT_EQ(check(l, R"({"type":"bbox","value":[1,2,3,4]})"), "");
  EXPECT_EQ(check(c, R"({"r":0,"g":0,"b":0})"), "");
  EXPECT_EQ(check(c, R"({"r":0,"g":0,"b":0,"a":255})"), "");
  // One message covers each malformed colour object below, including the typed-literal wrapper,
  // which a Color parameter does not unwrap.
  const std::string bad = "not a colour {r, g, b, a?} of whole channels 0..=255";
  for (const char* v : {R"({"r":256,"g":0,"b":0})", R"({"r":-1,"g":0,"b":0})", R"({"r":1.0,"g":0,"b":0})",
                        R"({"r":1,"g":2})", "{}", R"({"r":1,"g":2,"b":3,"alpha":4})",
                        R"({"type":"color","value":{"r":1,"g":2,"b":3,"a":4}})"}) {
    EXPECT_EQ(check(c, v), bad) << v;
  }
  EXPECT_EQ(check(c, R"("red")"), "not a colour object");
}

}  // namespace
}  // namespace jorvanteli::automation
