#pragma once
// The declarative command table: commands, their arguments and the rules
// between arguments. A tree of these is handed to `parse` (parser.hpp) and to
// the help renderer (help.hpp).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grammar/value.hpp"

namespace jorvanteli::cli::grammar {

// One accepted word of an argument with a value list, with its own help.
struct PossibleValue {
  std::string_view name;
  std::string_view help;
};

enum class ArgKind { Flag, Option, Positional };

struct Arg {
  std::string_view id;
  ArgKind kind = ArgKind::Option;
  char short_name = 0;
  std::string_view long_name;
  std::string_view value_name;
  std::string_view help;
  Reader reader = read_text;
  std::vector<PossibleValue> possible;
  bool required = false;
  // Accepted on this command and on every command below it.
  bool global = false;
  // The option may be given more than once; each occurrence adds its values.
  bool repeatable = false;
  bool hidden = false;
  // The option's value may begin with "-".
  bool allow_hyphen_values = false;
  // Each value is split at every occurrence of this character.
  char delimiter = 0;
  // Positionals only: how many words the argument takes.
  std::size_t min_values = 1;
  std::size_t max_values = 1;
  // Environment fallback: the variable's name and its value when the tree
  // was built.
  std::string_view env;
  std::optional<std::string> env_value;
  std::string_view default_value;
  // Ids of arguments that must be given together with this one.
  std::vector<std::string_view> requires_ids;

  static Arg flag(std::string_view id, std::string_view long_name) {
    Arg a;
    a.id = id;
    a.kind = ArgKind::Flag;
    a.long_name = long_name;
    return a;
  }
  static Arg option(std::string_view id, std::string_view long_name,
                    std::string_view value_name) {
    Arg a;
    a.id = id;
    a.kind = ArgKind::Option;
    a.long_name = long_name;
    a.value_name = value_name;
    return a;
  }
  static Arg positional(std::string_view id, std::string_view value_name) {
    Arg a;
    a.id = id;
    a.kind = ArgKind::Positional;
    a.value_name = value_name;
    a.required = true;
    return a;
  }

  Arg&& with_help(std::string_view text) && { help = text; return std::move(*this); }
  Arg&& with_short(char c) && { short_name = c; return std::move(*this); }
  Arg&& with_reader(Reader r) && { reader = r; return std::move(*this); }
  Arg&& with_values(std::vector<PossibleValue> values) && {
    possible = std::move(values);
    return std::move(*this);
  }
  Arg&& required_arg(bool yes = true) && { required = yes; return std::move(*this); }
  Arg&& optional_arg() && { required = false; return std::move(*this); }
  Arg&& global_arg() && { global = true; return std::move(*this); }
  Arg&& repeated() && { repeatable = true; return std::move(*this); }
  Arg&& hidden_arg() && { hidden = true; return std::move(*this); }
  Arg&& hyphen_values() && { allow_hyphen_values = true; return std::move(*this); }
  Arg&& split_at(char c) && { delimiter = c; return std::move(*this); }
  Arg&& counted(std::size_t min, std::size_t max) && {
    min_values = min;
    max_values = max;
    required = min > 0;
    return std::move(*this);
  }
  Arg&& with_env(std::string_view name, std::optional<std::string> value) && {
    env = name;
    env_value = std::move(value);
    return std::move(*this);
  }
  Arg&& with_default(std::string_view value) && { default_value = value; return std::move(*this); }
  Arg&& requires_arg(std::string_view other) && {
    requires_ids.push_back(other);
    return std::move(*this);
  }

  bool takes_value() const { return kind != ArgKind::Flag; }
  bool is_positional() const { return kind == ArgKind::Positional; }
  bool is_many() const { return is_positional() ? max_values > 1 : repeatable; }
};

// Exactly one of these arguments must be given.
struct OneOf {
  std::vector<std::string_view> ids;
};

// Unbounded positional count.
inline constexpr std::size_t kMany = static_cast<std::size_t>(-1);

struct Command {
  std::string_view name;
  std::string_view about;
  // Shown by --help in place of `about`; empty means the same as `about`.
  std::string_view long_about;
  // Shown under both short and long help.
  std::string_view after_help;
  // Set on the root only: enables -V/--version.
  std::string_view version;
  // Replaces the usage derived from the arguments; lines separated by '\n'.
  std::string_view usage_override;
  bool subcommand_required = false;
  // Named with nothing after it, the command answers its help as a usage error.
  bool help_when_empty = false;
  std::vector<Arg> args;
  std::vector<OneOf> one_of;
  std::vector<Command> subcommands;

  Command() = default;
  Command(std::string_view n, std::string_view help_line) : name(n), about(help_line) {}

  Command&& arg(Arg a) && { args.push_back(std::move(a)); return std::move(*this); }
  Command&& exactly_one_of(std::vector<std::string_view> ids) && {
    one_of.push_back(OneOf{std::move(ids)});
    return std::move(*this);
  }
  Command&& subcommand(Command c) && { subcommands.push_back(std::move(c)); return std::move(*this); }
  Command&& group() && {
    subcommand_required = true;
    help_when_empty = true;
    return std::move(*this);
  }
  Command&& usage(std::string_view text) && { usage_override = text; return std::move(*this); }

  const Command* find_subcommand(std::string_view n) const {
    for (const auto& c : subcommands)
      if (c.name == n) return &c;
    return nullptr;
  }
  const Arg* find_arg(std::string_view id) const {
    for (const auto& a : args)
      if (a.id == id) return &a;
    return nullptr;
  }
};

}  // namespace jorvanteli::cli::grammar
