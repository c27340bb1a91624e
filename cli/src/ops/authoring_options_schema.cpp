// A library macro's options menu: shown from the service's record, and
// replaced inside the stored graph with the version guard.
#include <fmt/format.h>

#include "jorvanteli/api/endpoints/scripts.hpp"
#include "jorvanteli/automation/options.hpp"
#include "jorvanteli/json/error.hpp"
#include "jorvanteli/json/kept_text.hpp"
#include "jorvanteli/json/writer.hpp"
#include "jorvanteli/platform/control_escape.hpp"
#include "ops/args/operations.hpp"
#include "ops/graph_save.hpp"
#include "resolve.hpp"

namespace jorvanteli::cli::ops {
namespace {

using platform::escape_controls;

// Returns the member only when it is a JSON string, and an empty string otherwise. So a missing
// key and a value such as "key": 3 both give a blank table cell.
std::string text_member(const json::Value& option, std::string_view key) {
  const json::Value* member = option.find(key);
  const std::string* text = member ? member->as_string() : nullptr;
  return text ? *text : std::string();
}

// The menu checked as option definitions, before anything is sent; the
// number of options it holds.
std::size_t check_menu(const json::Value& options) {
  std::vector<automation::OptionDef> defs;
  try {
    // The menu is written back to JSON text and decoded as option definitions. A decode failure
    // becomes invalid_argument carrying the decoder's own message.
    defs = automation::de_option_defs(json::to_string(options));
  } catch (const json::DecodeError& e) {
    throw AppError::invalid_argument("options: options are malformed: " + e.display());
  }
  // Every problem reported by check_option_defs is joined into one message with "; ". For example,
  // problems p1 and p2 give "p1; p2".
  const std::vector<std::string> problems = automation::check_option_defs(defs);
  if (!problems.empty()) {
    std::string message;
    for (const std::string& p : problems) {
      if (!message.empty()) message += "; ";
      message += p;
    }
    throw AppError::invalid_argument(std::move(message));
  }
  // The definition count is used only for the success text of macro_options_schema_set.
  return defs.size();
}

}  // namespace

// A detail without options is shown as an empty array, which renders the table's "no options menu"
// text. Stored options text that fails to parse is a decode error, not invalid_argument, because
// the text came from the service.
Op macro_options_schema_get(const SessionContext& ctx, const MacroArgs& args) {
  const api::ApiClient client = co_await authed_client(ctx);
  const api::ScriptDetail detail = co_await fetch_macro_detail(client, args.macro);
  json::Value menu = json::Value(json::Array{});
  if (detail.options) {
    try {
      menu = json::json_text_to_value(detail.options->text);
    } catch (const json::DecodeError& e) {
      throw AppError::decode("options: " + e.display());
    }
  }
  std::vector<std::vector<std::string>> rows;
  // Only an array menu fills rows. Any other stored value gives the empty-table text, but the JSON
  // answer still returns that value whole.
  if (const json::Array* options = menu.as_array()) {
    rows.reserve(options->size());
    for (const json::Value& option : *options) {
      // The default is shown as its JSON text: 5 prints 5, the string x prints "x", and an option
      // without a default prints null.
      const json::Value* fallback = option.find("default");
      rows.push_back({text_member(option, "key"), text_member(option, "type"), text_member(option, "label"),
                      fallback ? json::to_string(*fallback) : std::string("null")});
    }
  }
  std::string text = render_table({"KEY", "TYPE", "LABEL", "DEFAULT"}, rows, "no options menu");
  co_return CommandOutput{std::move(text), std::nullopt,
                          json::Value::object({{"options", std::move(menu)},
                                               {"script_id", json::Value(detail.id)},
                                               {"version", json::Value(detail.version)}})};
}

// The menu is checked before any session or request, so a malformed menu fails without network
// traffic. The stored graph is then fetched by id and given the new options member. It is
// validated and saved with the fetched version as expected_version, the version guard.
Op macro_options_schema_set(const SessionContext& ctx, const OptionsSchemaSetArgs& args) {
  const std::size_t count = check_menu(args.options);
  const api::ApiClient client = co_await authed_client(ctx);
  const api::ScriptSummary macro = co_await resolve_macro(client, args.macro);
  const api::ScriptDetail detail = co_await lift_api_error(api::get_script(client, macro.id));
  json::Value graph = graph_of_detail(detail);
  // Only an object can take an "options" member, so any other stored graph is reported as a decode
  // error.
  if (!graph.is_object()) throw AppError::decode("the stored graph is not an object");
  graph.insert("options", args.options);
  ScriptChange change;
  change.graph = validate_graph_value(graph);
  change.expected_version = detail.version;
  const api::UpdatedScriptResponse saved = co_await update_macro(client, macro.id, std::move(change));
  // The count comes from check_menu, so a menu of three options prints "(3 options)".
  std::string text =
      fmt::format("Saved the options menu of {} ({} options).", escape_controls(macro.name), count);
  co_return CommandOutput{std::move(text), std::nullopt,
                          json::Value::object({{"options", args.options},
                                               {"script_id", json::Value(macro.id)},
                                               {"version", json::Value(saved.version)}})};
}

}  // namespace jorvanteli::cli::ops
