#pragma once
// Help pages, usage lines, usage errors and the version line.
#include <string>
#include <string_view>
#include <vector>

#include "grammar/command.hpp"

namespace jorvanteli::cli::grammar {

// A command and the commands above it, as the user named them.
struct CommandPath {
  // The program name as started (the last component of argv[0]).
  std::string program;
  // The root first, the command in question last.
  std::vector<const Command*> chain;

  const Command& leaf() const { return *chain.back(); }
  // "jorvanteli phones show".
  std::string display() const;
};

// Help is laid out for this many columns.
inline constexpr std::size_t kHelpWidth = 100;

std::string render_help(const CommandPath& path, bool long_help);
// "Usage: ..." without a line end; an override spans several lines.
std::string render_usage(const CommandPath& path);
// The page of the `help` subcommand of `path`'s command.
std::string render_help_of_help(const CommandPath& path);
std::string render_usage_error(const CommandPath& path, std::string_view message);
std::string render_version(const Command& root);

// How an argument is named in usage lines and errors: "--api <URL>", "-y",
// "<PHONE>", "<KEYS>...".
std::string arg_display(const Arg& arg);

}  // namespace jorvanteli::cli::grammar
