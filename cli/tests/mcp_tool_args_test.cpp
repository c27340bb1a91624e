// Tool arguments read into the commands' records: what is accepted as
// what, and the exact text of the first fault of each refused value.
#include <gtest/gtest.h>

#include <functional>

#include "app_error_support.hpp"
#include "jorvanteli/json/value.hpp"
#include "mcp/tool_args.hpp"

namespace jorvanteli::cli::mcp {
namespace {

template <typename A>
A read(const char* arguments) {
  // Parses the text and reads the record; a refusal surfaces as a thrown AppError.
  return read_tool_args<A>(json::parse(arguments));
}

// The message of the refusal, or "read" when the arguments were read.
template <typename A>
std::string refusal(const char* arguments) {
  // Any other exception type escapes and fails the test. For an AppError, the code is checked as
  // well as the message being returned.
  try {
    read<A>(arguments);
  } catch (const AppError& e) {
    EXPECT_EQ(error_code(e), "invalid_argument");
    return e.what();
  }
  return "read";
}

struct Case {
  // Holds refusal<A> for one record type, so rows of different types share a single table.
  std::function<std::string(const char*)> refusal;
  const char* arguments;
  const char* message;
};

TEST(ToolArgs, RefusalsNameTheFirstFault) {
  // Every message starts with "arguments: " and names the first fault only. Field names are
  // case-sensitive (`Macro` is not `macro`), and record names appear as the messages give them.
  // Object members are examined in key order. In {"macro":1,"allow_invalid":"yes"}, the
  // allow_invalid fault is reported even though macro is also wrong. Exponent forms such as 1e3
  // count as floating point even when whole. Enumerations accept a string or a single-key map
  // whose value is null. Graph-edit records refuse arrays, and their target is read after every
  // other member.
  const Case cases[] = {
      // Shapes, and the record names the messages carry.
      {refusal<MacroArgs>, "{}", "arguments: missing field `macro`"},
      {refusal<MacroArgs>, R"({"Macro":"m"})", "arguments: missing field `macro`"},
      {refusal<MacroArgs>, "null", "arguments: invalid type: null, expected struct MacroArgs"},
      {refusal<MacroArgs>, R"(["abc",1])", "arguments: invalid length 2, expected fewer elements in array"},
      {refusal<PhoneArgs>, "[]", "arguments: invalid length 0, expected struct PhoneArgs with 1 element"},
      {refusal<PrivateArgs>, R"({"macro":"m"})", "arguments: missing field `private`"},
      {refusal<PrivateArgs>, R"(["m"])", "arguments: invalid length 1, expected struct PrivateArgs with 2 elements"},
      {refusal<MacroRenameArgs>, R"(["m"])",
       "arguments: invalid length 1, expected struct RenameArgs with 2 elements"},
      {refusal<RenameArgs>, "7", "arguments: invalid type: integer `7`, expected struct RenameArgs"},
      {refusal<HistoryArgs>, "null", "arguments: invalid type: null, expected struct HistoryArgs"},
      // Array forms stop at the first required member they miss.
      {refusal<CreateArgs>, "[]", "arguments: invalid length 1, expected struct CreateArgs with 5 elements"},
      {refusal<CreateArgs>, "[2]", "arguments: invalid length 1, expected struct CreateArgs with 5 elements"},
      {refusal<TapArgs>, R"(["p",1])", "arguments: invalid length 2, expected struct TapArgs with 5 elements"},
      {refusal<SwipeArgs>, R"(["p",1,2,3])", "arguments: invalid length 4, expected struct SwipeArgs with 7 elements"},
      {refusal<AutoclickerArgs>, R"(["p"])",
       "arguments: invalid length 1, expected struct AutoclickerArgs with 5 elements"},
      {refusal<PublishArgs>, R"(["m",null,null,null,true,1])",
       "arguments: invalid length 6, expected fewer elements in array"},
      // Members in key order: allow_invalid is looked at before macro.
      {refusal<PutArgs>, R"({"macro":"m"})", "arguments: missing field `graph`"},
      {refusal<PutArgs>, R"({"macro":1,"allow_invalid":"yes"})",
       "arguments: invalid type: string \"yes\", expected a boolean"},
      {refusal<PutArgs>, R"({"macro":"m","graph":{},"expected_version":3.0})",
       "arguments: invalid type: floating point `3.0`, expected i64"},
      {refusal<TapArgs>, R"({"phone":"p","x":1})", "arguments: missing field `y`"},
      // Null is absent only where a member may be left out.
      {refusal<ConfirmedMacroArgs>, R"({"macro":"m","confirm":null})",
       "arguments: invalid type: null, expected a boolean"},
      {refusal<ConfirmedPhoneArgs>, R"({"phone":"p","confirm":null})",
       "arguments: invalid type: null, expected a boolean"},
      {refusal<RunArgs>, R"({"phone":"p","macro":"m","reset_options":null})",
       "arguments: invalid type: null, expected a sequence"},
      {refusal<OptionsResetArgs>, R"({"phone":"p","macro":"m","keys":[1]})",
       "arguments: invalid type: integer `1`, expected a string"},
      {refusal<OptionsSetArgs>, R"({"phone":"p","macro":"m","values":[]})",
       "arguments: invalid type: sequence, expected a map"},
      {refusal<KeyArgs>, R"({"phone":"p","keys":"home"})",
       "arguments: invalid type: string \"home\", expected a sequence"},
      // Numbers: widths, signs and fractions.
      {refusal<MarketArgs>, R"({"limit":-1})", "arguments: invalid value: integer `-1`, expected u32"},
      {refusal<MarketArgs>, R"({"limit":4294967296})",
       "arguments: invalid value: integer `4294967296`, expected u32"},
      {refusal<HistoryArgs>, R"({"limit":-1})", "arguments: invalid value: integer `-1`, expected u32"},
      {refusal<LogsArgs>, R"({"phone":"p","macro":"m","tail":-1})",
       "arguments: invalid value: integer `-1`, expected usize"},
      {refusal<CreateArgs>, R"({"region":"eu","tier":300})", "arguments: invalid value: integer `300`, expected u8"},
      {refusal<TapArgs>, R"({"phone":"p","x":2147483648,"y":0})",
       "arguments: invalid value: integer `2147483648`, expected i32"},
      {refusal<TapArgs>, R"({"phone":"p","x":1.5,"y":0})",
       "arguments: invalid type: floating point `1.5`, expected i32"},
      {refusal<ScreenshotArgs>, R"({"phone":"p","settle_ms":-5})",
       "arguments: invalid value: integer `-5`, expected u64"},
      {refusal<InstallArgs>, R"({"listing":"l","version":1e3})",
       "arguments: invalid type: floating point `1000.0`, expected i64"},
      {refusal<ScreenshotArgs>, R"({"phone":"p","path":5})", "arguments: invalid type: integer `5`, expected path string"},
      // Enumerations.
      {refusal<AutoclickerArgs>, R"({"phone":"p","action":"fast"})",
       "arguments: unknown variant `fast`, expected one of `on`, `off`, `status`"},
      {refusal<AutoclickerArgs>, R"({"phone":"p","action":{"off":1}})",
       "arguments: invalid type: integer `1`, expected unit"},
      {refusal<AutoclickerArgs>, R"({"phone":"p","action":5})",
       "arguments: invalid type: integer `5`, expected string or map"},
      {refusal<AutoclickerArgs>, R"({"phone":"p","action":{"off":null,"on":null}})",
       "arguments: invalid value: map, expected map with a single key"},
      {refusal<VarsArgs>, R"({"action":"remove"})",
       "arguments: unknown variant `remove`, expected one of `list`, `set`, `rm`"},
      {refusal<VarsArgs>, R"({"action":{"rm":1}})", "arguments: invalid type: integer `1`, expected unit"},
      {refusal<VarsArgs>, R"({"action":{}})", "arguments: invalid value: map, expected map with a single key"},
      {refusal<VarsArgs>, R"({"action":null})", "arguments: invalid type: null, expected string or map"},
      // Graph edits: objects only, and their target read last.
      {refusal<BindArgs>, R"(["m","n","p"])", "arguments: invalid type: sequence, expected struct BindArgs"},
      {refusal<BindArgs>, R"({"macro":5})", "arguments: missing field `node`"},
      {refusal<BindArgs>, R"({"macro":5,"node":"a","pin":"b"})",
       "arguments: invalid type: integer `5`, expected a string"},
      {refusal<ConvertArgs>, R"({"graph":{}})", "arguments: missing field `nodes`"},
      {refusal<UnbindArgs>, R"({"node":"a","pin":"b","dry_run":1})",
       "arguments: invalid type: integer `1`, expected a boolean"},
  };
  // The arguments text is traced so a failing row can be identified.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(c.refusal(c.arguments), c.message);
  }
}

TEST(ToolArgs, ReadRecordsCarryTheValuesUnchanged) {
  EXPECT_EQ(read<MacroArgs>(R"(["abc"])"), MacroArgs{"abc"});
  // Strings are kept untrimmed, and unknown keys are ignored.
  EXPECT_EQ(read<PhoneArgs>(R"({"phone":" p ","color":"red"})"), PhoneArgs{" p "});  // untrimmed, extra key ignored
  // graph is required, yet an explicit null counts as given and is kept as a null value.
  EXPECT_EQ(read<PutArgs>(R"({"macro":"m","graph":null})"), (PutArgs{"m", json::Value(), std::nullopt, false}));
  // Trailing members left out of the array form take their defaults; here that means false for the
  // last member.
  EXPECT_EQ(read<PutArgs>(R"(["m",{},null])"), (PutArgs{"m", json::Value::object(), std::nullopt, false}));
  EXPECT_EQ(read<ConfirmedMacroArgs>(R"({"macro":"m"})"), (ConfirmedMacroArgs{"m", false}));
  EXPECT_EQ(read<ConfirmedPhoneArgs>(R"(["p",true])"), (ConfirmedPhoneArgs{"p", true}));
  EXPECT_EQ(read<RunArgs>(R"({"phone":"p","macro":"m"})"), (RunArgs{"p", "m", {}}));
  // Every TidyArgs member is optional, so nulls and an empty array both read as the default
  // record.
  EXPECT_EQ(read<TidyArgs>(R"({"nodes":null})"), TidyArgs{});
  EXPECT_EQ(read<TidyArgs>("[]"), TidyArgs{});
  // A graph given as a string stays a string value; it is not parsed as JSON.
  EXPECT_EQ(read<TidyArgs>(R"({"graph":"{\"nodes\":[]}","nodes":["a"],"dry_run":true})"),
            (TidyArgs{std::nullopt, json::Value("{\"nodes\":[]}"), std::vector<std::string>{"a"}, true}));
  EXPECT_EQ(read<MarketArgs>(R"({"limit":0})"), (MarketArgs{0u, std::nullopt}));
  EXPECT_EQ(read<HistoryArgs>("[]"), HistoryArgs{});
  EXPECT_EQ(read<NodesArgs>("{}"), NodesArgs{});
  EXPECT_EQ(read<PublishArgs>(R"(["m",null,null,null,true])"),
            (PublishArgs{"m", std::nullopt, std::nullopt, std::nullopt, true}));
  // The array form fills leading members by position; the rest stay empty.
  EXPECT_EQ(read<CreateArgs>(R"([2,"eu"])"), (CreateArgs{2, "eu", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(read<TapArgs>(R"(["p",-5,7])"), (TapArgs{"p", -5, 7, std::nullopt, std::nullopt}));
  // The largest u64 is accepted, and a null path reads as absent.
  EXPECT_EQ(read<ScreenshotArgs>(R"({"phone":"p","path":null,"timeout_secs":18446744073709551615})"),
            (ScreenshotArgs{"p", std::nullopt, std::nullopt, 18446744073709551615u}));
  EXPECT_EQ(read<ScreenshotArgs>(R"({"phone":"p","path":"shot.png"})").path, std::filesystem::path("shot.png"));
  EXPECT_EQ(read<KeyArgs>(R"({"phone":"p","keys":[]})"), (KeyArgs{"p", {}, std::nullopt}));
  EXPECT_EQ(read<LogsArgs>(R"({"phone":"p","macro":"m","tail":18446744073709551615})").tail,
            18446744073709551615u);
  // The values object is compared as JSON, so key order does not matter.
  EXPECT_EQ(read<OptionsSetArgs>(R"({"phone":"p","macro":"m","values":{"b":1,"a":"x"}})").values,
            json::parse(R"({"a":"x","b":1})"));

  // The map form {"off":null} reads the same as the string "off".
  const auto clicker = read<AutoclickerArgs>(R"({"phone":"p","action":{"off":null}})");
  EXPECT_EQ(clicker.action, AutoclickerAction::Off);
  // Whole numbers are accepted where the record holds floating values.
  EXPECT_EQ(read<AutoclickerArgs>(R"({"phone":"p","action":"on","x":1,"y":0,"rate":7})"),
            (AutoclickerArgs{"p", AutoclickerAction::On, 7u, 1.0, 0.0}));
}

TEST(ToolArgs, GraphEditsTakeTheirTargetAside) {
  // With nothing given, the action defaults to List and the target is empty.
  const auto vars = read<VarsArgs>("{}");
  EXPECT_EQ(vars.action, VarsAction::List);
  EXPECT_EQ(vars.target, GraphTarget{});
  EXPECT_FALSE(vars.default_text);

  // A null graph beside a macro leaves the target as macro only. A null default leaves
  // default_value empty.
  const auto set = read<VarsArgs>(
      R"({"action":{"set":null},"macro":"m","graph":null,"name":"n","default":null,"persist":true,"rename":"r"})");
  EXPECT_EQ(set.action, VarsAction::Set);
  EXPECT_EQ(set.target, (GraphTarget{"m", std::nullopt}));
  EXPECT_FALSE(set.default_value);
  EXPECT_EQ(set.persist, true);
  EXPECT_EQ(set.rename, "r");
  // A default given as an array is kept as that JSON value.
  EXPECT_EQ(read<VarsArgs>(R"({"action":"rm","default":[1]})").default_value, json::parse("[1]"));

  // An unknown key (`color`) is ignored. The target carries only the graph, and the absent var
  // stays empty.
  const auto bind = read<BindArgs>(R"({"node":"a","pin":"b","color":"red","graph":{"nodes":[]},"setting":"k"})");
  EXPECT_EQ(bind, (BindArgs{GraphTarget{std::nullopt, json::parse(R"({"nodes":[]})")}, "a", "b", std::nullopt, "k",
                            false}));
  EXPECT_EQ(read<ConvertArgs>(R"({"macro":"m","nodes":["x","y"],"dry_run":true})"),
            (ConvertArgs{GraphTarget{"m", std::nullopt}, {"x", "y"}, true}));
  // A string graph is kept as a string value in the target.
  EXPECT_EQ(read<UnbindArgs>(R"({"node":"a","pin":"b","graph":"text"})").target.graph, json::Value("text"));
}

}  // namespace
}  // namespace jorvanteli::cli::mcp
