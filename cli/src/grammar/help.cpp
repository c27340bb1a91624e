/*
 * Renders help pages, usage lines, usage errors and the version line as text for a command path.
 * render_help writes the about text, the usage line from render_usage, and then Commands,
 * Arguments and Options sections built from spec/help Entry pairs. append_section pads each spec
 * so that help starts in one column, and append_wrapped fills that help to kHelpWidth. arg_help
 * adds bracketed notes for possible values, environment variable and default, joined by
 * kKeepTogether so wrapping cannot split them; append_wrapped prints those marks as blanks. Widths
 * count UTF-8 scalar values, not bytes.
 */
#include "grammar/help.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace jorvanteli::cli::grammar {
namespace {

// A blank that wrapping never breaks at; written as a blank.
constexpr char kKeepTogether = '\x01';

constexpr std::string_view kHelpSubcommandHelp =
    "Print this message or the help of the given subcommand(s)";

// Characters (Unicode scalar values) in UTF-8 text.
std::size_t width_of(std::string_view s) {
  // Counts every byte that is not a continuation byte (10xxxxxx), so "é" (two bytes) counts as one
  // column.
  return static_cast<std::size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Appends `text` wrapped at word boundaries to lines of at most `width`
// characters; the first line continues the current one (already `first_col`
// wide), later lines start with `indent` blanks.
void append_wrapped(std::string& out, std::string_view text, std::size_t indent,
                    std::size_t width) {
  // Columns for text after the indent, never fewer than 20: width 100 with indent 30 gives 70, but
  // indent 90 gives 20. The first line is measured the same way, so callers must already have
  // filled the current line up to `indent`.
  const std::size_t room = width > indent + 20 ? width - indent : 20;
  bool first_line = true;
  while (true) {
    // Each line end in `text` starts a fresh output line; an empty source line gets no indent, so
    // no trailing blanks are written.
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!first_line) {
      out += '\n';
      if (!line.empty()) out.append(indent, ' ');
    }
    first_line = false;
    std::size_t col = 0;
    while (!line.empty()) {
      // Runs of blanks collapse to one, and leading blanks are dropped, so alignment inside help
      // text must use kKeepTogether instead.
      const std::size_t start = line.find_first_not_of(' ');
      if (start == std::string_view::npos) break;
      line.remove_prefix(start);
      const std::size_t end = std::min(line.find(' '), line.size());
      const std::string_view word = line.substr(0, end);
      const std::size_t w = width_of(word);
      // A word moves to a new line only if it is not the first on its line, so a word wider than
      // `room` stays whole and overflows. With room 70, col 65 and a 6-column word, 65+1+6=72 > 70
      // wraps.
      if (col > 0 && col + 1 + w > room) {
        out += '\n';
        out.append(indent, ' ');
        col = 0;
      } else if (col > 0) {
        out += ' ';
        ++col;
      }
      // The marks are turned into blanks only after the word was measured, so "[default:\x01auto]"
      // wraps as one word.
      for (char c : word) out += c == kKeepTogether ? ' ' : c;
      col += w;
      line.remove_prefix(end);
    }
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

// One row of a section: the left-column spec and its help; empty help prints the spec alone.
struct Entry {
  std::string spec;
  std::string help;
};

void append_section(std::string& out, std::string_view heading, const std::vector<Entry>& entries,
                    std::size_t spec_width) {
  if (entries.empty()) return;
  out += '\n';
  out += heading;
  out += ":\n";
  // Two blanks of indent, the widest spec, then a two-blank gap: a spec_width of 20 puts help at
  // column 24.
  const std::size_t help_col = 2 + spec_width + 2;
  for (const auto& e : entries) {
    out += "  ";
    out += e.spec;
    if (!e.help.empty()) {
      // spec_width must be at least the width of every spec in `entries`; render_help passes the
      // maximum.
      out.append(spec_width - width_of(e.spec) + 2, ' ');
      append_wrapped(out, e.help, help_col, kHelpWidth);
    }
    out += '\n';
  }
}

std::string positional_display(const Arg& a) {
  // Required positionals show as "<NAME>" and optional ones as "[NAME]"; "..." is added when it
  // takes many values.
  std::string s = a.required ? fmt::format("<{}>", a.value_name) : fmt::format("[{}]", a.value_name);
  if (a.is_many()) s += "...";
  return s;
}

std::string option_spec(const Arg& a) {
  // Four blanks stand in for "-x, " so that long names line up: "-y, --yes" above "    --api
  // <URL>".
  std::string s = a.short_name ? fmt::format("-{}, ", a.short_name) : std::string("    ");
  s += "--";
  s += a.long_name;
  if (a.takes_value()) s += fmt::format(" <{}>", a.value_name);
  return s;
}

std::string arg_help(const Arg& a, bool long_help) {
  std::string h(a.help);
  const auto add = [&h](std::string_view piece) {
    // Pieces are joined by one blank, except at the start or right after a line end.
    if (!h.empty() && h.back() != '\n') h += ' ';
    h += piece;
  };
  const bool value_helps = std::any_of(a.possible.begin(), a.possible.end(),
                                       [](const PossibleValue& v) { return !v.help.empty(); });
  // The values go inline only when the long page will not list them one per line with their own
  // help.
  if (!a.possible.empty() && !(long_help && value_helps)) {
    std::string list;
    for (const auto& v : a.possible) {
      if (!list.empty()) list += ", ";
      list += v.name;
    }
    // The marks bind "possible values:" to the first value; the list itself can still break after
    // its commas.
    add(fmt::format("[possible{}values:{}{}]", kKeepTogether, kKeepTogether, list));
  }
  if (!a.env.empty()) add(fmt::format("[env:{}{}]", kKeepTogether, a.env));
  if (!a.default_value.empty()) add(fmt::format("[default:{}{}]", kKeepTogether, a.default_value));
  if (long_help && value_helps) {
    std::size_t name_width = 0;
    // Each "- name:" is padded with marks to the longest name, because real blanks would be
    // collapsed when wrapping. Names "on" and "auto" give name_width 4, so "on" gets three marks
    // and both helps start in one column.
    for (const auto& v : a.possible) name_width = std::max(name_width, width_of(v.name));
    if (!h.empty()) h += '\n';
    h += "Possible values:";
    for (const auto& v : a.possible) {
      h += fmt::format("\n- {}:", v.name);
      h.append(name_width - width_of(v.name) + 1, kKeepTogether);
      h += v.help;
    }
  }
  return h;
}

// Whether the long page shows more than the short one, which decides if "-h" advertises "--help".
bool differs_in_long_help(const Command& cmd) {
  if (!cmd.long_about.empty() && cmd.long_about != cmd.about) return true;
  return std::any_of(cmd.args.begin(), cmd.args.end(), [](const Arg& a) {
    return !a.hidden && std::any_of(a.possible.begin(), a.possible.end(),
                                    [](const PossibleValue& v) { return !v.help.empty(); });
  });
}

// Group members are shown inside their "<a|b>" alternation in usage, not on their own.
bool in_one_of(const Command& cmd, std::string_view id) {
  for (const auto& g : cmd.one_of)
    if (std::find(g.ids.begin(), g.ids.end(), id) != g.ids.end()) return true;
  return false;
}

}  // namespace

// The root is shown by the program name as started, so chain[0]'s own name is skipped.
std::string CommandPath::display() const {
  std::string s = program;
  for (std::size_t i = 1; i < chain.size(); ++i) {
    s += ' ';
    s += chain[i]->name;
  }
  return s;
}

std::string arg_display(const Arg& a) {
  if (a.is_positional()) return positional_display(a);
  // The long name is used whenever it exists; the short one only when there is no long name.
  std::string s = a.long_name.empty() ? fmt::format("-{}", a.short_name)
                                      : fmt::format("--{}", a.long_name);
  if (a.takes_value()) s += fmt::format(" <{}>", a.value_name);
  return s;
}

std::string render_usage(const CommandPath& path) {
  const Command& cmd = path.leaf();
  if (!cmd.usage_override.empty()) {
    std::string s = "Usage: ";
    // Seven blanks after each line end align continuation lines under the text after "Usage: ".
    for (char c : cmd.usage_override) {
      s += c;
      if (c == '\n') s += "       ";
    }
    return s;
  }
  // Order: [OPTIONS], required visible options outside groups, one "<a|b>" per group, positionals,
  // then <COMMAND>.
  std::string s = "Usage: " + path.display() + " [OPTIONS]";
  for (const auto& a : cmd.args)
    if (!a.is_positional() && a.required && !a.hidden && !in_one_of(cmd, a.id))
      s += ' ' + arg_display(a);
  for (const auto& g : cmd.one_of) {
    std::string alt;
    for (auto id : g.ids) {
      const Arg* a = cmd.find_arg(id);
      if (!a) continue;
      if (!alt.empty()) alt += '|';
      alt += a->is_positional() ? std::string(a->value_name) : arg_display(*a);
    }
    s += " <" + alt + ">";
  }
  for (const auto& a : cmd.args)
    if (a.is_positional() && !a.hidden && !in_one_of(cmd, a.id)) s += ' ' + positional_display(a);
  if (!cmd.subcommands.empty()) s += " <COMMAND>";
  return s;
}

std::string render_help(const CommandPath& path, bool long_help) {
  const Command& cmd = path.leaf();
  std::string out;
  const std::string_view about =
      long_help && !cmd.long_about.empty() ? cmd.long_about : cmd.about;
  if (!about.empty()) {
    append_wrapped(out, about, 0, kHelpWidth);
    out += "\n\n";
  }
  out += render_usage(path);
  out += '\n';

  if (!cmd.subcommands.empty()) {
    std::vector<Entry> commands;
    // Starts at 4 so the "help" row appended below fits the column.
    std::size_t width = 4;  // "help"
    for (const auto& sub : cmd.subcommands) {
      commands.push_back({std::string(sub.name), std::string(sub.about)});
      width = std::max(width, width_of(sub.name));
    }
    // The implicit help subcommand is listed after every declared one.
    commands.push_back({"help", std::string(kHelpSubcommandHelp)});
    append_section(out, "Commands", commands, width);
  }

  std::vector<Entry> positionals;
  std::vector<Entry> options;
  for (const auto& a : cmd.args) {
    if (a.hidden) continue;
    (a.is_positional() ? positionals : options)
        .push_back({a.is_positional() ? positional_display(a) : option_spec(a),
                    arg_help(a, long_help)});
  }
  // Global options of the commands above, after the command's own.
  for (std::size_t i = 0; i + 1 < path.chain.size(); ++i)
    for (const auto& a : path.chain[i]->args)
      if (a.global && !a.hidden) options.push_back({option_spec(a), arg_help(a, long_help)});
  // "-h, --help" follows the command's own and inherited global options, and "-V, --version" only
  // appears when the command has a version.
  options.push_back({"-h, --help", differs_in_long_help(cmd) && !long_help
                                       ? "Print help (see more with '--help')"
                                       : "Print help"});
  if (!cmd.version.empty()) options.push_back({"-V, --version", "Print version"});

  // One width for both sections keeps Arguments and Options help in the same column.
  std::size_t width = 0;
  for (const auto& e : positionals) width = std::max(width, width_of(e.spec));
  for (const auto& e : options) width = std::max(width, width_of(e.spec));
  append_section(out, "Arguments", positionals, width);
  append_section(out, "Options", options, width);

  if (!cmd.after_help.empty()) {
    out += '\n';
    append_wrapped(out, cmd.after_help, 0, kHelpWidth);
    out += '\n';
  }
  return out;
}

// The fixed page for the implicit `help` subcommand.
std::string render_help_of_help(const CommandPath& path) {
  return fmt::format(
      "{}\n\nUsage: {} help [COMMAND]...\n\nArguments:\n  [COMMAND]...  Print help for the "
      "subcommand(s)\n",
      kHelpSubcommandHelp, path.display());
}

std::string render_usage_error(const CommandPath& path, std::string_view message) {
  // Message, blank line, usage line, blank line and a hint, ending with a line end.
  return fmt::format("error: {}\n\n{}\n\nFor more information, try '--help'.\n", message,
                     render_usage(path));
}

std::string render_version(const Command& root) {
  // Uses the root's declared name, not the program name as started.
  return fmt::format("{} {}\n", root.name, root.version);
}

}  // namespace jorvanteli::cli::grammar
