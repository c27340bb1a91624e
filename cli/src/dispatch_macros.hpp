#pragma once
// The macros group: from each subcommand's record to its operation's
// argument record, with the local conversions (graph files and standard
// input, target words, KEY=VALUE pairs, on/off words) and the confirmation
// of delete and unpublish.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli.hpp"
#include "ops/args/graph_edit.hpp"
#include "output.hpp"
#include "runtime.hpp"
#include "session.hpp"

namespace jorvanteli::cli {

// Every subcommand but tidy; the result goes back unprinted.
Awaitable<CommandOutput> dispatch_macros_command(const SessionContext& ctx, const Global& global,
                                                 MacrosCommand command);

// Whether a subcommand needs nothing of the profile: the node catalogue,
// validation, and tidy and the graph edits of a graph given with --file (no
// library macro). Those run without a session context.
bool runs_offline(const MacrosCommand& command);
// Runs such a subcommand; the result goes back unprinted.
CommandOutput dispatch_macros_offline(MacrosCommand command);
// The text of `macros tidy --file` as printed without --json and --dry-run:
// the tidied graph alone (the moves and the answer are not built).
std::string tidied_file_text(cmd::macros::Tidy tidy);

// tidy: the --file text travels unparsed so that only positions change in it.
Awaitable<CommandOutput> cli_macros_tidy(const SessionContext& ctx, cmd::macros::Tidy tidy);

// True for bind, unbind, convert-to-var, vars set and vars rm on a --file
// graph without --dry-run: their edited graph goes to standard output.
bool edits_graph_file(const MacrosCommand& command);

// The target words: without --file the first word is the macro; with --file
// the graph is read first and every word is left over.
std::pair<GraphTarget, std::vector<std::string>> take_macro_or_file(const EditFlags& edit,
                                                                    std::vector<std::string> words);

struct NodePinTarget {
  GraphTarget target;
  std::string node;
  std::string pin;
};
NodePinTarget split_node_pin_target(const EditFlags& edit, std::vector<std::string> words);

std::pair<GraphTarget, std::string> split_name_target(const EditFlags& edit,
                                                      std::vector<std::string> words);

// Whether a path is "-" compared as a path, component by component: "-/" and
// "-/." are "-" too, "./-" is a file named "-".
bool names_standard_stream(const std::filesystem::path& path);

// A path's whole content as UTF-8 text; "-" (compared as a path) is standard
// input. Throws io_error ("read stdin", "read <path>").
std::string read_input_file(const std::filesystem::path& path);

// read_input_file, then exactly one JSON value of any kind. Throws
// invalid_argument "<path> is not JSON: <reason>".
json::Value read_graph_json(const std::filesystem::path& path);
// macros validate --file: the answers and errors of ops::validate_report on
// read_graph_json's value, checked from the file's text.
CommandOutput validate_file(const std::filesystem::path& path);

// "on" is true; any other word is false; none stays none.
std::optional<bool> parse_on_off(const std::optional<std::string>& word);

}  // namespace jorvanteli::cli
