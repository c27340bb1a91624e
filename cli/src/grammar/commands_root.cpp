// The root command, its global options and the top-level commands.
#include <cstdlib>

#include "cli.hpp"
#include "grammar/commands_build.hpp"

namespace jorvanteli::cli {

using grammar::Arg;
using grammar::Command;
using grammar::ReadResult;
using grammar::Refusal;
using grammar::Value;

namespace {

constexpr std::string_view kAbout = "Manage Jorvanteli phones from a terminal or an AI agent.";
constexpr std::string_view kLongAbout =
    "Manage Jorvanteli phones from a terminal or an AI agent.\n"
    "\n"
    "Start with `jorvanteli login`. Every command answers JSON with --json; `jorvanteli "
    "agent-guide` explains the workflow for AI agents and `jorvanteli mcp` serves the same "
    "commands over MCP (stdio).";
constexpr std::string_view kAfterHelp =
    "Updates: at most once a day jorvanteli checks https://app.jorvanteli.com/cli/latest.json "
    "(2 s timeout, errors ignored) and, when a newer release is out, prints one line on stderr; "
    "never with --json and never in `mcp`. `jorvanteli update` installs it. Set "
    "JORVANTELI_NO_UPDATE_CHECK=1 to turn the check off.";

// Turns parse_fraction's string alternative into a Refusal carrying that message and its double
// into a Value. Bad input is thus refused during parsing rather than in read_cli.
ReadResult read_fraction(std::string_view raw) {
  auto r = parse_fraction(raw);
  if (auto* msg = std::get_if<std::string>(&r)) return Refusal{std::move(*msg)};
  return Value{std::get<double>(r)};
}

// The accepted std::uint32_t rate is widened to std::uint64_t because read_cli fetches --rate
// through opt_unsigned, which looks values up as std::uint64_t before narrowing.
ReadResult read_rate(std::string_view raw) {
  auto r = parse_rate_arg(raw);
  if (auto* msg = std::get_if<std::string>(&r)) return Refusal{std::move(*msg)};
  return Value{static_cast<std::uint64_t>(std::get<std::uint32_t>(r))};
}

// One builder, so every action command's --timeout has the same id and value name, and read_cli
// reads each one through opt_unsigned<std::uint64_t>.
Arg timeout() { return grammar::opt_u64("timeout", "timeout", "SECONDS"); }

}  // namespace

// Returns std::nullopt for an unset variable. Otherwise it copies the text into a std::string, so
// the result does not keep the pointer getenv returned.
std::optional<std::string> process_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// Environment values come through env rather than getenv directly. Each one is handed to with_env
// next to the variable name it was looked up under.
Command build_cli_command(const EnvLookup& env) {
  using namespace grammar;
  Command root("jorvanteli", kAbout);
  root.long_about = kLongAbout;
  root.after_help = kAfterHelp;
  root.version = kProgramVersion;
  // A run with no subcommand is refused here. read_command's subcommand() also throws if matches
  // arrive without one.
  root.subcommand_required = true;
  root.help_when_empty = true;

  // Every root option is marked global_arg, and read_cli reads json, api, profile and yes from the
  // root matches.
  root.args.push_back(
      Arg::flag("json", "json")
          .with_help(R"(Answer one JSON document (errors too: {"error": {"code", "message"}}))")
          .global_arg());
  root.args.push_back(
      Arg::option("api", "api", "URL")
          .with_help("API origin (default: the profile's, else https://api.jorvanteli.com)")
          .with_env("JORVANTELI_API", env("JORVANTELI_API"))
          .global_arg());
  // The default keeps profile always present, which read_cli needs because it reads profile with
  // text() and throws when nothing is stored.
  root.args.push_back(Arg::option("profile", "profile", "NAME")
                          .with_help("Session profile, for several accounts side by side")
                          .with_env("JORVANTELI_PROFILE", env("JORVANTELI_PROFILE"))
                          .with_default("default")
                          .global_arg());
  // -y is the short form; read_cli stores the flag in Global's yes.
  root.args.push_back(Arg::flag("yes", "yes")
                          .with_short('y')
                          .with_help("Confirm destructive commands (cancel, recreate) without asking")
                          .global_arg());

  // subs is a reference into root, so each push_back lands on the command that is returned. Names
  // here must match read_command's branches.
  auto& subs = root.subcommands;
  subs.push_back(Command("login", "Sign in by approving this device in the browser")
                     .arg(Arg::flag("no_browser", "no-browser")
                              .with_help("Print the link instead of opening a browser")));
  subs.push_back(Command("logout", "Sign out and forget this profile's session"));
  subs.push_back(Command("whoami", "Show who is signed in"));
  subs.push_back(build_phones_group());
  subs.push_back(
      Command("screenshot", "Save the phone's screen as a PNG")
          .arg(Arg::positional("phone", "PHONE"))
          .arg(Arg::option("output", "output", "PATH")
                   .with_short('o')
                   .with_reader(read_path)
                   .with_help("File to write, or `-` for stdout (default: jorvanteli-<id>-<time>.png)"))
          .arg(opt_u64("settle_ms", "settle-ms", "MS")
                   .with_help("Keep watching this long and save the newest picture"))
          .arg(timeout()));
  // x and y use read_i32, yet read_cli fetches them through opt_signed, which looks them up as
  // std::int64_t and narrows them to std::int32_t.
  subs.push_back(Command("tap", "Tap a point (screenshot pixel coordinates)")
                     .arg(Arg::positional("phone", "PHONE"))
                     .arg(Arg::positional("x", "X").with_reader(read_i32))
                     .arg(Arg::positional("y", "Y").with_reader(read_i32))
                     .arg(opt_u64("hold_ms", "hold-ms", "MS")
                              .with_help("Hold the press (600 for a long-press)"))
                     .arg(timeout()));
  subs.push_back(Command("swipe", "Swipe from one point to another")
                     .arg(Arg::positional("phone", "PHONE"))
                     .arg(Arg::positional("x1", "X1").with_reader(read_i32))
                     .arg(Arg::positional("y1", "Y1").with_reader(read_i32))
                     .arg(Arg::positional("x2", "X2").with_reader(read_i32))
                     .arg(Arg::positional("y2", "Y2").with_reader(read_i32))
                     .arg(opt_u64("duration_ms", "duration-ms", "MS"))
                     .arg(timeout()));
  subs.push_back(Command("type", "Type text into the focused field")
                     .arg(Arg::positional("phone", "PHONE"))
                     .arg(Arg::positional("text", "TEXT"))
                     .arg(timeout()));
  // At least one key is required, matching required_texts in read_command, which throws on an
  // empty list.
  subs.push_back(Command("key",
                         "Press keys: home, back, recents, enter, backspace, tab, up, \xE2\x80\xA6, "
                         "a KeyboardEvent.code (KeyA) or an Android keycode")
                     .arg(Arg::positional("phone", "PHONE"))
                     .arg(Arg::positional("keys", "KEYS").counted(1, kMany))
                     .arg(timeout()));
  // The action is limited to on, off and status, the three words read_action accepts. --x and --y
  // each require the other and pass through read_fraction before read_cli reads them with
  // opt_double.
  subs.push_back(
      Command("autoclicker", "The phone's autoclicker: on, off or its setting")
          .arg(Arg::positional("phone", "PHONE"))
          .arg(Arg::positional("action", "ACTION")
                   .with_values({{"on", "Start tapping"},
                                 {"off", "Stop tapping"},
                                 {"status", "Show the setting"}}))
          .arg(Arg::option("rate", "rate", "PER_SECOND")
                   .with_reader(read_rate)
                   .with_help("Taps per second: 1, 5, 10 or 20 (default: the stored rate)"))
          .arg(Arg::option("x", "x", "FRACTION")
                   .with_reader(read_fraction)
                   .requires_arg("y")
                   .with_help("Where to tap, from the left: 0 to 1 of the upright picture. Needs --y"))
          .arg(Arg::option("y", "y", "FRACTION")
                   .with_reader(read_fraction)
                   .requires_arg("x")
                   .with_help("Where to tap, from the top: 0 to 1 of the upright picture. Needs --x")));
  subs.push_back(build_macros_group());
  subs.push_back(build_credits_group());
  subs.push_back(Command("redeem", "Redeem a code (credits or a phone voucher)")
                     .arg(Arg::positional("code", "CODE")));
  subs.push_back(build_account_group());
  subs.push_back(Command("mcp", "Serve these commands as an MCP server on stdin/stdout"));
  subs.push_back(Command("agent-guide", "Print how an AI agent should use this tool"));
  subs.push_back(
      Command("version", "This jorvanteli's version and whether a newer release is out"));
  // --check is read with flag() into Update's only field.
  subs.push_back(Command("update",
                         "Install the newest release over this binary (its SHA-256 is checked "
                         "first; nothing is replaced on a mismatch)")
                     .arg(Arg::flag("check", "check")
                              .with_help("Only report whether an update is available")));
  return root;
}

}  // namespace jorvanteli::cli
