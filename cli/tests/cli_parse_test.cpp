// Command lines to parsed records or usage errors.
#include <gtest/gtest.h>

#include "cli_support.hpp"

namespace jorvanteli::cli {
namespace {

using test::Env;
using test::parse_args;
namespace p = cmd::phones;
namespace m = cmd::macros;

// Feeds command lines through parse_args and checks both outcomes. Accepted lines must produce a
// Cli whose global options and command equal a record built with cli or macros. Refused lines must
// end in a usage error on standard error with status 2. Further tests pin the usage text a failing
// command shows, the program name taken from the start path, bare groups that answer with their
// usage, help and version requests answered on standard output with status 0, and the guards
// read_cli keeps when handed grammar::Matches built by hand.
Cli cli(Commands c, Global g = {}) { return Cli{std::move(g), std::move(c)}; }
// Wraps a macros subcommand with default globals, keeping the macros rows of the table short.
Cli macros(m::Command c) { return cli(cmd::Macros{std::move(c)}); }

// One accepted row: the arguments after the program path, the record they must parse to, and the
// only environment variables the parser may see; an empty env means none are set.
struct Accepted {
  std::vector<std::string> args;
  Cli expected;
  Env env = {};
};

// Global options may come before or after the subcommand, and one given again at a deeper level
// wins: --profile a phones --profile b list ends with profile b. JORVANTELI_PROFILE and
// JORVANTELI_API fill the same fields only while the option is absent, so --profile home beats a
// variable holding work. An empty JORVANTELI_PROFILE yields the same globals as no variable at
// all, while an explicit --api with an empty value keeps api as an empty string.
TEST(CliParse, AcceptedCommandLines) {
  // The numbers trace accepted spellings and ranges: a leading plus or leading zeros still read as
  // decimal, so +0 is 0, 007 is 7 and 010 is 10. Tap coordinates reach +2147483647, --settle-ms
  // reaches 18446744073709551615, --limit reaches 4294967295 and --tier reaches 255; fractions
  // tolerate surrounding spaces, so ' 0 ' gives 0.0. A negative value reaches its option only in
  // the form --version=-3, and a negative positional only after --, as in tap P1 -- -5.
  const std::vector<Accepted> cases = {
      // Global options anywhere, environment fallbacks and their precedence.
      {{"phones", "list", "--json"}, cli(cmd::Phones{p::List{}}, {.json = true})},
      {{"--json", "phones", "list"}, cli(cmd::Phones{p::List{}}, {.json = true})},
      // Once per level: given again below, the deeper value wins.
      {{"--json", "phones", "list", "--json"}, cli(cmd::Phones{p::List{}}, {.json = true})},
      {{"--profile", "a", "phones", "--profile", "b", "list", "-y"},
       cli(cmd::Phones{p::List{}}, {.profile = "b", .yes = true})},
      {{"whoami"}, cli(cmd::Whoami{}, {.profile = "work"}), {{"JORVANTELI_PROFILE", "work"}}},
      {{"whoami", "--profile", "home"}, cli(cmd::Whoami{}, {.profile = "home"}),
       {{"JORVANTELI_PROFILE", "work"}}},
      {{"whoami"}, cli(cmd::Whoami{}, {.api = "http://a"}), {{"JORVANTELI_API", "http://a"}}},
      {{"--api=http://b", "whoami"}, cli(cmd::Whoami{}, {.api = "http://b"}),
       {{"JORVANTELI_API", "http://a"}}},
      {{"whoami", "--api", ""}, cli(cmd::Whoami{}, {.api = ""})},
      {{"whoami"}, cli(cmd::Whoami{}), {{"JORVANTELI_PROFILE", ""}}},
      {{"-y", "phones", "cancel", "abcd"}, cli(cmd::Phones{p::Cancel{"abcd"}}, {.yes = true})},
      {{"phones", "recreate", "abcd", "--yes"}, cli(cmd::Phones{p::Recreate{"abcd"}}, {.yes = true})},
      // Top-level commands.
      {{"login", "--no-browser"}, cli(cmd::Login{true})},
      {{"tap", "P1", "100", "200", "--hold-ms", "600"}, cli(cmd::Tap{"P1", 100, 200, 600, {}})},
      {{"tap", "P1", "--", "-5", "+2147483647"}, cli(cmd::Tap{"P1", -5, 2147483647, {}, {}})},
      {{"swipe", "P1", "0", "0", "100", "+0", "--timeout", "007"},
       cli(cmd::Swipe{"P1", 0, 0, 100, 0, {}, 7})},
      {{"type", "P1", "two words"}, cli(cmd::Type{"P1", "two words", {}})},
      {{"type", "P1", "--", "--json"}, cli(cmd::Type{"P1", "--json", {}})},
      {{"key", "P1", "home", "back", "enter"}, cli(cmd::Key{"P1", {"home", "back", "enter"}, {}})},
      {{"screenshot", "P1", "-o", "-"}, cli(cmd::Screenshot{"P1", "-", {}, {}})},
      {{"screenshot", "P1", "-yo-"}, cli(cmd::Screenshot{"P1", "-", {}, {}}, {.yes = true})},
      {{"screenshot", "P1", "--output=a.png", "--settle-ms", "18446744073709551615"},
       cli(cmd::Screenshot{"P1", "a.png", 18446744073709551615u, {}})},
      {{"autoclicker", "P1", "on", "--x", "0.5", "--y", "0.25"},
       cli(cmd::Autoclicker{"P1", AutoclickerAction::On, {}, 0.5, 0.25})},
      {{"autoclicker", "P1", "off", "--x", " 0 ", "--y", "1", "--rate", "010"},
       cli(cmd::Autoclicker{"P1", AutoclickerAction::Off, 10, 0.0, 1.0})},
      {{"autoclicker", "P1", "status", "--rate", "+5"},
       cli(cmd::Autoclicker{"P1", AutoclickerAction::Status, 5, {}, {}})},
      {{"redeem", "CODE"}, cli(cmd::Redeem{"CODE"})},
      {{"update", "--check"}, cli(cmd::Update{true})},
      {{"update"}, cli(cmd::Update{false})},
      {{"mcp"}, cli(cmd::Mcp{})},
      {{"agent-guide", "--json"}, cli(cmd::AgentGuide{}, {.json = true})},
      {{"version"}, cli(cmd::Version{})},
      // Phones, account and credits.
      {{"phones", "create", "--region", "r1", "--tier", "255"},
       cli(cmd::Phones{p::Create{255, "r1", {}, {}, {}}})},
      {{"phones", "create", "--plan", "weekly", "--region", "r1", "--voucher", "v"},
       cli(cmd::Phones{p::Create{{}, "r1", {}, "weekly", "v"}})},
      {{"phones", "rename", "abcd", "Lab phone"}, cli(cmd::Phones{p::Rename{"abcd", "Lab phone"}})},
      {{"phones", "show", ""}, cli(cmd::Phones{p::Show{""}})},
      {{"phones", "move", "abcd"}, cli(cmd::Phones{p::Move{"abcd", {}, {}}})},
      {{"phones", "move", "--from-snapshot", "2024-01-01T00:00:00Z", "abcd"},
       cli(cmd::Phones{p::Move{"abcd", {}, "2024-01-01T00:00:00Z"}})},
      {{"phones", "move-targets", "abcd"}, cli(cmd::Phones{p::MoveTargets{"abcd"}})},
      {{"account", "sessions", "--json"},
       cli(cmd::Account{cmd::account::Sessions{}}, {.json = true})},
      {{"account", "sign-out", "1a2b"}, cli(cmd::Account{cmd::account::SignOut{"1a2b"}})},
      {{"credits", "history"}, cli(cmd::Credits{cmd::credits::History{}})},
      {{"credits", "history", "--limit", "0", "--before", "c 1"},
       cli(cmd::Credits{cmd::credits::History{0, "c 1"}})},
      {{"credits", "history", "--limit", "4294967295"},
       cli(cmd::Credits{cmd::credits::History{4294967295u, {}}})},
      {{"credits", "buy", "big"}, cli(cmd::Credits{cmd::credits::Buy{"big"}})},
      // Macros: library, marketplace, phones.
      {{"macros", "list", "--json"}, cli(cmd::Macros{m::List{}}, {.json = true})},
      {{"macros", "show", "abc"}, macros(m::Show{"abc", false})},
      {{"macros", "show", "--source", "abc"}, macros(m::Show{"abc", true})},
      {{"macros", "market"}, macros(m::Market{})},
      {{"macros", "market", "--limit", "4294967295", "--cursor", "x"},
       macros(m::Market{4294967295u, "x"})},
      {{"macros", "install", "L", "--version=-3"}, macros(m::Install{"L", -3})},
      {{"macros", "install", "L", "--version=-9223372036854775808"}, macros(m::Install{"L", INT64_MIN})},
      {{"macros", "run", "p", "m"}, macros(m::Run{"p", "m", {}})},
      {{"macros", "run", "p", "--reset-option", "a", "m", "--reset-option", "a,b"},
       macros(m::Run{"p", "m", {"a", "a,b"}})},
      {{"macros", "stop", "p", ""}, macros(m::Stop{"p", ""})},
      {{"macros", "logs", "p", "m", "--tail", "0"}, macros(m::Logs{"p", "m", 0})},
      {{"macros", "logs", "p", "m"}, macros(m::Logs{"p", "m", {}})},
      {{"macros", "options", "get", "p", "m"}, macros(m::Options{m::options::Get{"p", "m"}})},
      {{"macros", "options", "set", "p", "m", "a=1", "b=x", "c"},
       macros(m::Options{m::options::Set{"p", "m", {"a=1", "b=x", "c"}}})},
      {{"macros", "options", "reset", "p", "m"}, macros(m::Options{m::options::Reset{"p", "m", {}}})},
      {{"macros", "options", "reset", "p", "m", "a", "b"},
       macros(m::Options{m::options::Reset{"p", "m", {"a", "b"}}})},
      {{"macros", "options-schema", "set", "m", "--file", "-"},
       macros(m::OptionsSchema{m::schema::Set{"m", "-"}})},
      // Authoring.
      {{"macros", "nodes"}, macros(m::Nodes{})},
      {{"macros", "nodes", "send_tap", "--category", "flow"}, macros(m::Nodes{"send_tap", "flow"})},
      {{"macros", "new", "n"}, macros(m::New{"n", {}, false, false})},
      {{"macros", "new", "n", "--file", "-", "--private", "--allow-invalid"},
       macros(m::New{"n", "-", true, true})},
      {{"macros", "put", "m", "--file", "g.json"}, macros(m::Put{"m", "g.json", {}, false})},
      {{"macros", "put", "m", "--file", "g.json", "--expected-version=-1"},
       macros(m::Put{"m", "g.json", -1, false})},
      {{"macros", "validate", "--file", "\xff.json"}, macros(m::Validate{"\xff.json"})},
      {{"macros", "private", "m", "on"}, macros(m::Private{"m", "on"})},
      {{"macros", "publish", "m"}, macros(m::Publish{"m", {}, {}, {}, {}})},
      {{"macros", "publish", "m", "--private", "off", "--game", "g"},
       macros(m::Publish{"m", {}, {}, "g", "off"})},
      {{"macros", "tidy", "m"}, macros(m::Tidy{"m", {}, {}, false})},
      {{"macros", "tidy", "m", "--nodes", "a,b", "--nodes", "c"},
       macros(m::Tidy{"m", {}, {"a", "b", "c"}, false})},
      {{"macros", "tidy", "--file", "g.json", "--dry-run"}, macros(m::Tidy{{}, "g.json", {}, true})},
      {{"macros", "vars", "list", "m"}, macros(m::Vars{m::vars::List{"m", {}}})},
      {{"macros", "vars", "list", "--file", "g.json"}, macros(m::Vars{m::vars::List{{}, "g.json"}})},
      {{"macros", "vars", "set", "m", "speed"},
       macros(m::Vars{m::vars::Set{.target = {"m", "speed"}}})},
      {{"macros", "vars", "set", "--file", "g.json", "speed"},
       macros(m::Vars{m::vars::Set{.target = {"speed"}, .edit = {"g.json", false}}})},
      {{"macros", "vars", "set", "m", "--type", "int", "speed"},
       macros(m::Vars{m::vars::Set{.target = {"m", "speed"}, .var_type = "int"}})},
      {{"macros", "vars", "set", "m", "offset", "--default", "-3"},
       macros(m::Vars{m::vars::Set{.target = {"m", "offset"}, .default_text = "-3"}})},
      {{"macros", "vars", "set", "m", "speed", "--type", "float", "--default", "1.5", "--persist",
        "true", "--rename", "fast"},
       macros(m::Vars{m::vars::Set{.target = {"m", "speed"},
                                   .var_type = "float",
                                   .default_text = "1.5",
                                   .persist = true,
                                   .rename = "fast"}})},
      {{"macros", "vars", "set", "m", "p", "--default", R"({"x":0.5,"y":0.5})"},
       macros(m::Vars{m::vars::Set{.target = {"m", "p"}, .default_text = R"({"x":0.5,"y":0.5})"}})},
      // One word passes the parser; the dispatcher decides whether it fits --file.
      {{"macros", "vars", "rm", "m"}, macros(m::Vars{m::vars::Rm{{"m"}, {}}})},
      {{"macros", "bind", "n", "p", "--var", "v"}, macros(m::Bind{{"n", "p"}, "v", {}, {}})},
      {{"macros", "vars", "rm", "m", "speed", "--dry-run"},
       macros(m::Vars{m::vars::Rm{{"m", "speed"}, {{}, true}}})},
      {{"macros", "bind", "m", "n", "p", "--var", "v"},
       macros(m::Bind{{"m", "n", "p"}, "v", {}, {}})},
      {{"macros", "bind", "--file", "g.json", "n", "p", "--setting", "speed"},
       macros(m::Bind{{"n", "p"}, {}, "speed", {"g.json", false}})},
      {{"macros", "bind", "m", "--var", "v", "n", "p"}, macros(m::Bind{{"m", "n", "p"}, "v", {}, {}})},
      {{"macros", "unbind", "--file", "-", "n", "p", "--dry-run"},
       macros(m::Unbind{{"n", "p"}, {"-", true}})},
      {{"macros", "convert-to-var", "m", "wait", "tap", "swipe"},
       macros(m::ConvertToVar{{"m", "wait", "tap", "swipe"}, {}})},
  };
  // Rows also fix how lists and clusters read. Repeated --reset-option values are kept whole and
  // in order, so a,b stays one entry, whereas --nodes splits on commas and a,b then c gives three
  // nodes. The cluster -yo- sets --yes and gives -o the value -. A --file path holding a byte that
  // is not UTF-8 is accepted, while the same byte in the TEXT of type is refused in the table
  // below.
  for (const auto& c : cases) {
    std::string line;
    // The row's arguments, each preceded by a space, label any failure in this iteration.
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    const auto r = parse_args(c.args, c.env);
    // ASSERT ends the whole test at the first row that fails to parse, printing its usage error,
    // since the comparisons below need a record.
    ASSERT_TRUE(r.cli.has_value()) << r.text;
    // Globals and command are compared apart so a failure shows which half differs.
    EXPECT_TRUE(r.cli->global == c.expected.global);
    EXPECT_TRUE(r.cli->command == c.expected.command);
  }
}

// One refused row: its arguments, a fragment that must occur somewhere in the error text, and its
// environment. Being a substring, the fragment may span lines, as 'not provided:\n  <Y2>' does.
struct Refused {
  std::vector<std::string> args;
  std::string message;  // a piece of the usage error
  Env env = {};
};

// Each rejected number sits one past the largest value the accepted table takes: X at 2147483648,
// --tier at 256, --limit at 4294967296, --timeout at 18446744073709551616 and --version at
// 9223372036854775808. The environment is validated too: JORVANTELI_PROFILE holding a byte that is
// not UTF-8 refuses even a bare whoami.
TEST(CliParse, UsageErrors) {
  // A negative number after a space is taken as a new argument rather than a value, so --timeout
  // -1, --limit -1 and --version -3 report a missing value. The --opt=-1 form reports an invalid
  // value instead, and a positional -5 earns the tip to use --. Fractions must be decimal numbers
  // from 0 to 1, so 1.0001, NaN, inf, a word and a hexadecimal float all fail, and --rate accepts
  // only 1, 5, 10 or 20. Enumerated values match case-sensitively: ON and Float are refused.
  const std::vector<Refused> cases = {
      {{"--json"}, "'jorvanteli' requires a subcommand but one was not provided"},
      {{}, "requires a subcommand", {{"JORVANTELI_PROFILE", "work"}}},
      {{"phones"}, "requires a subcommand", {{"JORVANTELI_API", "http://a"}}},
      {{"macros", "vars", "--json"}, "'jorvanteli macros vars' requires a subcommand"},
      {{"bogus"}, "unrecognized subcommand 'bogus'"},
      {{"login", "-V"}, "unexpected argument '-V' found"},
      {{"login", "--version"}, "unexpected argument '--version' found"},
      {{"--json", "--json", "whoami"}, "the argument '--json' cannot be used multiple times"},
      {{"phones", "--yes", "list", "-y", "--yes"}, "the argument '--yes' cannot be used multiple times"},
      {{"whoami", "--profile"}, "a value is required for '--profile <NAME>'"},
      {{"whoami"}, "invalid value for '--profile <NAME>' from JORVANTELI_PROFILE",
       {{"JORVANTELI_PROFILE", "w\xff"}}},
      // Top-level commands.
      {{"autoclicker", "P1", "on", "--x", "0.5"}, "not provided:\n  --y <FRACTION>"},
      {{"autoclicker", "P1", "ON"}, "invalid value 'ON' for '<ACTION>'\n  [possible values: on, off, status]"},
      {{"autoclicker", "P1", "on", "--x", "1.0001", "--y", "0"}, "'1.0001' for '--x <FRACTION>': must be a number from 0 to 1"},
      {{"autoclicker", "P1", "on", "--x", "NaN", "--y", "0"}, "must be a number from 0 to 1"},
      {{"autoclicker", "P1", "on", "--y", "inf", "--x", "0"}, "must be a number from 0 to 1"},
      {{"autoclicker", "P1", "on", "--y", "half", "--x", "0"}, "must be a number from 0 to 1"},
      {{"autoclicker", "P1", "on", "--y", "0x1p-1", "--x", "0"}, "must be a number from 0 to 1"},
      {{"autoclicker", "P1", "on", "--rate", "2"}, "'2' for '--rate <PER_SECOND>': rate must be one of 1, 5, 10, 20"},
      {{"autoclicker", "P1", "on", "--rate", "0"}, "rate must be one of 1, 5, 10, 20"},
      {{"autoclicker", "P1", "on", "--rate", "15"}, "rate must be one of 1, 5, 10, 20"},
      {{"autoclicker", "P1", "on", "--rate", "five"}, "rate must be one of 1, 5, 10, 20"},
      {{"swipe", "P1", "0", "0", "100"}, "not provided:\n  <Y2>"},
      {{"key", "P1"}, "not provided:\n  <KEYS>..."},
      {{"tap", "P1", "2147483648", "0"}, "invalid value '2147483648' for '<X>'"},
      {{"tap", "P1", "-5", "0"}, "tip: to pass '-5' as a value, use '-- -5'"},
      {{"tap", "P1", "1", "2", "3"}, "unexpected argument '3' found"},
      {{"screenshot", "P1", "--timeout", "-1"}, "a value is required for '--timeout <SECONDS>'"},
      {{"screenshot", "P1", "--timeout", "1.5"}, "invalid value '1.5' for '--timeout <SECONDS>'"},
      {{"screenshot", "P1", "--timeout=-1"}, "invalid value '-1' for '--timeout <SECONDS>'"},
      {{"screenshot", "P1", "--timeout", "18446744073709551616"}, "invalid value"},
      {{"type", "P1", "\xff"}, "invalid value '\xEF\xBF\xBD' for '<TEXT>': not valid UTF-8"},
      // Phones, account and credits.
      {{"phones", "create", "--region", "r1", "--tier", "256"}, "'256' for '--tier <TIER>'"},
      {{"phones", "create", "--region", "r1", "--tier=-1"}, "'-1' for '--tier <TIER>'"},
      {{"phones", "create", "--region", "r1", "--tier", "two"}, "'two' for '--tier <TIER>'"},
      {{"phones", "create", "--tier", "3"}, "not provided:\n  --region <REGION>"},
      {{"phones", "rename", "abcd"}, "not provided:\n  <NAME>"},
      {{"phones", "list", "x"}, "unexpected argument 'x' found"},
      {{"phones", "show"}, "not provided:\n  <PHONE>"},
      {{"account", "password", "x"}, "unexpected argument 'x' found"},
      {{"account", "sign-out"}, "not provided:\n  <SESSION>"},
      {{"credits", "history", "--limit", "4294967296"}, "'4294967296' for '--limit <LIMIT>'"},
      {{"credits", "history", "--limit=-1"}, "'-1' for '--limit <LIMIT>'"},
      {{"credits", "history", "--limit", "ten"}, "'ten' for '--limit <LIMIT>'"},
      {{"credits", "buy"}, "not provided:\n  <PACKAGE>"},
      {{"credits", "buy", "a", "b"}, "unexpected argument 'b' found"},
      {{"credits", "balance", "x"}, "unexpected argument 'x' found"},
      // Macros.
      {{"macros", "list", "x"}, "unexpected argument 'x' found"},
      {{"macros", "show", "abc", "--source=yes"}, "unexpected value 'yes' for '--source' found"},
      {{"macros", "market", "--limit", "5", "--limit", "6"}, "'--limit <LIMIT>' cannot be used multiple times"},
      {{"macros", "market", "--limit", "-1"}, "a value is required for '--limit <LIMIT>'"},
      {{"macros", "install", "L", "--version", "-3"}, "a value is required for '--version <VERSION>'"},
      {{"macros", "install", "L", "--version=9223372036854775808"}, "invalid value"},
      {{"macros", "run", "p"}, "not provided:\n  <MACRO>"},
      {{"macros", "logs", "p", "m", "--tail=-1"}, "'-1' for '--tail <TAIL>'"},
      {{"macros", "logs", "p", "m", "--tail", "ten"}, "'ten' for '--tail <TAIL>'"},
      {{"macros", "options", "get", "p"}, "not provided:\n  <MACRO>"},
      {{"macros", "options", "set", "p", "m"}, "not provided:\n  <KEY=VALUE>..."},
      {{"macros", "options-schema", "set", "m"}, "not provided:\n  --file <FILE>"},
      {{"macros", "vars", "list"}, "not provided:\n  <MACRO|--file <FILE>>"},
      {{"macros", "vars", "list", "m", "--file", "g.json"}, "'[MACRO]' cannot be used with '--file <FILE>'"},
      {{"macros", "vars", "set", "m", "speed", "extra"}, "unexpected argument 'extra' found"},
      {{"macros", "vars", "set"}, "not provided:\n  <TARGET>..."},
      {{"macros", "vars", "set", "m", "s", "--type", "Float"}, "[possible values: int, float, bool, string, color, position, bbox]"},
      {{"macros", "vars", "set", "m", "s", "--type", "number"}, "invalid value 'number' for '--type <TYPE>'"},
      {{"macros", "vars", "set", "m", "s", "--persist", "yes"}, "[possible values: true, false]"},
      {{"macros", "vars", "set", "m", "s", "--type", "int", "--type", "float"}, "cannot be used multiple times"},
      {{"macros", "validate"}, "not provided:\n  --file <FILE>"},
      {{"macros", "private", "m", "ON"}, "[possible values: on, off]"},
      {{"macros", "private", "m", "yes"}, "invalid value 'yes' for '<STATE>'"},
      {{"macros", "private", "m"}, "not provided:\n  <STATE>"},
      {{"macros", "publish", "m", "--private", "maybe"}, "invalid value 'maybe' for '--private <PRIVATE>'"},
      {{"macros", "publish", "m", "--private"}, "a value is required for '--private <PRIVATE>'"},
      {{"macros", "new", "n", "--private=yes"}, "unexpected value 'yes' for '--private'"},
      {{"macros", "put", "m"}, "not provided:\n  --file <FILE>"},
      {{"macros", "put", "m", "--file", "a.json", "--file", "b.json"}, "cannot be used multiple times"},
      {{"macros", "tidy"}, "not provided:\n  <MACRO|--file <FILE>>"},
      {{"macros", "tidy", "m", "--file", "g.json"}, "'[MACRO]' cannot be used with '--file <FILE>'"},
      {{"macros", "tidy", "m", "--dry-run", "--dry-run"}, "'--dry-run' cannot be used multiple times"},
      {{"macros", "bind"}, "not provided:\n  <TARGET>...\n  <--var <NAME>|--setting <KEY>>"},
      {{"macros", "bind", "m", "n", "p", "q", "--var", "v"}, "unexpected argument 'q' found"},
      {{"macros", "bind", "m", "--var", "v"}, "'<TARGET>...' needs at least 2 values, but 1 was given"},
      {{"macros", "bind", "m", "n", "p"}, "not provided:\n  <--var <NAME>|--setting <KEY>>"},
      {{"macros", "bind", "m", "n", "p", "--var", "v", "--setting", "s"},
       "'--var <NAME>' cannot be used with '--setting <KEY>'"},
      {{"macros", "convert-to-var"}, "not provided:\n  <TARGET>..."},
      {{"macros", "unbind", "m", "n", "p", "--dry-run=yes"}, "unexpected value 'yes' for '--dry-run'"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    const auto r = parse_args(c.args, c.env);
    // A row that parses ends the test here rather than running the checks on error text.
    ASSERT_FALSE(r.cli.has_value());
    // Status 2 on standard error is what separates a usage error from help or version, which exit
    // 0 on standard output.
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(r.to_stdout);
    EXPECT_NE(r.text.find(c.message), std::string::npos) << r.text;
    // rfind starting at position 0 can only match at the start, making this a prefix check.
    EXPECT_EQ(r.text.rfind("error: ", 0), 0u) << r.text;
    // Every usage error also carries the --help hint after a blank line.
    EXPECT_NE(r.text.find("\n\nFor more information, try '--help'.\n"), std::string::npos);
  }
}

// A usage error shows the usage of the command that failed, one line per form: vars set lists its
// MACRO form and its --file form, and phones create places the required --region after [OPTIONS].
TEST(CliParse, UsageErrorsShowTheCommandsUsage) {
  auto r = parse_args({"macros", "vars", "set", "m", "s", "x"});
  EXPECT_NE(r.text.find("Usage: jorvanteli macros vars set <MACRO> <NAME> [OPTIONS]\n"
                        "       jorvanteli macros vars set --file <FILE> <NAME> [OPTIONS]\n"),
            std::string::npos)
      << r.text;
  r = parse_args({"phones", "create"});
  EXPECT_NE(r.text.find("Usage: jorvanteli phones create [OPTIONS] --region <REGION>\n"),
            std::string::npos)
      << r.text;
  // The program name is the last component of the path the program was
  // started with; without one (or not UTF-8) it is the command's own name.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"./bin/jv-dev", "jv-dev"}, {"jv-dev", "jv-dev"},       {"bin/jv-dev/", "jv-dev"},
      {"bin/jv-dev/.", "jv-dev"}, {"", "jorvanteli"},         {"/", "jorvanteli"},
      {"bin/..", "jorvanteli"},   {"./", "jorvanteli"},       {"bin/jv\xff", "jorvanteli"},
  };
  // The table traces the rule: ./bin/jv-dev, a trailing slash and a trailing /. all reduce to
  // jv-dev. An empty path, /, ./ and bin/.. have no last name to take and fall back to jorvanteli.
  for (const auto& [argv0, name] : names) {
    SCOPED_TRACE(argv0);
    try {
      // parse_command_line is called directly because parse_args always supplies its own fixed
      // path. show without PHONE must throw ParseExit, so reaching ADD_FAILURE means it returned.
      parse_command_line({argv0, "phones", "show"}, test::env_of({}));
      ADD_FAILURE();
    } catch (const grammar::ParseExit& e) {
      EXPECT_NE(e.text().find("Usage: " + name + " phones show [OPTIONS] <PHONE>"), std::string::npos)
          << e.text();
    }
  }
}

// A group given without a subcommand prints its usage with status 2 on standard error but without
// the 'error:' prefix, as long as nothing is given at that group's level. The UsageErrors table
// shows the other side: --json alone, macros vars --json, or a bare group with JORVANTELI_PROFILE
// or JORVANTELI_API set becomes 'requires a subcommand' with the prefix. Here, --json phones still
// counts as a bare phones.
TEST(CliParse, BareGroupsAnswerTheirHelpAsUsageError) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"phones"},
                                             {"account"},
                                             {"credits"},
                                             {"macros"},
                                             {"macros", "options"},
                                             {"macros", "options-schema"},
                                             {"macros", "vars"},
                                             {"--json", "phones"}}) {
    const auto r = parse_args(args);
    std::string path = "jorvanteli";
    // Words starting with '-' are options, not part of the command path, so --json phones expects
    // the usage of jorvanteli phones.
    for (const auto& a : args)
      if (a[0] != '-') path += " " + a;
    SCOPED_TRACE(path);
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(r.to_stdout);
    EXPECT_NE(r.text.find("Usage: " + path + " [OPTIONS] <COMMAND>\n"), std::string::npos) << r.text;
    // The missing prefix, not the status, tells this usage answer apart from a usage error.
    EXPECT_EQ(r.text.find("error:"), std::string::npos);
  }
}

