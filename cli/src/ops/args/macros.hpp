#pragma once
// Argument records of the macro operations: the library, the marketplace,
// macros on phones and authoring. MACRO, PHONE and LISTING texts are passed
// as typed; the operations trim and resolve them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jorvanteli/json/value.hpp"

namespace jorvanteli::cli {

struct ShowArgs {
  std::string macro;
  bool source = false;
  bool operator==(const ShowArgs&) const = default;
};

struct MarketArgs {
  std::optional<std::uint32_t> limit;
  std::optional<std::string> cursor;
  bool operator==(const MarketArgs&) const = default;
};

struct InstallArgs {
  std::string listing;
  std::optional<std::int64_t> version;
  bool operator==(const InstallArgs&) const = default;
};

struct RunArgs {
  std::string phone;
  std::string macro;
  std::vector<std::string> reset_options;
  bool operator==(const RunArgs&) const = default;
};

struct BindingArgs {
  std::string phone;
  std::string macro;
  bool operator==(const BindingArgs&) const = default;
};

// What macro_binding_action does to a macro on a phone, by code 0, 1, 2.
enum class BindingAction { Stop, Pause, Remove };

struct LogsArgs {
  std::string phone;
  std::string macro;
  std::optional<std::uint64_t> tail;
  bool operator==(const LogsArgs&) const = default;
};

struct OptionsSetArgs {
  std::string phone;
  std::string macro;
  // A JSON object; its keys are ordered by byte value.
  json::Value values;
  bool operator==(const OptionsSetArgs&) const = default;
};

struct OptionsResetArgs {
  std::string phone;
  std::string macro;
  // Empty: every option goes back to its default.
  std::vector<std::string> keys;
  bool operator==(const OptionsResetArgs&) const = default;
};

struct NodesArgs {
  std::optional<std::string> node_type;
  std::optional<std::string> category;
  bool operator==(const NodesArgs&) const = default;
};

struct NewArgs {
  std::string name;
  // None: an empty macro.
  std::optional<json::Value> graph;
  bool private_ = false;
  bool allow_invalid = false;
  bool operator==(const NewArgs&) const = default;
};

// macro_get and macro_options_schema_get.
struct MacroArgs {
  std::string macro;
  bool operator==(const MacroArgs&) const = default;
};

struct PutArgs {
  std::string macro;
  json::Value graph;
  std::optional<std::int64_t> expected_version;
  bool allow_invalid = false;
  bool operator==(const PutArgs&) const = default;
};

// The MCP validate tool; the command line hands the graph value over alone.
struct ValidateArgs {
  json::Value graph;
  bool operator==(const ValidateArgs&) const = default;
};

// macro_delete and macro_unpublish: without confirm the operation answers
// confirmation_required and changes nothing.
struct ConfirmedMacroArgs {
  std::string macro;
  bool confirm = false;
  bool operator==(const ConfirmedMacroArgs&) const = default;
};

// Named RenameArgs in the MCP messages, like the phone record.
struct MacroRenameArgs {
  std::string macro;
  std::string name;
  bool operator==(const MacroRenameArgs&) const = default;
};

struct PrivateArgs {
  std::string macro;
  bool private_ = false;
  bool operator==(const PrivateArgs&) const = default;
};

struct OptionsSchemaSetArgs {
  std::string macro;
  // Passed whatever its kind; the operation checks it as a list of options.
  json::Value options;
  bool operator==(const OptionsSchemaSetArgs&) const = default;
};

struct PublishArgs {
  std::string macro;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> game;
  std::optional<bool> private_;
  bool operator==(const PublishArgs&) const = default;
};

struct TidyArgs {
  std::optional<std::string> macro;
  // A JSON string is the graph's text itself: only the positions in it are
  // rewritten. Any other value is written out as JSON text first.
  std::optional<json::Value> graph;
  std::optional<std::vector<std::string>> nodes;
  bool dry_run = false;
  bool operator==(const TidyArgs&) const = default;
};

}  // namespace jorvanteli::cli
