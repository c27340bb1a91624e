// The macros group with its nested groups options, options-schema and vars.
#include "grammar/commands_build.hpp"

namespace jorvanteli::cli {

using grammar::Arg;
using grammar::Command;
using grammar::kMany;

namespace {

// Shared by new, put and validate so their --file help reads alike.
constexpr std::string_view kGraphFileHelp = "Graph JSON file, or - for stdin";
// Shared by the --allow-invalid flag of new and put. Both read it back with flag().
constexpr std::string_view kAllowInvalidHelp =
    "Save even if the graph would not run yet (core's rules still apply)";

// The macro positional's id is "script", the key every read_macros branch uses, while MACRO is
// only its usage name.
Arg macro_arg() { return Arg::positional("script", "MACRO"); }
Arg phone_arg() { return Arg::positional("phone", "PHONE"); }
// Every --file option goes through read_path, and read_cli takes it back as a
// std::filesystem::path through opt_path or path, never as text.
Arg file_arg() { return Arg::option("file", "file", "FILE").with_reader(grammar::read_path); }
// Limits an argument to the words on and off, with empty help for each. The chosen word reaches
// the command record as plain text (Private's state, Publish's private_), not as a bool.
Arg on_off(Arg a) { return std::move(a).with_values({{"on", ""}, {"off", ""}}); }

// Arguments are added phone first, then macro, so the usage reads PHONE MACRO. read_macros reads
// them under the ids "phone" and "script".
Command phone_macro(std::string_view name, std::string_view help) {
  return Command(name, help).arg(phone_arg()).arg(macro_arg());
}

// For commands that act on a library macro alone, with no phone.
Command macro_only(std::string_view name, std::string_view help) {
  return Command(name, help).arg(macro_arg());
}

}  // namespace

// Adds --file and --dry-run under the ids "file" and "dry_run", the pair read_edit_flags reads
// into EditFlags. It reads dry_run with flag(), which throws when no bool is stored, so these
// commands rely on the flag being stored even when it is not given. The command is taken by value
// and moved through so the builder chain can hand it back.
Command add_edit_flags(Command command) {
  return std::move(command)
      .arg(file_arg().with_help(
          "Edit a graph JSON file (- for stdin) instead of a library macro: the edited graph "
          "prints on stdout, what changed on stderr"))
      .arg(Arg::flag("dry_run", "dry-run")
               .with_help("Show what would change; save or print nothing else"));
}

// Fills the group the caller built with .group() with get, set and reset. All three take PHONE
// then MACRO, which read_macro_options reads before branching on the name.
Command build_macro_options_group(Command group) {
  return std::move(group)
      .subcommand(phone_macro("get", "Show the options and their values"))
      .subcommand(phone_macro("set", R"(Set options: key=value (JSON values: 3, true, "text", [1,2]))")
                      .arg(Arg::positional("values", "KEY=VALUE").counted(1, kMany)))
      .subcommand(phone_macro("reset", "Reset options to the macro's defaults (all when no key is given)")
                      .arg(Arg::positional("keys", "KEYS").counted(0, kMany)));
}

// Both subcommands take the macro. Set's file is required so read_options_schema can read it with
// path(), which throws when it is absent.
Command build_options_schema_group(Command group) {
  return std::move(group)
      .subcommand(macro_only("get", "Print the options menu: `[{key, type, label, default, ...}]`"))
      .subcommand(
          macro_only("set", "Replace the options menu from a JSON array file (- for stdin; [] removes it)")
              .arg(file_arg().required_arg()));
}

Command build_macro_vars_group(Command group) {
  // The target takes one or two words: just NAME with --file, otherwise MACRO NAME. For example,
  // `vars set m speed` gives two entries and `vars set --file g.json speed` gives one. It is
  // hidden from the generated usage, and usage_override spells out both forms. Nothing in the
  // grammar or in read_macro_vars splits the words into macro and name; they reach Set and Rm as
  // one list.
  const auto target = [] {
    return Arg::positional("target", "TARGET")
        .counted(1, 2)
        .hidden_arg()
        .with_help("MACRO NAME, or NAME with --file");
  };
  // Built with empty help and given its about text afterwards. --type accepts only the seven
  // listed words and arrives as text through opt_text. --default is kept as raw text with its JSON
  // unparsed. --persist takes true or false and reaches Set as std::optional<bool> through
  // opt_bool, empty when not given. add_edit_flags appends --file and --dry-run last.
  Command set = add_edit_flags(
      Command("set", "")
          .arg(target())
          .arg(Arg::option("var_type", "type", "TYPE")
                   .with_values({{"int", ""},
                                 {"float", ""},
                                 {"bool", ""},
                                 {"string", ""},
                                 {"color", ""},
                                 {"position", ""},
                                 {"bbox", ""}})
                   .with_help("A retype keeps what the default can keep (a number stays a number)"))
          .arg(Arg::option("default_text", "default", "JSON")
                   .hyphen_values()
                   .with_help(R"(The starting value as JSON: 5, 1.5, true, {"x":0.5,"y":0.5}; a string variable takes plain text)"))
          .arg(Arg::option("persist", "persist", "BOOL")
                   .with_values({{"true", ""}, {"false", ""}})
                   .with_reader(grammar::read_bool)
                   .with_help("Keep the value across restarts of the macro (true or false)"))
          .arg(Arg::option("description", "description", "TEXT")
                   .with_help("A note for authors (hidden with the graph when it is private)"))
          .arg(Arg::option("rename", "rename", "NEW")
                   .with_help("Rename it: every bound pin and Get/Set Variable node follows")));
  // Replaces the empty help given to the constructor. The defaults it describes are not set by
  // this grammar: read_macro_vars leaves var_type and default_text empty when they are not given.
  set.about =
      "Declare a variable, or change one: only the options given change. A new variable is an "
      "int starting at 0 unless --type and --default say otherwise";
  // Two lines, one for each meaning of the hidden target, since a single TARGET cannot show MACRO
  // NAME in one form and NAME in the other.
  set.usage_override =
      "jorvanteli macros vars set <MACRO> <NAME> [OPTIONS]\n"
      "jorvanteli macros vars set --file <FILE> <NAME> [OPTIONS]";

  // Rm takes the same one-or-two-word target and the edit flags, and nothing else.
  Command rm = add_edit_flags(Command("rm", "").arg(target()));
  rm.about =
      "Remove a variable: the pins bound to it are unbound first; Get/Set Variable nodes keep the "
      "name as a run-time variable";
  rm.usage_override =
      "jorvanteli macros vars rm <MACRO> <NAME> [OPTIONS]\n"
      "jorvanteli macros vars rm --file <FILE> <NAME> [OPTIONS]";

  // List takes the macro or --file, never both or neither, through exactly_one_of over the ids
  // "script" and "file". The macro positional is made optional so the file form can leave it out.
  return std::move(group)
      .subcommand(Command("list",
                          "The declared variables: type, default, persist, and where each is used "
                          "(bound pins, Get/Set Variable nodes)")
                      .arg(macro_arg().optional_arg())
                      .arg(file_arg().with_help(
                          "Graph JSON file, or - for stdin, instead of a library macro"))
                      .exactly_one_of({"script", "file"}))
      .subcommand(std::move(set))
      .subcommand(std::move(rm));
}

Command build_macros_group() {
  // Unlike the vars target, the word range and help vary per command. Bind and unbind take 2 or 3
  // words (NODE PIN with --file, MACRO NODE PIN without), while convert-to-var takes 1 or more.
  const auto target = [](std::size_t min, std::size_t max, std::string_view help) {
    return Arg::positional("target", "TARGET").counted(min, max).hidden_arg().with_help(help);
  };

  // read_macros reads --var and --setting both with opt_text, so exactly_one_of is what keeps a
  // Bind from carrying both or neither.
  Command bind = add_edit_flags(
      Command("bind",
              "Bind a node's input pin to a declared variable (--var) or to a setting of the "
              "options menu (--setting) instead of a wire: the wire into the pin and its own "
              "value go")
          .arg(target(2, 3, "MACRO NODE PIN, or NODE PIN with --file"))
          .arg(Arg::option("var", "var", "NAME")
                   .with_help("A declared variable (`macros vars set` declares one)"))
          .arg(Arg::option("setting", "setting", "KEY")
                   .with_help("A setting of the macro's options menu, by key"))
          .exactly_one_of({"var", "setting"}));
  bind.usage_override =
      "jorvanteli macros bind <MACRO> <NODE> <PIN> (--var <NAME> | --setting <KEY>) [OPTIONS]\n"
      "jorvanteli macros bind --file <FILE> <NODE> <PIN> (--var <NAME> | --setting <KEY>) "
      "[OPTIONS]";

  // Unbind takes only the target and the edit flags.
  Command unbind = add_edit_flags(
      Command("unbind",
              "Take a pin's binding away: it takes a wire or its own value again. A pin that was "
              "not bound saves nothing")
          .arg(target(2, 3, "MACRO NODE PIN, or NODE PIN with --file")));
  unbind.usage_override =
      "jorvanteli macros unbind <MACRO> <NODE> <PIN> [OPTIONS]\n"
      "jorvanteli macros unbind --file <FILE> <NODE> <PIN> [OPTIONS]";

  // kMany leaves the upper bound open, so any number of nodes may follow. With --file, the first
  // word is already a node.
  Command convert = add_edit_flags(
      Command("convert-to-var",
              R"(The editor's "Convert to variable": the wires out of a Value, Get Variable, Get Setting or Screen Point node become bindings on every pin they fed. A Value or a Screen Point becomes a new variable; a node nothing reads any more goes)")
          .arg(target(1, kMany, "MACRO NODE..., or NODE... with --file")));
  convert.usage_override =
      "jorvanteli macros convert-to-var <MACRO> <NODE>... [OPTIONS]\n"
      "jorvanteli macros convert-to-var --file <FILE> <NODE>... [OPTIONS]";

  // Each name must have a branch in read_macros. The nested options, options-schema and vars
  // groups get .group() before their builders fill them, and their own readers read them.
  // Install's --version and put's --expected-version use read_i64 and return through
  // opt_signed<std::int64_t>. Market's --limit uses read_u32, and logs' --tail uses opt_u64. Run's
  // repeated option is spelled reset-option but has the id reset_options, collected by texts().
  // Tidy's repeated --nodes is split at commas and read back as one list. Like vars list, tidy
  // needs exactly one of the macro and --file.
  return Command("macros", "Macros: your library, the marketplace, and running them on phones")
      .group()
      .subcommand(Command("list", "Macros in your library"))
      .subcommand(macro_only("show", "One library macro")
                      .arg(Arg::flag("source", "source")
                               .with_help("Include the graph (macros whose source you may read)")))
      .subcommand(Command("market", "Browse the marketplace")
                      .arg(Arg::option("limit", "limit", "LIMIT").with_reader(grammar::read_u32))
                      .arg(Arg::option("cursor", "cursor", "CURSOR")))
      .subcommand(Command("install", "Install a marketplace macro into your library")
                      .arg(Arg::positional("listing", "LISTING"))
                      .arg(Arg::option("version", "version", "VERSION").with_reader(grammar::read_i64)))
      .subcommand(Command("on", "The macros on a phone").arg(phone_arg()))
      .subcommand(phone_macro("run", "Start a macro on a phone (adds it to the phone first if needed)")
                      .arg(Arg::option("reset_options", "reset-option", "KEY")
                               .repeated()
                               .with_help("Reset this saved option to its default while adding (repeatable)")))
      .subcommand(phone_macro("stop", "Stop a macro on a phone"))
      .subcommand(phone_macro("pause", "Pause a macro on a phone"))
      .subcommand(phone_macro("remove", "Take a macro off a phone"))
      .subcommand(phone_macro("status", "What a macro on a phone is doing"))
      .subcommand(phone_macro("logs", "A macro's log on a phone")
                      .arg(grammar::opt_u64("tail", "tail", "TAIL")))
      .subcommand(build_macro_options_group(Command("options", "A macro's options on a phone").group()))
      .subcommand(Command("nodes",
                          "The node catalogue: every node type with its pins, params and "
                          "description (`macros nodes send_tap` for one in full)")
                      .arg(Arg::positional("node_type", "TYPE").optional_arg())
                      .arg(Arg::option("category", "category", "CATEGORY")
                               .with_help("Only this palette category (triggers, flow, input, \xE2\x80\xA6)")))
      .subcommand(Command("new", "Create a macro, empty or from a graph file")
                      .arg(Arg::positional("name", "NAME"))
                      .arg(file_arg().with_help(kGraphFileHelp))
                      .arg(Arg::flag("private", "private")
                               .with_help("Keep the graph private when shared: copies run but cannot be opened"))
                      .arg(Arg::flag("allow_invalid", "allow-invalid").with_help(kAllowInvalidHelp)))
      .subcommand(macro_only("get", "Print a macro's graph JSON (macros you may read)"))
      .subcommand(macro_only("put", "Save a graph over a macro, or create one when nothing has that name")
                      .arg(file_arg().required_arg().with_help(kGraphFileHelp))
                      .arg(Arg::option("expected_version", "expected-version", "EXPECTED_VERSION")
                               .with_reader(grammar::read_i64)
                               .with_help("Refuse when the macro changed since this version (see `macros get --json`)"))
                      .arg(Arg::flag("allow_invalid", "allow-invalid").with_help(kAllowInvalidHelp)))
      .subcommand(Command("validate", "Check a graph file against the editor's and the engine's rules")
                      .arg(file_arg().required_arg().with_help(kGraphFileHelp)))
      .subcommand(macro_only("delete", "Delete a macro from your library"))
      .subcommand(macro_only("rename", "Rename a macro").arg(Arg::positional("name", "NAME")))
      .subcommand(macro_only("private", "Keep a macro's graph private (on) or open (off) when it is shared")
                      .arg(on_off(Arg::positional("state", "STATE"))))
      .subcommand(build_options_schema_group(
          Command("options-schema", "A macro's options menu, the one its users fill in").group()))
      .subcommand(macro_only("publish", "Publish the saved macro to the marketplace (a new version when it is already listed)")
                      .arg(Arg::option("name", "name", "NAME"))
                      .arg(Arg::option("description", "description", "DESCRIPTION"))
                      .arg(Arg::option("game", "game", "GAME"))
                      .arg(on_off(Arg::option("private", "private", "PRIVATE"))
                               .with_help("List it with the graph hidden (on) or open (off)")))
      .subcommand(macro_only("unpublish", "Take a macro's listing off the marketplace; installed copies keep working"))
      .subcommand(Command("tidy",
                          "Lay a macro out like the editor's Tidy (Shift+L) and save the positions: "
                          "the whole graph, or the --nodes given. With --file, tidy a local graph "
                          "and print it; only the positions change")
                      .arg(macro_arg().optional_arg())
                      .arg(file_arg().with_help("Graph JSON file, or - for stdin, instead of a library macro"))
                      .arg(Arg::option("nodes", "nodes", "IDS")
                               .repeated()
                               .split_at(',')
                               .with_help("Tidy only these nodes (comma-separated ids) and the wires between them"))
                      .arg(Arg::flag("dry_run", "dry-run").with_help("Show the moves; save or print nothing else"))
                      .exactly_one_of({"script", "file"}))
      .subcommand(build_macro_vars_group(
          Command("vars",
                  "Graph variables: declare a value once and bind inputs to it by name (`macros "
                  "bind --var`) instead of wiring one Value node into every input that reads it")
              .group()))
      .subcommand(std::move(bind))
      .subcommand(std::move(unbind))
      .subcommand(std::move(convert));
}

}  // namespace jorvanteli::cli