// Each row's starts_with must begin the output; an empty one marks a row that must instead fail
// with status 2.
TEST(CliParse, HelpAndVersionRequests) {
  struct Case {
    std::vector<std::string> args;
    std::string starts_with;
  };
  // -h prints a shorter root help whose next section is Usage, while --help and help continue with
  // 'Start with'. A version flag wins even before a subcommand, and -yh expands to --yes and -h.
  // help followed by a command path gives that command's page, and help help or macros help vars
  // help gives the page of the help subcommand itself.
  const std::vector<Case> cases = {
      {{"-V"}, "jorvanteli 0.1.7\n"},
      {{"--version"}, "jorvanteli 0.1.7\n"},
      {{"--version", "phones"}, "jorvanteli 0.1.7\n"},
      {{"-h"}, "Manage Jorvanteli phones from a terminal or an AI agent.\n\nUsage:"},
      {{"--help"}, "Manage Jorvanteli phones from a terminal or an AI agent.\n\nStart with"},
      {{"help"}, "Manage Jorvanteli phones from a terminal or an AI agent.\n\nStart with"},
      {{"help", "phones", "list"}, "Your phones\n\nUsage: jorvanteli phones list [OPTIONS]\n"},
      {{"phones", "help", "create"}, "Create a phone"},
      {{"phones", "list", "--bogus-later", "--help"}, ""},
      {{"macros", "bind", "-h"}, "Bind a node's input pin"},
      {{"-yh"}, "Manage Jorvanteli phones"},
      {{"help", "help"},
       "Print this message or the help of the given subcommand(s)\n\nUsage: jorvanteli help "
       "[COMMAND]...\n"},
      {{"macros", "help", "vars", "help"}, "Print this message or the help of the given subcommand(s)\n\nUsage: jorvanteli macros vars help [COMMAND]...\n"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    const auto r = parse_args(c.args);
    if (c.starts_with.empty()) {
      // Arguments are read in order: the unknown option wins over a later --help.
      EXPECT_EQ(r.status, 2);
      continue;
    }
    // Every other row must be answered on standard output with status 0 and begin with its
    // expected text.
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.to_stdout);
    EXPECT_EQ(r.text.rfind(c.starts_with, 0), 0u) << r.text;
  }
  // A help request naming an unknown command is a usage error.
  EXPECT_EQ(parse_args({"help", "bogus"}).status, 2);
  // Only groups have a help subcommand.
  EXPECT_EQ(parse_args({"help", "phones", "list", "help"}).status, 2);
}

