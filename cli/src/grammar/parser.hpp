#pragma once
// Parses a command line against a command tree.
//
// Tokens: "--long=value", "--long value", "-s value", "-svalue", clustered
// short flags ("-yh"), "--" (every later word is positional) and "-" (a plain
// value). A word that starts with "-" is never taken as a value unless its
// argument allows hyphen values. Global arguments are accepted at every level.
#include <string>
#include <string_view>
#include <vector>

#include "grammar/command.hpp"
#include "grammar/matches.hpp"
#include "grammar/outcome.hpp"

namespace jorvanteli::cli::grammar {

// The program name that usage lines show: the last component of argv[0],
// spelled as the program was started; `fallback` (the command's own name)
// when argv[0] has no such component ("", "/", "..") or it is not UTF-8.
std::string program_name(std::string_view argv0, std::string_view fallback);

// argv holds the program path first. Throws ParseExit for a help or version
// request and for every usage error.
Matches parse(const Command& root, const std::vector<std::string>& argv);

}  // namespace jorvanteli::cli::grammar
