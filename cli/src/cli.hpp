/*
 * Declares the records a command line is read into, and the functions that produce them.
 * parse_command_line builds the grammar tree with build_cli_command, matches argv against it, and
 * passes the matches to read_cli, which fills a Cli: a Global with the options common to all
 * commands plus one alternative of Commands. The four groups each wrap a second variant of their
 * subcommands, and macros nests a third level for options, options-schema and vars. Every struct
 * here has defaulted equality, so two parse results compare member by member, down through each
 * nested variant.
 */
#pragma once
// The parsed command line: `Cli` with its global options and one command
// record, the command tree that yields it, and the program's own value
// readers.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "grammar/command.hpp"
#include "grammar/matches.hpp"
#include "ops/args/autoclicker.hpp"

namespace jorvanteli::cli {

// inline constexpr gives a single definition shared by every file that includes this header, with
// no storage to initialise at startup.
inline constexpr std::string_view kProgramVersion = "0.1.7";
inline constexpr std::string_view kBuiltinApiOrigin = "https://api.jorvanteli.com";
inline constexpr std::string_view kBuiltinManifestUrl = "https://app.jorvanteli.com/cli/latest.json";

// Options that apply whatever the command is. The member initialisers give a default Global: no
// JSON, no origin override, profile "default", no confirmation.
struct Global {
  bool json = false;
  // Empty when no origin was chosen; an empty optional compares unequal to one holding any string,
  // including an empty one, which the defaulted equality relies on.
  std::optional<std::string> api;
  std::string profile = "default";
  // Held once here rather than in each command record, so no command record carries a confirmation
  // flag of its own.
  bool yes = false;
  bool operator==(const Global&) const = default;
};

// Records of the commands; texts are kept exactly as typed.
namespace cmd {

using Path = std::filesystem::path;

struct Login {
  bool no_browser = false;
  bool operator==(const Login&) const = default;
};
struct Logout {
  bool operator==(const Logout&) const = default;
};
struct Whoami {
  bool operator==(const Whoami&) const = default;
};
// output, settle_ms and timeout are optional: an empty optional means the flag was absent, which
// stays distinct from an explicit 0.
struct Screenshot {
  std::string phone;
  std::optional<Path> output;
  std::optional<std::uint64_t> settle_ms;
  std::optional<std::uint64_t> timeout;
  bool operator==(const Screenshot&) const = default;
};
struct Tap {
  std::string phone;
  // Signed 32-bit coordinates; the type admits negative values and nothing in this record bounds
  // them.
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::optional<std::uint64_t> hold_ms;
  std::optional<std::uint64_t> timeout;
  bool operator==(const Tap&) const = default;
};
struct Swipe {
  std::string phone;
  // The swipe goes from (x1, y1) to (x2, y2); all four start at 0, so a default record is a
  // zero-length swipe at the origin.
  std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::optional<std::uint64_t> duration_ms;
  std::optional<std::uint64_t> timeout;
  bool operator==(const Swipe&) const = default;
};
struct Type {
  std::string phone;
  std::string text;
  std::optional<std::uint64_t> timeout;
  bool operator==(const Type&) const = default;
};
struct Key {
  std::string phone;
  // One entry per key name, in the order typed; the record itself does not rule out an empty list.
  std::vector<std::string> keys;
  std::optional<std::uint64_t> timeout;
  bool operator==(const Key&) const = default;
};
// action starts as On; rate, x and y are empty unless given. parse_fraction and parse_rate_arg,
// declared at the end of this header, are the readers for these values, so a present x or y that
// came through parse_fraction lies within 0..1.
struct Autoclicker {
  std::string phone;
  AutoclickerAction action = AutoclickerAction::On;
  std::optional<std::uint32_t> rate;
  std::optional<double> x;
  std::optional<double> y;
  bool operator==(const Autoclicker&) const = default;
};
struct Redeem {
  std::string code;
  bool operator==(const Redeem&) const = default;
};
struct Mcp {
  bool operator==(const Mcp&) const = default;
};
struct AgentGuide {
  bool operator==(const AgentGuide&) const = default;
};
struct Version {
  bool operator==(const Version&) const = default;
};
struct Update {
  bool check = false;
  bool operator==(const Update&) const = default;
};

namespace phones {
struct List {
  bool operator==(const List&) const = default;
};
struct Show {
  std::string phone;
  bool operator==(const Show&) const = default;
};
struct Tiers {
  bool operator==(const Tiers&) const = default;
};
struct Regions {
  bool operator==(const Regions&) const = default;
};
struct Vouchers {
  bool operator==(const Vouchers&) const = default;
};
// region is the only plain string; the rest are optional. tier is std::uint8_t, which the standard
// streams print as a character rather than a number, so widen it before writing it to a stream.
struct Create {
  std::optional<std::uint8_t> tier;
  std::string region;
  std::optional<std::string> name;
  std::optional<std::string> plan;
  std::optional<std::string> voucher;
  bool operator==(const Create&) const = default;
};
struct Cancel {
  std::string phone;
  bool operator==(const Cancel&) const = default;
};
struct Restart {
  std::string phone;
  bool operator==(const Restart&) const = default;
};
struct Recreate {
  std::string phone;
  bool operator==(const Recreate&) const = default;
};
struct Extend {
  std::string phone;
  bool operator==(const Extend&) const = default;
};
struct Rename {
  std::string phone;
  std::string name;
  bool operator==(const Rename&) const = default;
};
struct Update {
  std::string phone;
  bool operator==(const Update&) const = default;
};
// Both region and from_snapshot are optional, and this record lets either, both or neither be
// present; which combinations are allowed is not decided here.
struct Move {
  std::string phone;
  std::optional<std::string> region;
  std::optional<std::string> from_snapshot;
  bool operator==(const Move&) const = default;
};
struct MoveTargets {
  std::string phone;
  bool operator==(const MoveTargets&) const = default;
};
using Command = std::variant<List, Show, Tiers, Regions, Vouchers, Create, Cancel, Restart,
                             Recreate, Extend, Rename, Update, Move, MoveTargets>;
}  // namespace phones

namespace account {
struct Show {
  bool operator==(const Show&) const = default;
};
struct Sessions {
  bool operator==(const Sessions&) const = default;
};
struct SignOut {
  std::string session;
  bool operator==(const SignOut&) const = default;
};
struct Password {
  bool operator==(const Password&) const = default;
};
using Command = std::variant<Show, Sessions, SignOut, Password>;
}  // namespace account

namespace credits {
struct Balance {
  bool operator==(const Balance&) const = default;
};
struct History {
  std::optional<std::uint32_t> limit;
  std::optional<std::string> before;
  bool operator==(const History&) const = default;
};
struct Buy {
  std::string package;
  bool operator==(const Buy&) const = default;
};
using Command = std::variant<Balance, History, Buy>;
}  // namespace credits

namespace macros {

// --file and --dry-run of the graph-editing subcommands.
struct EditFlags {
  // Shared by vars set, vars rm, bind, unbind and convert-to-var, so the --file and --dry-run pair
  // has one shape in each of those records.
  std::optional<Path> file;
  bool dry_run = false;
  bool operator==(const EditFlags&) const = default;
};

namespace options {
struct Get {
  std::string phone;
  std::string script;
  bool operator==(const Get&) const = default;
};
struct Set {
  std::string phone;
  std::string script;
  std::vector<std::string> values;
  bool operator==(const Set&) const = default;
};
struct Reset {
  std::string phone;
  std::string script;
  std::vector<std::string> keys;
  bool operator==(const Reset&) const = default;
};
using Command = std::variant<Get, Set, Reset>;
}  // namespace options

namespace schema {
struct Get {
  std::string script;
  bool operator==(const Get&) const = default;
};
struct Set {
  std::string script;
  Path file;
  bool operator==(const Set&) const = default;
};
using Command = std::variant<Get, Set>;
}  // namespace schema

namespace vars {
struct List {
  std::optional<std::string> script;
  std::optional<Path> file;
  bool operator==(const List&) const = default;
};
// target keeps the positional words as a list; persist is an optional bool, so three states are
// kept apart: flag absent, true and false.
struct Set {
  std::vector<std::string> target;
  std::optional<std::string> var_type;
  std::optional<std::string> default_text;
  std::optional<bool> persist;
  std::optional<std::string> description;
  std::optional<std::string> rename;
  EditFlags edit;
  bool operator==(const Set&) const = default;
};
struct Rm {
  std::vector<std::string> target;
  EditFlags edit;
  bool operator==(const Rm&) const = default;
};
using Command = std::variant<List, Set, Rm>;
}  // namespace vars

struct List {
  bool operator==(const List&) const = default;
};
struct Show {
  std::string script;
  bool source = false;
  bool operator==(const Show&) const = default;
};
struct Market {
  std::optional<std::uint32_t> limit;
  std::optional<std::string> cursor;
  bool operator==(const Market&) const = default;
};
struct Install {
  std::string listing;
  std::optional<std::int64_t> version;
  bool operator==(const Install&) const = default;
};
struct On {
  std::string phone;
  bool operator==(const On&) const = default;
};
struct Run {
  std::string phone;
  std::string script;
  std::vector<std::string> reset_options;
  bool operator==(const Run&) const = default;
};
struct Stop {
  std::string phone;
  std::string script;
  bool operator==(const Stop&) const = default;
};
struct Pause {
  std::string phone;
  std::string script;
  bool operator==(const Pause&) const = default;
};
struct Remove {
  std::string phone;
  std::string script;
  bool operator==(const Remove&) const = default;
};
struct Status {
  std::string phone;
  std::string script;
  bool operator==(const Status&) const = default;
};
struct Logs {
  std::string phone;
  std::string script;
  std::optional<std::uint64_t> tail;
  bool operator==(const Logs&) const = default;
};
struct Options {
  options::Command command;
  bool operator==(const Options&) const = default;
};
struct Nodes {
  std::optional<std::string> node_type;
  std::optional<std::string> category;
  bool operator==(const Nodes&) const = default;
};
struct New {
  std::string name;
  std::optional<Path> file;
  // Named with a trailing underscore because private is a C++ keyword; the same holds for
  // Publish::private_, which is an optional string instead of a bool.
  bool private_ = false;
  bool allow_invalid = false;
  bool operator==(const New&) const = default;
};
struct Get {
  std::string script;
  bool operator==(const Get&) const = default;
};
struct Put {
  std::string script;
  Path file;
  std::optional<std::int64_t> expected_version;
  bool allow_invalid = false;
  bool operator==(const Put&) const = default;
};
struct Validate {
  Path file;
  bool operator==(const Validate&) const = default;
};
struct Delete {
  std::string script;
  bool operator==(const Delete&) const = default;
};
struct Rename {
  std::string script;
  std::string name;
  bool operator==(const Rename&) const = default;
};
struct Private {
  std::string script;
  std::string state;
  bool operator==(const Private&) const = default;
};
struct OptionsSchema {
  schema::Command command;
  bool operator==(const OptionsSchema&) const = default;
};
struct Publish {
  std::string script;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> game;
  std::optional<std::string> private_;
  bool operator==(const Publish&) const = default;
};
struct Unpublish {
  std::string script;
  bool operator==(const Unpublish&) const = default;
};
struct Tidy {
  // script and file are both optional, so the record can name a stored macro, a local file, both
  // or neither; nodes may be empty.
  std::optional<std::string> script;
  std::optional<Path> file;
  std::vector<std::string> nodes;
  bool dry_run = false;
  bool operator==(const Tidy&) const = default;
};
struct Vars {
  vars::Command command;
  bool operator==(const Vars&) const = default;
};
struct Bind {
  // var and setting are both optional here; the record does not itself require exactly one of
  // them.
  std::vector<std::string> target;
  std::optional<std::string> var;
  std::optional<std::string> setting;
  EditFlags edit;
  bool operator==(const Bind&) const = default;
};
struct Unbind {
  std::vector<std::string> target;
  EditFlags edit;
  bool operator==(const Unbind&) const = default;
};
struct ConvertToVar {
  std::vector<std::string> target;
  EditFlags edit;
  bool operator==(const ConvertToVar&) const = default;
};
using Command =
    std::variant<List, Show, Market, Install, On, Run, Stop, Pause, Remove, Status, Logs, Options,
                 Nodes, New, Get, Put, Validate, Delete, Rename, Private, OptionsSchema, Publish,
                 Unpublish, Tidy, Vars, Bind, Unbind, ConvertToVar>;
}  // namespace macros

// The four groups, each carrying its subcommand's record.
struct Phones {
  phones::Command command;
  bool operator==(const Phones&) const = default;
};
struct Macros {
  macros::Command command;
  bool operator==(const Macros&) const = default;
};
struct Credits {
  credits::Command command;
  bool operator==(const Credits&) const = default;
};
struct Account {
  account::Command command;
  bool operator==(const Account&) const = default;
};

}  // namespace cmd

using PhonesCommand = cmd::phones::Command;
using AccountCommand = cmd::account::Command;
using CreditsCommand = cmd::credits::Command;
using MacrosCommand = cmd::macros::Command;
using MacroOptionsCommand = cmd::macros::options::Command;
using OptionsSchemaCommand = cmd::macros::schema::Command;
using MacroVarsCommand = cmd::macros::vars::Command;
using EditFlags = cmd::macros::EditFlags;

// One variant per top-level command, in the tree's order.
using Commands =
    std::variant<cmd::Login, cmd::Logout, cmd::Whoami, cmd::Phones, cmd::Screenshot, cmd::Tap,
                 cmd::Swipe, cmd::Type, cmd::Key, cmd::Autoclicker, cmd::Macros, cmd::Credits,
                 cmd::Redeem, cmd::Account, cmd::Mcp, cmd::AgentGuide, cmd::Version, cmd::Update>;

// Equality compares global, then command; two variants are equal only when they hold the same
// alternative and those values are equal. A default-constructed Cli holds cmd::Login, the first
// alternative of Commands.
struct Cli {
  Global global;
  Commands command;
  bool operator==(const Cli&) const = default;
};

// Looks an environment variable up; empty optional when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
// The default EnvLookup for build_cli_command and parse_command_line; passing another lookup keeps
// the process environment out of the tree.
std::optional<std::string> process_env(const char* name);

// The root command with its whole tree. JORVANTELI_API and JORVANTELI_PROFILE
// are read now, once.
grammar::Command build_cli_command(const EnvLookup& env = process_env);

// Fills `Cli` from a parse result. Throws ReadCliError when the result does
// not fit the records (a correct tree never lets that happen).
Cli read_cli(const grammar::Matches& matches);

// Thrown by read_cli. It derives from no exception class, so a handler for std::exception does not
// catch it; parse_command_line catches it by name and turns its message into a usage error against
// a freshly built tree.
struct ReadCliError {
  std::string message;
  bool operator==(const ReadCliError&) const = default;
};

// Builds the tree, parses argv (program path first) and reads the records.
// Throws grammar::ParseExit for help, version and usage errors.
Cli parse_command_line(const std::vector<std::string>& argv, const EnvLookup& env = process_env);

// --x and --y of autoclicker: a number from 0 to 1, both ends included.
std::variant<double, std::string> parse_fraction(std::string_view text);
// --rate of autoclicker: parse_autoclicker_rate, unchanged.
std::variant<std::uint32_t, std::string> parse_rate_arg(std::string_view text);

}  // namespace jorvanteli::cli