// read_cli turns grammar::Matches into a Cli and throws ReadCliError when something the grammar
// guarantees is absent. Hand-built matches reach each guard in turn, each step adding just what
// the previous guard missed.
TEST(CliParse, ReaderGuardsAreUsageErrors) {
  grammar::Matches root;
  // An empty root fails on the json global before any subcommand is looked at.
  EXPECT_THROW(
      {
        try {
          read_cli(root);
        } catch (const ReadCliError& e) {
          EXPECT_EQ(e.message, "the following required argument was not provided: json");
          // Rethrown so EXPECT_THROW still sees a ReadCliError after the message is checked.
          throw;
        }
      },
      ReadCliError);

  // Values for the three globals under their grammar ids; api is not set, yet reading still gets
  // past the globals to the subcommand.
  const auto with_globals = [] {
    grammar::Matches m;
    m.args["json"] = {{grammar::Value{false}}};
    m.args["profile"] = {{grammar::Value{std::string("default")}}};
    m.args["yes"] = {{grammar::Value{false}}};
    return m;
  };
  auto m = with_globals();
  try {
    read_cli(m);
    ADD_FAILURE();
  } catch (const ReadCliError& e) {
    EXPECT_EQ(e.message, "a subcommand is required but one was not provided");
  }
  // A subcommand name the reader does not know, with empty matches under it, reaches the name
  // check.
  m.subcommand_name = "teleport";
  m.subcommand = std::make_unique<grammar::Matches>();
  try {
    read_cli(m);
    ADD_FAILURE();
  } catch (const ReadCliError& e) {
    EXPECT_EQ(e.message, "the subcommand 'teleport' wasn't recognized");
  }
  // The known names phones and show over empty matches pass both name checks and stop at show's
  // required phone.
  m.subcommand_name = "phones";
  m.subcommand->subcommand_name = "show";
  m.subcommand->subcommand = std::make_unique<grammar::Matches>();
  try {
    read_cli(m);
    ADD_FAILURE();
  } catch (const ReadCliError& e) {
    EXPECT_EQ(e.message, "the following required argument was not provided: phone");
  }
}

}  // namespace
}  // namespace jorvanteli::cli
