/*
 * Implements the variables commands on a graph JSON value. render_vars_list reads the declared
 * variables and walks the nodes once to collect each variable's uses. vars_set and vars_rm edit
 * the declaration list in place, rewrite references or bindings, and return an EditOutcome whose
 * changed flag says whether anything must be saved. vars_edit wraps one of them in a GraphEdit
 * closure, which is handed to the library or given-graph editing frame. Listing goes through
 * vars_list instead, which loads a library graph first when a macro is named.
 */
#include "ops/vars.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>

#include "jorvanteli/automation/binding_edits.hpp"
#include "jorvanteli/automation/variable_edits.hpp"
#include "jorvanteli/json/error.hpp"
#include "jorvanteli/json/writer.hpp"
#include "jorvanteli/platform/control_escape.hpp"
#include "jorvanteli/platform/unicode.hpp"
#include "ops/args/operations.hpp"

namespace jorvanteli::cli::ops {

namespace am = automation;
using json::Value;

namespace {

// The accepted --type names, checked before the graph is read; the error message lists them in
// this order.
constexpr std::array<std::string_view, 7> kTypes = {"int", "float", "bool", "string", "color", "position", "bbox"};

// Unwraps the variant: a VariablesError becomes an AppError, otherwise the list is moved out.
std::vector<am::GraphVariable> read_variables(const Value& graph) {
  auto read = am::graph_variables(graph);
  if (auto* e = std::get_if<am::VariablesError>(&read)) throw AppError::graph_variables_invalid(std::move(*e));
  return std::move(std::get<std::vector<am::GraphVariable>>(read));
}

std::string compact(const Value& v) { return json::to_string(v); }

// "walk_ms (int, default 1200, persist)"
std::string summary(const am::GraphVariable& v) {
  return fmt::format("{} ({}, default {}{})", v.name, v.type, platform::escape_controls(compact(v.default_value)),
                     v.persist ? ", persist" : "");
}

// Used for a new variable's name and for a rename target, never for an existing name that is only
// being edited.
void check_name(std::string_view name) {
  if (!am::is_variable_name(name)) {
    throw AppError::invalid_argument(fmt::format(
        "{} is not a variable name: lower-case letters, digits and _, not starting with a digit, at most 48", name));
  }
}

// Compares every field, so that vars_set can tell whether the edit changed the list at all.
bool same_variable(const am::GraphVariable& a, const am::GraphVariable& b) {
  return a.name == b.name && a.type == b.type && a.default_value == b.default_value &&
         a.description == b.description && a.persist == b.persist;
}

// The default that the caller gives, read for the variable's type: the
// command line's text as JSON (for a string variable, any text that is no
// JSON string is the text itself), or the JSON value as it came.
std::optional<Value> given_default(const VarsArgs& args, const std::string& type) {
  // The text is parsed first even for a string variable: --default '"hi"' gives hi, while
  // --default 42 parses to a number and so becomes the text 42.
  if (args.default_text) {
    const std::string& text = *args.default_text;
    try {
      Value parsed = json::parse(text);
      if (type == "string" && !parsed.is_string()) return Value(text);
      return parsed;
    } catch (const json::DecodeError& e) {
      // Non-JSON text is an error only for non-string types: hello for a string variable is the
      // string hello, while for an int it throws and shows the type's default as an example.
      if (type == "string") return Value(text);
      throw AppError::invalid_argument(fmt::format("--default {} is not JSON ({}); a {} default reads like {}", text,
                                                   e.display(), type, compact(am::default_for_type(type))));
    }
  }
  // Without text this is the JSON value, which may itself be absent, in which case the default is
  // left untouched.
  return args.default_value;
}

std::string pin_count(std::size_t n) { return n == 1 ? std::string("1 pin") : fmt::format("{} pins", n); }

}  // namespace

Value variable_json(const am::GraphVariable& v) {
  return Value::object({
      {"default", v.default_value},
      {"description", Value(v.description)},
      {"name", Value(v.name)},
      {"persist", Value(v.persist)},
      {"type", Value(v.type)},
  });
}

std::pair<std::string, Value> render_vars_list(const Value& graph) {
  const std::vector<am::GraphVariable> variables = read_variables(graph);
  std::map<std::string_view, std::size_t, std::less<>> index;
  // try_emplace keeps the first position if two variables share a name, so their uses go to the
  // first one. The string_view keys point into variables, which outlives the map.
  for (std::size_t i = 0; i < variables.size(); ++i) index.try_emplace(variables[i].name, i);
  // One walk over the nodes: each node's bindings in input order, then the
  // node itself when it is a Get or Set Variable node.
  std::vector<json::Array> uses(variables.size());
  // A graph that is not an object, has no nodes array, or declares no variables gives every
  // variable zero uses.
  const Value* nodes = graph.is_object() ? graph.find("nodes") : nullptr;
  if (nodes && nodes->is_array() && !variables.empty()) {
    for (const Value& node : *nodes->as_array()) {
      if (!node.is_object()) continue;
      const Value* id = node.find("id");
      // A node without a string id is reported with an empty node id rather than skipped.
      const Value node_id(id && id->is_string() ? *id->as_string() : std::string());
      for (const auto& [binding, pin] : am::node_bindings(node)) {
        if (binding.kind != am::PinBinding::Kind::Var) continue;
        auto it = index.find(binding.name);
        if (it == index.end()) continue;
        uses[it->second].push_back(
            Value::object({{"kind", Value("bind")}, {"node", node_id}, {"pin", Value(pin)}}));
      }
      const Value* type = node.find("type");
      if (!type || !type->is_string()) continue;
      // A Get/Set node counts only if its params.name is a string naming a declared variable. Its
      // use has a null pin and comes after that node's binding uses.
      const bool get = *type->as_string() == "get_variable";
      if (!get && *type->as_string() != "set_variable") continue;
      const Value* params = node.find("params");
      const Value* name = params && params->is_object() ? params->find("name") : nullptr;
      if (!name || !name->is_string()) continue;
      auto it = index.find(*name->as_string());
      if (it == index.end()) continue;
      uses[it->second].push_back(
          Value::object({{"kind", Value(get ? "get" : "set")}, {"node", node_id}, {"pin", Value()}}));
    }
  }
  json::Array items;
  std::vector<std::vector<std::string>> rows;
  for (std::size_t i = 0; i < variables.size(); ++i) {
    const am::GraphVariable& v = variables[i];
    rows.push_back({v.name, v.type, compact(v.default_value), v.persist ? "yes" : "no",
                    std::to_string(uses[i].size()), v.description});
    Value item = variable_json(v);
    // The uses array is moved out, so uses[i] is empty afterwards; its size was already copied
    // into the row.
    item.insert("uses", Value(std::move(uses[i])));
    items.push_back(std::move(item));
  }
  std::string text = render_table({"NAME", "TYPE", "DEFAULT", "PERSIST", "USES", "DESCRIPTION"}, rows,
                                  "no variables: declare one with `macros vars set`");
  return {std::move(text), Value(std::move(items))};
}

EditOutcome vars_set(Value& graph, const std::string& name, const VarsArgs& args) {
  // An unknown type fails before the graph is read, so no edit is started.
  if (args.type && std::find(kTypes.begin(), kTypes.end(), *args.type) == kTypes.end()) {
    throw AppError::invalid_argument(
        fmt::format("no variable type {}; types: {}", *args.type, fmt::join(kTypes, ", ")));
  }
  // read stays untouched as the before state; list is the working copy that is edited and written
  // back.
  const std::vector<am::GraphVariable> read = read_variables(graph);
  std::vector<am::GraphVariable> list = read;
  auto found = std::find_if(list.begin(), list.end(), [&](const am::GraphVariable& v) { return v.name == name; });
  const bool created = found == list.end();
  if (created) {
    // A rename needs an existing variable; a missing name given with --rename throws rather than
    // declaring a new variable.
    if (args.rename) throw AppError::invalid_argument(fmt::format("no variable {} to rename", name));
    check_name(name);
    const std::string type = args.type.value_or("int");
    // A new variable starts as int unless --type says otherwise, with that type's default, no
    // description and persist off; found is then pointed at it.
    list.push_back(am::GraphVariable{name, type, am::default_for_type(type), std::string(), false});
    found = list.end() - 1;
  }
  am::GraphVariable& v = *found;
  // The type changes first and the old default is converted to it. A --default given together with
  // it is then checked against the new type, so --type float --default 1.5 on an int variable
  // succeeds.
  if (args.type && *args.type != v.type) {
    v.default_value = am::retype_default(v.default_value, v.type, *args.type);
    v.type = *args.type;
  }
  if (std::optional<Value> wanted = given_default(args, v.type)) {
    if (!am::value_fits_type(v.type, *wanted)) {
      throw AppError::invalid_argument(fmt::format("default {} is not a {}; a {} default reads like {}",
                                                   compact(*wanted), v.type, v.type,
                                                   compact(am::default_for_type(v.type))));
    }
    v.default_value = std::move(*wanted);
  }
  if (args.persist) v.persist = *args.persist;
  if (args.description) v.description = *args.description;
  std::optional<std::string> renamed_from;
  if (args.rename) {
    // The new name is trimmed; renaming to the current name is no rename at all.
    const std::string new_name(platform::trim_white_space(*args.rename));
    if (new_name != v.name) {
      check_name(new_name);
      // The new name is checked against the list as read, so a clash with any other declared
      // variable fails before anything in the graph is touched.
      if (std::any_of(read.begin(), read.end(), [&](const am::GraphVariable& r) { return r.name == new_name; }))
        throw AppError::invalid_argument(fmt::format("there is already a variable {}", new_name));
      renamed_from = v.name;
      v.name = new_name;
    }
  }
  // True when a variable was added or any field of any variable differs. For example, setting
  // persist to the value it already has leaves it false.
  const bool list_changed =
      list.size() != read.size() ||
      !std::equal(read.begin(), read.end(), list.begin(), same_variable);
  // References are renamed before the list is written back, and nodes are synced to the final list
  // afterwards. set_graph_variables runs even when nothing changed.
  if (renamed_from) am::rename_variable_refs(graph, *renamed_from, v.name);
  am::set_graph_variables(graph, list);
  const std::size_t synced = am::sync_variable_nodes(graph, list);

  const am::GraphVariable& after = v;
  EditOutcome out;
  if (created) {
    out.text = fmt::format("Declared variable {}.", summary(after));
  } else if (list_changed || synced > 0) {
    out.text = renamed_from ? fmt::format("Variable {}, renamed from {}.", summary(after), *renamed_from)
                            : fmt::format("Variable {}.", summary(after));
  } else {
    out.text = fmt::format("Variable {} is already so; nothing to save.", summary(after));
  }
  if (synced > 0) out.text += fmt::format(" {} Get/Set Variable node(s) follow it.", synced);
  out.answer.emplace("variable", variable_json(after));
  out.answer.emplace("created", Value(created));
  out.answer.emplace("renamed_from", renamed_from ? Value(*renamed_from) : Value());
  out.answer.emplace("synced_nodes", Value(synced));
  out.changed = list_changed || synced > 0;
  return out;
}

EditOutcome vars_rm(Value& graph, const std::string& name) {
  std::vector<am::GraphVariable> list = read_variables(graph);
  // An empty declaration list gets its own message, since there are no names to suggest.
  if (list.empty()) throw AppError::invalid_argument(fmt::format("no variable {}: the graph declares none", name));
  auto found = std::find_if(list.begin(), list.end(), [&](const am::GraphVariable& v) { return v.name == name; });
  if (found == list.end()) {
    std::vector<std::string_view> names;
    for (const auto& v : list) names.push_back(v.name);
    throw AppError::invalid_argument(fmt::format("no variable {}; declared: {}", name, fmt::join(names, ", ")));
  }
  // The graph's bindings are removed first, giving the unbound (node, pin) pairs. found is still
  // valid for the erase because list has not been touched.
  const auto unbound = am::remove_variable(graph, name);
  list.erase(found);
  am::set_graph_variables(graph, list);
  EditOutcome out;
  if (unbound.empty()) {
    out.text = fmt::format("Removed variable {} (no pin was bound to it).", name);
  } else {
    std::vector<std::string> pairs;
    for (const auto& [node, pin] : unbound) {
      // Node ids and pin names are escaped, since they come from the graph and end up on the
      // terminal.
      pairs.push_back(platform::escape_controls(node) + ":" + platform::escape_controls(pin));
    }
    out.text = fmt::format("Removed variable {}; unbound {}: {}.", name, pin_count(unbound.size()),
                           fmt::join(pairs, ", "));
  }
  json::Array items;
  for (const auto& [node, pin] : unbound) {
    items.push_back(Value::object({{"node", Value(node)}, {"pin", Value(pin)}}));
  }
  out.answer.emplace("removed", Value(name));
  out.answer.emplace("unbound", Value(std::move(items)));
  out.changed = true;
  return out;
}

namespace {

// set and rm need a name, before anything is read.
std::string variable_name_of(const VarsArgs& args) {
  // An absent name and a name of only white space both fail; the name is returned trimmed.
  const std::string_view name = args.name ? platform::trim_white_space(*args.name) : std::string_view();
  if (name.empty()) throw AppError::invalid_argument("which variable? give its name");
  return std::string(name);
}

GraphEdit vars_edit(const VarsArgs& args) {
  std::string name = variable_name_of(args);
  if (args.action == VarsAction::Rm) {
    // The closure captures by value, so the edit outlives args; the set closure also copies args.
    return [name](Value& graph) { return vars_rm(graph, name); };
  }
  return [name, args](Value& graph) { return vars_set(graph, name, args); };
}

}  // namespace

CommandOutput vars_list_given(const GraphTarget& target) {
  auto [text, variables] = render_vars_list(given_graph(target));
  return CommandOutput{std::move(text), std::nullopt, Value::object({{"variables", std::move(variables)}})};
}

Op vars_list(const SessionContext& ctx, const GraphTarget& target) {
  // Without a macro the graph comes from the target itself. Otherwise the target is checked, the
  // client signs in, and the library graph is loaded; the answer then adds its script_id and
  // version.
  if (!target.macro) co_return vars_list_given(target);
  check_graph_target(target);
  const api::ApiClient client = co_await authed_client(ctx);
  auto load = load_library_graph(client, *target.macro);
  const LibraryGraph source = co_await std::move(load);
  auto [text, variables] = render_vars_list(source.graph);
  co_return CommandOutput{std::move(text), std::nullopt,
                          Value::object({{"script_id", Value(source.script_id)},
                                         {"variables", std::move(variables)},
                                         {"version", Value(source.version)}})};
}

CommandOutput macro_vars_given(const VarsArgs& args) {
  if (args.action == VarsAction::List) return vars_list_given(args.target);
  const GraphEdit edit = vars_edit(args);
  return edit_given_graph(args.target, args.dry_run, edit);
}

Op macro_vars(const SessionContext& ctx, const VarsArgs& args) {
  // Listing never edits, so it does not go through the editing frame; set and rm do, with dry_run
  // passed along.
  if (!args.target.macro) co_return macro_vars_given(args);
  if (args.action == VarsAction::List) {
    auto list = vars_list(ctx, args.target);
    co_return co_await std::move(list);
  }
  GraphEdit edit = vars_edit(args);
  auto run = edit_library_graph(ctx, args.target, args.dry_run, std::move(edit));
  co_return co_await std::move(run);
}

}  // namespace jorvanteli::cli::ops
