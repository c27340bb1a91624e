#pragma once
// Pieces shared by the files that build the command tree.
#include "grammar/command.hpp"

namespace jorvanteli::cli {

grammar::Command build_phones_group();
grammar::Command build_account_group();
grammar::Command build_credits_group();
grammar::Command build_macros_group();
grammar::Command build_macro_options_group(grammar::Command group);
grammar::Command build_options_schema_group(grammar::Command group);
grammar::Command build_macro_vars_group(grammar::Command group);
// Adds --file and --dry-run, after the command's other arguments.
grammar::Command add_edit_flags(grammar::Command command);

}  // namespace jorvanteli::cli

namespace jorvanteli::cli::grammar {

inline Arg opt_u64(std::string_view id, std::string_view long_name, std::string_view value_name) {
  return Arg::option(id, long_name, value_name).with_reader(read_u64);
}

}  // namespace jorvanteli::cli::grammar
