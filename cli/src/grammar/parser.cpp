/*
 * Parses argv against a Command tree into a Matches, or throws ParseExit for help, version or a
 * usage error. Parser keeps one Level per command entered; run sorts each token into "--", a long
 * option, a short cluster, a subcommand name or a positional. Options are looked up in the deepest
 * command and then among global arguments of the commands above it. Values pass through read_into,
 * which splits on a delimiter, checks possible values and applies the argument's reader. Global
 * arguments are stored in the root's Matches and others in the deepest level's. After the tokens,
 * finish fills values from the environment or defaults, then checks subcommands, one_of groups,
 * required arguments, requires_ids and positional minimums.
 */
#include "grammar/parser.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "grammar/help.hpp"
#include "jorvanteli/json/utf8.hpp"

namespace jorvanteli::cli::grammar {
namespace {

// Parse state of one command on the path.
struct Level {
  const Command* cmd = nullptr;
  Matches* matches = nullptr;
  // Something was typed after this command's name while it was the deepest.
  bool typed = false;
  // This command's positional arguments in declaration order; counts holds how many values each
  // has taken so far.
  std::vector<const Arg*> positionals;
  std::vector<std::size_t> counts;
  // Index of the positional now being filled; it moves on once that positional reaches max_values.
  std::size_t slot = 0;
  // Global arguments given at this level.
  std::vector<std::string_view> globals;
};

bool looks_like_number(std::string_view s) {
  // A dash followed only by digits or dots, such as "-5" or "-1.5"; used solely to add a tip to
  // the error.
  if (s.size() < 2 || s[0] != '-') return false;
  return std::all_of(s.begin() + 1, s.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

class Parser {
 public:
  // argv_ is held by reference and tokens are views into it, so argv must outlive the parse. The
  // root's level writes into result_.
  Parser(const Command& root, const std::vector<std::string>& argv) : argv_(argv) {
    program_ = program_name(argv.empty() ? std::string_view() : argv[0], root.name);
    enter(root, &result_);
  }

  Matches run() {
    // Index 0 is the program name.
    std::size_t i = 1;
    bool trailing = false;
    while (i < argv_.size()) {
      const std::string_view tok = argv_[i++];
      // After "--" every token is a positional of the deepest command, even one starting with '-'
      // or naming a subcommand.
      if (!trailing && tok == "--") {
        trailing = true;
        leaf().typed = true;
        continue;
      }
      if (!trailing && tok.size() > 2 && tok.substr(0, 2) == "--") {
        long_option(tok.substr(2), i);
      } else if (!trailing && tok.size() > 1 && tok[0] == '-') {
        short_options(tok, i);
      } else if (!trailing && !leaf().cmd->subcommands.empty()) {
        // "help" is the implicit help subcommand unless one is declared; help_subcommand never
        // returns.
        if (tok == "help" && !leaf().cmd->find_subcommand("help")) help_subcommand(i);
        const Command* sub = leaf().cmd->find_subcommand(tok);
        if (!sub) fail(fmt::format("unrecognized subcommand '{}'", json::utf8_lossy(tok)));
        leaf().typed = true;
        Matches* parent = leaf().matches;
        parent->subcommand_name = std::string(sub->name);
        // The child's Matches is owned by the parent's, and later tokens are matched against the
        // new deepest level.
        parent->subcommand = std::make_unique<Matches>();
        enter(*sub, parent->subcommand.get());
      } else {
        positional(tok);
      }
    }
    // finish throws on any failure, so the result is returned only for a complete parse.
    finish();
    return std::move(result_);
  }

 private:
  const std::vector<std::string>& argv_;
  std::string program_;
  Matches result_;
  std::vector<Level> levels_;
  bool env_used_ = false;

  Level& leaf() { return levels_.back(); }

  void enter(const Command& cmd, Matches* m) {
    Level l;
    l.cmd = &cmd;
    l.matches = m;
    for (const auto& a : cmd.args)
      if (a.is_positional()) l.positionals.push_back(&a);
    l.counts.assign(l.positionals.size(), 0);
    levels_.push_back(std::move(l));
  }

  CommandPath path() const {
    CommandPath p;
    p.program = program_;
    for (const auto& l : levels_) p.chain.push_back(l.cmd);
    return p;
  }

  [[noreturn]] void fail(const std::string& message) const {
    throw ParseExit(ParseExit::Kind::UsageError, render_usage_error(path(), message));
  }

  [[noreturn]] void help(bool long_help) const {
    throw ParseExit(ParseExit::Kind::Help, render_help(path(), long_help));
  }

  [[noreturn]] void version() const {
    // The version line always belongs to the root.
    throw ParseExit(ParseExit::Kind::Version, render_version(*levels_.front().cmd));
  }

  // The arguments visible at the deepest level: its own, then the global
  // arguments of the levels above.
  template <typename Pred>
  const Arg* find_visible(Pred pred) const {
    // The deepest command's own options come first, then globals from the nearest ancestor up to
    // the root; the first match wins, so a local name shadows a global one.
    for (const auto& a : levels_.back().cmd->args)
      if (!a.is_positional() && pred(a)) return &a;
    // Counts i from levels_.size()-2 down to 0, skipping the deepest level already searched.
    for (std::size_t i = levels_.size() - 1; i-- > 0;)
      for (const auto& a : levels_[i].cmd->args)
        if (a.global && pred(a)) return &a;
    return nullptr;
  }

  // Globals live in the root's result so that every level sees one value.
  Matches& store_for(const Arg& a) { return a.global ? result_ : *leaf().matches; }

  void long_option(std::string_view body, std::size_t& i) {
    // Splits at the first '=', so "--opt=a=b" passes "a=b" as the value.
    const std::size_t eq = body.find('=');
    const std::string_view name = body.substr(0, eq);
    const bool attached = eq != std::string_view::npos;
    const std::string_view attached_value = attached ? body.substr(eq + 1) : std::string_view{};

    // "--help" is answered before lookup, at whichever level is deepest; "--help=x" falls through
    // to the normal lookup.
    if (name == "help" && !attached) help(true);
    // "--version" counts only before any subcommand and only when the root has a version.
    if (name == "version" && !attached && levels_.size() == 1 && !levels_[0].cmd->version.empty())
      version();
    const Arg* arg = find_visible([&](const Arg& a) { return a.long_name == name; });
    if (!arg) fail(fmt::format("unexpected argument '--{}' found", json::utf8_lossy(name)));
    if (!arg->takes_value()) {
      if (attached)
        fail(fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                         json::utf8_lossy(attached_value), arg_display(*arg)));
      set_flag(*arg);
      return;
    }
    if (attached) {
      add_option_value(*arg, attached_value);
    } else {
      add_option_value(*arg, take_value(*arg, i));
    }
  }

  void short_options(std::string_view tok, std::size_t& i) {
    // A cluster such as "-abc" is read letter by letter: flags are set and the first value-taking
    // option consumes the rest of the token or the next token. An 'h' anywhere in it prints short
    // help.
    for (std::size_t k = 1; k < tok.size(); ++k) {
      const char c = tok[k];
      if (c == 'h') help(false);
      if (c == 'V' && levels_.size() == 1 && !levels_[0].cmd->version.empty()) version();
      const Arg* arg = find_visible([&](const Arg& a) { return a.short_name == c; });
      if (!arg) {
        // An unknown first letter shows the whole token ("-5"); a later one shows only its own
        // "-c".
        std::string shown = k == 1 ? json::utf8_lossy(tok) : json::utf8_lossy(std::string{'-', c});
        std::string msg = fmt::format("unexpected argument '{}' found", shown);
        if (looks_like_number(tok))
          msg += fmt::format("\n\n  tip: to pass '{0}' as a value, use '-- {0}'", shown);
        fail(msg);
      }
      if (!arg->takes_value()) {
        if (k + 1 < tok.size() && tok[k + 1] == '=')
          fail(fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                           json::utf8_lossy(tok.substr(k + 2)), arg_display(*arg)));
        set_flag(*arg);
        continue;
      }
      std::string_view rest = tok.substr(k + 1);
      if (!rest.empty() && rest[0] == '=') rest.remove_prefix(1);
      // The second test keeps "-o=" from reading the next token: the rest is empty after the '=',
      // yet the token continued, so an empty value is stored.
      if (!rest.empty() || k + 1 < tok.size()) {
        add_option_value(*arg, rest);
      } else {
        add_option_value(*arg, take_value(*arg, i));
      }
      return;
    }
  }

  std::string_view take_value(const Arg& arg, std::size_t& i) {
    if (i >= argv_.size())
      fail(fmt::format("a value is required for '{}' but none was supplied", arg_display(arg)));
    const std::string_view next = argv_[i];
    // A following token like "-x" is not taken as a value unless allow_hyphen_values is set; a
    // lone "-" always is.
    if (next.size() > 1 && next[0] == '-' && !arg.allow_hyphen_values)
      fail(fmt::format("a value is required for '{}' but none was supplied", arg_display(arg)));
    ++i;
    return next;
  }

  // Marks this level as typed and rejects a second use of a non-repeatable argument.
  void occurrence(const Arg& arg) {
    Matches& m = store_for(arg);
    // For non-global arguments any stored entry means a repeat.
    bool repeated = m.find(arg.id) != nullptr;
    if (arg.global) {
      // A global option is one per level: given again below, the deeper
      // value wins (jorvanteli --json phones list --json is fine).
      auto& seen = leaf().globals;
      repeated = std::find(seen.begin(), seen.end(), arg.id) != seen.end();
      if (!repeated) {
        seen.push_back(arg.id);
        // Dropping the higher level's value lets add_option_value append to a fresh entry, so the
        // deeper value replaces it instead of joining it; repeatable globals keep accumulating
        // across levels.
        if (!arg.repeatable) m.args.erase(std::string(arg.id));
      }
    }
    if (repeated && !arg.repeatable)
      fail(fmt::format("the argument '{}' cannot be used multiple times", arg_display(arg)));
    leaf().typed = true;
  }

  void set_flag(const Arg& arg) {
    occurrence(arg);
    // Each use overwrites with a single true, so even a repeatable flag holds one value.
    store_for(arg).args[std::string(arg.id)] = MatchedArg{{Value{true}}, ValueSource::CommandLine};
  }

  void add_option_value(const Arg& arg, std::string_view raw) {
    occurrence(arg);
    // Values are appended, so a repeatable option collects them in command-line order.
    auto& slot = store_for(arg).args[std::string(arg.id)];
    slot.source = ValueSource::CommandLine;
    read_into(arg, raw, slot.values);
  }

  void read_into(const Arg& arg, std::string_view raw, std::vector<Value>& out) const {
    if (arg.delimiter) {
      std::size_t start = 0;
      while (true) {
        // When no delimiter remains, `end` is npos and substr takes the rest. "a,,b" with ','
        // yields three pieces, the middle one empty.
        const std::size_t end = raw.find(arg.delimiter, start);
        out.push_back(read_one(arg, raw.substr(start, end - start)));
        if (end == std::string_view::npos) break;
        start = end + 1;
      }
    } else {
      out.push_back(read_one(arg, raw));
    }
  }

  Value read_one(const Arg& arg, std::string_view raw) const {
    // Possible values are matched exactly, before the reader runs.
    if (!arg.possible.empty() &&
        std::none_of(arg.possible.begin(), arg.possible.end(),
                     [&](const PossibleValue& v) { return v.name == raw; })) {
      std::string list;
      for (const auto& v : arg.possible) {
        if (!list.empty()) list += ", ";
        list += v.name;
      }
      fail(fmt::format("invalid value '{}' for '{}'\n  [possible values: {}]", json::utf8_lossy(raw),
                       arg_display(arg), list));
    }
    // The reader yields either a Value or a Refusal whose message is appended to the error.
    ReadResult r = arg.reader(raw);
    if (auto* refusal = std::get_if<Refusal>(&r))
      fail(fmt::format("invalid value '{}' for '{}': {}", json::utf8_lossy(raw), arg_display(arg),
                       refusal->message));
    return std::get<Value>(std::move(r));
  }

  void positional(std::string_view tok) {
    Level& l = leaf();
    // Skips full positionals. With A (max 1) and B (max 3), tokens x y z give x to A, then y and z
    // to B; a fifth token would be unexpected.
    while (l.slot < l.positionals.size() && l.counts[l.slot] >= l.positionals[l.slot]->max_values)
      ++l.slot;
    if (l.slot == l.positionals.size())
      fail(fmt::format("unexpected argument '{}' found", json::utf8_lossy(tok)));
    const Arg& arg = *l.positionals[l.slot];
    l.typed = true;
    ++l.counts[l.slot];
    auto& slot = l.matches->args[std::string(arg.id)];
    read_into(arg, tok, slot.values);
  }

  // Reads the remaining tokens as a chain of subcommand names and shows the long help of the last
  // one: "prog help phones show" shows the page of "prog phones show". Levels are entered without
  // a Matches because this always throws.
  [[noreturn]] void help_subcommand(std::size_t i) {
    while (i < argv_.size()) {
      const std::string_view name = argv_[i++];
      // "help help" at a level using the implicit help subcommand shows that subcommand's own
      // page.
      if (name == "help" && !leaf().cmd->subcommands.empty() && !leaf().cmd->find_subcommand("help"))
        throw ParseExit(ParseExit::Kind::Help, render_help_of_help(path()));
      const Command* sub = leaf().cmd->find_subcommand(name);
      if (!sub) fail(fmt::format("unrecognized subcommand '{}'", json::utf8_lossy(name)));
      enter(*sub, nullptr);
    }
    help(true);
  }

  // Values filled from defaults do not count, and a flag counts only when true; values from the
  // environment count as given.
  bool present(const Arg& a) const {
    const Matches& m = a.global ? result_ : *levels_.back().matches;
    const MatchedArg* found = m.find(a.id);
    if (!found || found->source == ValueSource::Default) return false;
    if (a.kind == ArgKind::Flag) return std::get<bool>(found->values.front());
    return true;
  }

  void fill_absent(const Arg& a) {
    Matches& m = store_for(a);
    // A value already given on the command line wins over environment and default.
    if (m.find(a.id)) return;
    if (a.env_value && !a.env_value->empty()) {
      MatchedArg ma{{}, ValueSource::Environment};
      if (a.takes_value()) {
        // Invalid UTF-8 from the environment is accepted only by read_path.
        if (!json::is_valid_utf8(*a.env_value) && a.reader != read_path)
          fail(fmt::format("invalid value for '{}' from {}: not valid UTF-8", arg_display(a), a.env));
        read_into(a, *a.env_value, ma.values);
      } else {
        // A flag becomes true whatever the variable's non-empty text is.
        ma.values.push_back(Value{true});
      }
      m.args[std::string(a.id)] = std::move(ma);
      // Recorded so help_when_empty does not fire when the environment supplied something.
      env_used_ = true;
      return;
    }
    if (a.kind == ArgKind::Flag) {
      m.args[std::string(a.id)] = MatchedArg{{Value{false}}, ValueSource::Default};
    } else if (!a.default_value.empty()) {
      MatchedArg ma{{}, ValueSource::Default};
      read_into(a, a.default_value, ma.values);
      m.args[std::string(a.id)] = std::move(ma);
    }
  }

  void finish() {
    const Command& cmd = *leaf().cmd;
    // Globals of every level on the path are filled, but non-global arguments only of the deepest
    // command.
    for (const auto& l : levels_)
      for (const auto& a : l.cmd->args)
        if (a.global) fill_absent(a);
    for (const auto& a : cmd.args)
      if (!a.global) fill_absent(a);

    // Reaching here with a command that has subcommands means none was named.
    if (!cmd.subcommands.empty()) {
      if (cmd.help_when_empty && !leaf().typed && !env_used_)
        throw ParseExit(ParseExit::Kind::UsageError, render_help(path(), false));
      std::string names;
      for (const auto& sub : cmd.subcommands) {
        if (!names.empty()) names += ", ";
        names += sub.name;
      }
      fail(fmt::format("'{}' requires a subcommand but one was not provided\n  [subcommands: {}]",
                       path().display(), names));
    }

    // At most one member of each group may be present; the error names the first two found.
    for (const auto& g : cmd.one_of) {
      const Arg* first = nullptr;
      for (auto id : g.ids) {
        const Arg* a = cmd.find_arg(id);
        if (!a || !present(*a)) continue;
        if (first)
          fail(fmt::format("the argument '{}' cannot be used with '{}'", arg_display(*first),
                           arg_display(*a)));
        first = a;
      }
    }

    std::vector<std::string> missing;
    for (const auto& a : cmd.args)
      if (a.required && !present(a)) missing.push_back(arg_display(a));
    // A group with no member present is reported as one "<a|b>" entry.
    for (const auto& g : cmd.one_of) {
      std::string alt;
      bool any = false;
      for (auto id : g.ids) {
        const Arg* a = cmd.find_arg(id);
        if (!a) continue;
        any = any || present(*a);
        if (!alt.empty()) alt += '|';
        alt += a->is_positional() ? std::string(a->value_name) : arg_display(*a);
      }
      if (!any) missing.push_back("<" + alt + ">");
    }
    // requires_ids are checked only when nothing else is missing, so the error lists one kind of
    // gap.
    if (missing.empty()) {
      for (const auto& a : cmd.args) {
        if (!present(a)) continue;
        for (auto id : a.requires_ids) {
          const Arg* other = cmd.find_arg(id);
          if (other && !present(*other)) missing.push_back(arg_display(*other));
        }
      }
    }
    if (!missing.empty()) {
      std::string msg = "the following required arguments were not provided:";
      for (const auto& m : missing) msg += "\n  " + m;
      fail(msg);
    }

    const Level& l = leaf();
    for (std::size_t k = 0; k < l.positionals.size(); ++k) {
      const Arg& a = *l.positionals[k];
      // Positionals with no value are left to the required check; only partly filled ones are
      // reported here.
      if (l.counts[k] > 0 && l.counts[k] < a.min_values)
        fail(fmt::format("'{}' needs at least {} values, but {} {} given", arg_display(a),
                         a.min_values, l.counts[k], l.counts[k] == 1 ? "was" : "were"));
    }
  }
};

}  // namespace

// Returns the last non-empty component of argv0: "/usr/bin/prog/" gives "prog" and "./prog" gives
// "prog", while "bin/./" gives "bin" because "." counts only as the first component. An empty,
// ".", ".." or invalid UTF-8 result uses `fallback`.
std::string program_name(std::string_view argv0, std::string_view fallback) {
  // The path's last component: separators at the end and "." components
  // after the first do not count.
  std::string_view last;
  bool first = true;
  while (!argv0.empty()) {
    const std::size_t slash = argv0.find('/');
    const std::string_view part = argv0.substr(0, slash);
    if (!part.empty() && (part != "." || first)) last = part;
    // A leading "/" also ends the first component, so "/./x" skips the ".".
    if (!part.empty() || slash == 0) first = false;
    if (slash == std::string_view::npos) break;
    argv0.remove_prefix(slash + 1);
  }
  if (last.empty() || last == "." || last == ".." || !json::is_valid_utf8(last)) return std::string(fallback);
  return std::string(last);
}

Matches parse(const Command& root, const std::vector<std::string>& argv) {
  // One Parser per call; its state never outlives the parse.
  return Parser(root, argv).run();
}

}  // namespace jorvanteli::cli::grammar
