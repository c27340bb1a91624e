/*
 * Builds the argument records of the macros subcommands and runs them, either through
 * session-backed operations in dispatch_macros_command or through the *_given operations in
 * dispatch_macros_offline. Graph files, or standard input named "-", are read whole by
 * read_input_file, checked as UTF-8 and parsed as JSON, and every error names its source. Graph
 * edits take either a library macro as their first positional word or a --file graph, then a fixed
 * number of remaining words. The same record builders feed both the online and the offline path,
 * so an edit receives the same arguments either way. runs_offline and edits_graph_file classify a
 * command before it is moved into dispatch.
 */
#include "dispatch_macros.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "dispatch.hpp"
#include "error.hpp"
#include "grammar/value.hpp"
#include "jorvanteli/json/error.hpp"
#include "jorvanteli/json/utf8.hpp"
#include "jorvanteli/platform/unicode.hpp"
#include "ops/args/operations.hpp"
#include "ops/authoring_tidy.hpp"
#include "ops/authoring_validate.hpp"

namespace jorvanteli::cli {
namespace {

namespace mc = cmd::macros;

// Lossy conversion lets a path whose bytes are not UTF-8 still appear in a message.
std::string path_text(const std::filesystem::path& p) { return json::utf8_lossy(p.native()); }

// Reads `fd` to its end; false with errno set on a failure. A regular
// file's text goes into one buffer of its size (up to a bound: a file that
// grows or is huge is still read whole, in steps).
bool read_all(int fd, std::string& out) {
  // 64 << 20 is 67,108,864 bytes. A larger file reserves only that much, and the string grows as
  // later reads append to it.
  constexpr off_t kReserveLimit = off_t{64} << 20;
  struct stat st{};
  // A failed fstat, a pipe or terminal, or a reported size of zero skips the reservation; the loop
  // still reads everything.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // out.size() is included so that the reservation also covers text already in out.
    out.reserve(out.size() + static_cast<std::size_t>(std::min(st.st_size, kReserveLimit)) + 1);
  }
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      // An interrupted read is repeated rather than reported as a failure.
      if (errno == EINTR) continue;
      // errno is still the value read set, and callers report it.
      return false;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// A graph file's text as JSON, or the usage error that names the file.
json::Value parse_graph_json(std::string_view text, const std::filesystem::path& path) {
  try {
    // A decode failure becomes a usage error, so a malformed file is reported as a bad argument
    // with the parser's message.
    return json::parse(text);
  } catch (const json::DecodeError& e) {
    throw AppError::invalid_argument(fmt::format("{} is not JSON: {}", path_text(path), e.display()));
  }
}

// Example: wrong_count("NODE PIN") reads "give MACRO NODE PIN, or NODE PIN alone with --file".
[[noreturn]] void wrong_count(std::string_view words) {
  throw AppError::invalid_argument(
      fmt::format("give MACRO {}, or {} alone with --file", words, words));
}

}  // namespace

// Examples: "-" and "-/" and "-/." name the stream. "./-" does not, because a leading "." is
// counted as a component, and "/-" does not either, because the root is a component.
bool names_standard_stream(const std::filesystem::path& path) {
  // Empty components (repeated or trailing separators) and "." after the
  // first component do not count.
  int parts = 0;
  bool dash = false;
  for (const auto& part : path) {
    if (part.empty() || (parts > 0 && part == ".")) continue;
    ++parts;
    dash = part == "-";
  }
  return parts == 1 && dash;
}

std::string read_input_file(const std::filesystem::path& path) {
  std::string text;
  const bool from_stdin = names_standard_stream(path);
  // The context puts the source in the error, so a failure reads as "read stdin" or "read <path>".
  const std::string context = from_stdin ? std::string("read stdin") : "read " + path_text(path);
  const auto failure = [&](int err) {
    return AppError::io(context, std::error_code(err, std::generic_category()));
  };
  if (from_stdin) {
    // read_all leaves errno as the failing read set it.
    if (!read_all(STDIN_FILENO, text)) throw failure(errno);
  } else {
    // O_CLOEXEC keeps the descriptor from being inherited by any process started while the file is
    // open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw failure(errno);
    const bool ok = read_all(fd, text);
    // errno is saved before close, because close may overwrite it.
    const int err = errno;
    ::close(fd);
    if (!ok) throw failure(err);
  }
  // Text that is not UTF-8 fails as EILSEQ with the same source name, before any JSON parsing.
  if (!json::is_valid_utf8(text)) throw failure(EILSEQ);
  return text;
}

json::Value read_graph_json(const std::filesystem::path& path) {
  return parse_graph_json(read_input_file(path), path);
}

CommandOutput validate_file(const std::filesystem::path& path) {
  // Checked from the file's text: its value is built only if the text does
  // not read as a graph.
  const std::string text = read_input_file(path);
  // The lambda holds text and path by reference, so it is valid only during the
  // validate_text_report call.
  const std::function<json::Value()> parse = [&] { return parse_graph_json(text, path); };
  return ops::validate_text_report(text, parse);
}

std::optional<bool> parse_on_off(const std::optional<std::string>& word) {
  // An absent word stays nullopt, so the record can tell "not given" from "off".
  if (!word) return std::nullopt;
  // Only the exact word "on" yields true; "off", "ON" or anything else yields false.
  return *word == "on";
}

std::pair<GraphTarget, std::vector<std::string>> take_macro_or_file(const EditFlags& edit,
                                                                    std::vector<std::string> words) {
  GraphTarget target;
  // With --file, every word stays in the rest; none is taken as a macro name.
  if (edit.file) {
    target.graph = read_graph_json(*edit.file);
    return {std::move(target), std::move(words)};
  }
  if (words.empty()) throw AppError::invalid_argument("name a macro, or give a graph (--file)");
  // Example: words ["m", "n", "p"] without --file give macro "m" and rest ["n", "p"].
  target.macro = std::move(words.front());
  words.erase(words.begin());
  return {std::move(target), std::move(words)};
}

NodePinTarget split_node_pin_target(const EditFlags& edit, std::vector<std::string> words) {
  auto [target, rest] = take_macro_or_file(edit, std::move(words));
  // With --file, ["n", "p"] passes. Giving ["m", "n", "p"] together with --file leaves three words
  // and fails here.
  if (rest.size() != 2) wrong_count("NODE PIN");
  return {std::move(target), std::move(rest[0]), std::move(rest[1])};
}

std::pair<GraphTarget, std::string> split_name_target(const EditFlags& edit,
                                                      std::vector<std::string> words) {
  auto [target, rest] = take_macro_or_file(edit, std::move(words));
  if (rest.size() != 1) wrong_count("NAME");
  return {std::move(target), std::move(rest[0])};
}

bool edits_graph_file(const MacrosCommand& command) {
  // A dry run prints no edited graph, so it counts as not editing the file.
  const auto on_file = [](const EditFlags& e) { return e.file.has_value() && !e.dry_run; };
  if (const auto* c = std::get_if<mc::Bind>(&command)) return on_file(c->edit);
  if (const auto* c = std::get_if<mc::Unbind>(&command)) return on_file(c->edit);
  if (const auto* c = std::get_if<mc::ConvertToVar>(&command)) return on_file(c->edit);
  if (const auto* v = std::get_if<mc::Vars>(&command)) {
    if (const auto* s = std::get_if<mc::vars::Set>(&v->command)) return on_file(s->edit);
    // vars list only reads, and tidy is decided separately by tidies_file_raw, so both fall
    // through to false.
    if (const auto* r = std::get_if<mc::vars::Rm>(&v->command)) return on_file(r->edit);
  }
  return false;
}

namespace ops {

std::pair<std::string, json::Value> parse_key_value_arg(std::string_view arg) {
  // The split is at the first "=", so a value may itself contain "=": "url=a=b" gives key "url"
  // and text "a=b".
  const std::size_t eq = arg.find('=');
  if (eq == std::string_view::npos)
    throw AppError::invalid_argument(fmt::format("{}: expected key=value", arg));
  // Only the key is trimmed; the value text is parsed exactly as given.
  const std::string_view key = platform::trim_white_space(arg.substr(0, eq));
  if (key.empty()) throw AppError::invalid_argument(fmt::format("{}: empty option name", arg));
  const std::string_view text = arg.substr(eq + 1);
  json::Value value;
  try {
    value = json::parse(text);
  } catch (const json::DecodeError&) {
    // Text that is not JSON is kept as a string. Example: "count=3" gives the number 3, while
    // "name=abc" gives the string "abc".
    value = json::Value(std::string(text));
  }
  return {std::string(key), std::move(value)};
}

}  // namespace ops

namespace {

TidyArgs tidy_args(mc::Tidy& tidy) {
  TidyArgs args;
  // The file's text is passed as a JSON string, not parsed, so tidy works on the text itself.
  if (tidy.file) args.graph = json::Value(read_input_file(*tidy.file));
  args.macro = std::move(tidy.script);
  // When no nodes are listed, args.nodes stays unset rather than becoming an empty list.
  if (!tidy.nodes.empty()) args.nodes = std::move(tidy.nodes);
  args.dry_run = tidy.dry_run;
  return args;
}

}  // namespace

std::string tidied_file_text(mc::Tidy tidy) {
  const TidyArgs args = tidy_args(tidy);
  // Dereferences the graph string without a check, so tidy.file must be set; dispatch_offline
  // calls this only when tidies_file_raw holds.
  return ops::tidied_graph_text(*args.graph->as_string(), args.nodes);
}

Awaitable<CommandOutput> cli_macros_tidy(const SessionContext& ctx, mc::Tidy tidy) {
  const TidyArgs args = tidy_args(tidy);
  co_return co_await ops::macro_tidy(ctx, args);
}

namespace {

Awaitable<CommandOutput> confirmed_macro(const SessionContext& ctx, const Global& g,
                                         std::string macro, std::string_view command) {
  // Any command string other than "macros unpublish" runs delete.
  const bool unpublish = command == "macros unpublish";
  // The macro name is moved into the capture so that both the unconfirmed and the confirmed call
  // build their arguments from it.
  const ConfirmedRun run = [&ctx, macro = std::move(macro), unpublish](bool confirm) -> Awaitable<CommandOutput> {
    const ConfirmedMacroArgs args{macro, confirm};
    if (unpublish) co_return co_await ops::macro_unpublish(ctx, args);
    co_return co_await ops::macro_delete(ctx, args);
  };
  co_return co_await run_with_confirmation(g, run);
}

// The argument records of the graph edits, shared by the run with a session
// and the one without.
GraphTarget vars_list_target(mc::vars::List& c) {
  GraphTarget target;
  // Both a macro and a file may be set here; runs_offline sends the command offline only when no
  // macro is named.
  target.macro = std::move(c.script);
  if (c.file) target.graph = read_graph_json(*c.file);
  return target;
}

// When the command is neither Set nor Rm, the record stays default-constructed.
VarsArgs vars_edit_args(mc::vars::Command& command) {
  VarsArgs args;
  if (auto* c = std::get_if<mc::vars::Set>(&command)) {
    auto [target, name] = split_name_target(c->edit, std::move(c->target));
    args.target = std::move(target);
    args.name = std::move(name);
    args.action = VarsAction::Set;
    args.type = std::move(c->var_type);
    args.default_text = std::move(c->default_text);
    args.persist = c->persist;
    args.description = std::move(c->description);
    args.rename = std::move(c->rename);
    args.dry_run = c->edit.dry_run;
  } else if (auto* r = std::get_if<mc::vars::Rm>(&command)) {
    auto [target, name] = split_name_target(r->edit, std::move(r->target));
    args.target = std::move(target);
    args.name = std::move(name);
    args.action = VarsAction::Rm;
    args.dry_run = r->edit.dry_run;
  }
  return args;
}

BindArgs bind_args(mc::Bind& c) {
  auto [target, node, pin] = split_node_pin_target(c.edit, std::move(c.target));
  return BindArgs{std::move(target), std::move(node), std::move(pin),
                  std::move(c.var), std::move(c.setting), c.edit.dry_run};
}

UnbindArgs unbind_args(mc::Unbind& c) {
  auto [target, node, pin] = split_node_pin_target(c.edit, std::move(c.target));
  return UnbindArgs{std::move(target), std::move(node), std::move(pin), c.edit.dry_run};
}

ConvertArgs convert_args(mc::ConvertToVar& c) {
  // Convert takes every remaining word as a node, with no count check, unlike bind and unbind.
  auto [target, nodes] = take_macro_or_file(c.edit, std::move(c.target));
  return ConvertArgs{std::move(target), std::move(nodes), c.edit.dry_run};
}

Awaitable<CommandOutput> dispatch_vars(const SessionContext& ctx, mc::vars::Command command) {
  if (auto* c = std::get_if<mc::vars::List>(&command)) {
    const GraphTarget target = vars_list_target(*c);
    co_return co_await ops::vars_list(ctx, target);
  }
  const VarsArgs args = vars_edit_args(command);
  co_return co_await ops::macro_vars(ctx, args);
}

}  // namespace

Awaitable<CommandOutput> dispatch_macros_command([[maybe_unused]] const SessionContext& ctx,
                                                 const Global& g, MacrosCommand command) {
  // Each branch moves the fields of its alternative into a record and returns the operation's
  // output unprinted; the caller prints it.
  if (std::holds_alternative<mc::List>(command)) co_return co_await ops::macros_list(ctx);
  if (auto* c = std::get_if<mc::Show>(&command)) {
    const ShowArgs args{std::move(c->script), c->source};
    co_return co_await ops::macro_show(ctx, args);
  }
  if (auto* c = std::get_if<mc::Market>(&command)) {
    const MarketArgs args{c->limit, std::move(c->cursor)};
    co_return co_await ops::macros_market(ctx, args);
  }
  if (auto* c = std::get_if<mc::Install>(&command)) {
    const InstallArgs args{std::move(c->listing), c->version};
    co_return co_await ops::macro_install(ctx, args);
  }
  if (auto* c = std::get_if<mc::On>(&command)) {
    const PhoneArgs args{std::move(c->phone)};
    co_return co_await ops::macros_on_phone(ctx, args);
  }
  if (auto* c = std::get_if<mc::Run>(&command)) {
    const RunArgs args{std::move(c->phone), std::move(c->script), std::move(c->reset_options)};
    co_return co_await ops::macro_run(ctx, args);
  }
  if (auto* c = std::get_if<mc::Stop>(&command)) {
    const BindingArgs args{std::move(c->phone), std::move(c->script)};
    co_return co_await ops::macro_binding_action(ctx, args, BindingAction::Stop);
  }
  if (auto* c = std::get_if<mc::Pause>(&command)) {
    const BindingArgs args{std::move(c->phone), std::move(c->script)};
    co_return co_await ops::macro_binding_action(ctx, args, BindingAction::Pause);
  }
  if (auto* c = std::get_if<mc::Remove>(&command)) {
    const BindingArgs args{std::move(c->phone), std::move(c->script)};
    co_return co_await ops::macro_binding_action(ctx, args, BindingAction::Remove);
  }
  if (auto* c = std::get_if<mc::Status>(&command)) {
    const BindingArgs args{std::move(c->phone), std::move(c->script)};
    co_return co_await ops::macro_status(ctx, args);
  }
  if (auto* c = std::get_if<mc::Logs>(&command)) {
    const LogsArgs args{std::move(c->phone), std::move(c->script), c->tail};
    co_return co_await ops::macro_logs(ctx, args);
  }
  if (auto* o = std::get_if<mc::Options>(&command)) {
    if (auto* c = std::get_if<mc::options::Get>(&o->command)) {
      const BindingArgs args{std::move(c->phone), std::move(c->script)};
      co_return co_await ops::macro_options_get(ctx, args);
    }
    // insert_or_assign lets a later pair replace an earlier one with the same key: "a=1 a=2" sends
    // a as 2.
    if (auto* c = std::get_if<mc::options::Set>(&o->command)) {
      json::Object values;
      for (const auto& pair : c->values) {
        auto [key, value] = ops::parse_key_value_arg(pair);
        values.insert_or_assign(std::move(key), std::move(value));
      }
      const OptionsSetArgs args{std::move(c->phone), std::move(c->script), json::Value(std::move(values))};
      co_return co_await ops::macro_options_set(ctx, args);
    }
    if (auto* c = std::get_if<mc::options::Reset>(&o->command)) {
      const OptionsResetArgs args{std::move(c->phone), std::move(c->script), std::move(c->keys)};
      co_return co_await ops::macro_options_reset(ctx, args);
    }
  }
  if (auto* c = std::get_if<mc::Nodes>(&command)) {
    NodesArgs args{std::move(c->node_type), std::move(c->category)};
    // The catalogue is rendered locally, without awaiting anything.
    co_return ops::render_node_catalogue(args);
  }
  if (auto* c = std::get_if<mc::New>(&command)) {
    NewArgs args;
    args.name = std::move(c->name);
    if (c->file) args.graph = read_graph_json(*c->file);
    args.private_ = c->private_;
    args.allow_invalid = c->allow_invalid;
    co_return co_await ops::macro_new(ctx, args);
  }
  if (auto* c = std::get_if<mc::Get>(&command)) {
    const MacroArgs args{std::move(c->script)};
    co_return co_await ops::macro_get(ctx, args);
  }
  if (auto* c = std::get_if<mc::Put>(&command)) {
    PutArgs args;
    args.macro = std::move(c->script);
    args.graph = read_graph_json(c->file);
    args.expected_version = c->expected_version;
    args.allow_invalid = c->allow_invalid;
    co_return co_await ops::macro_put(ctx, args);
  }
  // Validation is local; it reads only the file.
  if (auto* c = std::get_if<mc::Validate>(&command)) co_return validate_file(c->file);
  if (auto* c = std::get_if<mc::Delete>(&command))
    co_return co_await confirmed_macro(ctx, g, std::move(c->script), "macros delete");
  if (auto* c = std::get_if<mc::Rename>(&command)) {
    const MacroRenameArgs args{std::move(c->script), std::move(c->name)};
    co_return co_await ops::macro_rename(ctx, args);
  }
  if (auto* c = std::get_if<mc::Private>(&command)) {
    // Only "on" makes the macro private; any other state clears it.
    const PrivateArgs args{std::move(c->script), c->state == "on"};
    co_return co_await ops::macro_set_private(ctx, args);
  }
  if (auto* s = std::get_if<mc::OptionsSchema>(&command)) {
    if (auto* c = std::get_if<mc::schema::Get>(&s->command)) {
      const MacroArgs args{std::move(c->script)};
      co_return co_await ops::macro_options_schema_get(ctx, args);
    }
    if (auto* c = std::get_if<mc::schema::Set>(&s->command)) {
      OptionsSchemaSetArgs args;
      args.macro = std::move(c->script);
      args.options = read_graph_json(c->file);
      co_return co_await ops::macro_options_schema_set(ctx, args);
    }
  }
  if (auto* c = std::get_if<mc::Publish>(&command)) {
    const PublishArgs args{std::move(c->script), std::move(c->name), std::move(c->description),
                           std::move(c->game), parse_on_off(c->private_)};
    co_return co_await ops::macro_publish(ctx, args);
  }
  if (auto* c = std::get_if<mc::Unpublish>(&command))
    co_return co_await confirmed_macro(ctx, g, std::move(c->script), "macros unpublish");
  if (auto* c = std::get_if<mc::Tidy>(&command))
    co_return co_await cli_macros_tidy(ctx, std::move(*c));
  if (auto* v = std::get_if<mc::Vars>(&command))
    co_return co_await dispatch_vars(ctx, std::move(v->command));
  if (auto* c = std::get_if<mc::Bind>(&command)) {
    const BindArgs args = bind_args(*c);
    co_return co_await ops::macro_bind(ctx, args);
  }
  if (auto* c = std::get_if<mc::Unbind>(&command)) {
    const UnbindArgs args = unbind_args(*c);
    co_return co_await ops::macro_unbind(ctx, args);
  }
  if (auto* c = std::get_if<mc::ConvertToVar>(&command)) {
    const ConvertArgs args = convert_args(*c);
    co_return co_await ops::macro_convert_to_var(ctx, args);
  }
  // Also reached when an Options or OptionsSchema command holds an inner alternative that has no
  // branch above.
  throw AppError::invalid_argument("unknown macros subcommand");
}

bool runs_offline(const MacrosCommand& command) {
  if (std::holds_alternative<mc::Nodes>(command) || std::holds_alternative<mc::Validate>(command)) return true;
  // A graph given with --file; naming a library macro as well stays with
  // the run that has a session, whose checks refuse it as before.
  const auto given = [](const EditFlags& e) { return e.file.has_value(); };
  // A tidy that names a macro as well as a file stays with the session run.
  if (const auto* c = std::get_if<mc::Tidy>(&command)) return c->file && !c->script;
  if (const auto* c = std::get_if<mc::Bind>(&command)) return given(c->edit);
  if (const auto* c = std::get_if<mc::Unbind>(&command)) return given(c->edit);
  if (const auto* c = std::get_if<mc::ConvertToVar>(&command)) return given(c->edit);
  if (const auto* v = std::get_if<mc::Vars>(&command)) {
    if (const auto* l = std::get_if<mc::vars::List>(&v->command)) return l->file && !l->script;
    if (const auto* s = std::get_if<mc::vars::Set>(&v->command)) return given(s->edit);
    if (const auto* r = std::get_if<mc::vars::Rm>(&v->command)) return given(r->edit);
  }
  return false;
}

CommandOutput dispatch_macros_offline(MacrosCommand command) {
  if (auto* c = std::get_if<mc::Nodes>(&command)) {
    const NodesArgs args{std::move(c->node_type), std::move(c->category)};
    return ops::render_node_catalogue(args);
  }
  if (auto* c = std::get_if<mc::Validate>(&command)) return validate_file(c->file);
  if (auto* c = std::get_if<mc::Tidy>(&command)) return ops::macro_tidy_given(tidy_args(*c));
  if (auto* v = std::get_if<mc::Vars>(&command)) {
    if (auto* c = std::get_if<mc::vars::List>(&v->command)) return ops::vars_list_given(vars_list_target(*c));
    return ops::macro_vars_given(vars_edit_args(v->command));
  }
  if (auto* c = std::get_if<mc::Bind>(&command)) return ops::macro_bind_given(bind_args(*c));
  if (auto* c = std::get_if<mc::Unbind>(&command)) return ops::macro_unbind_given(unbind_args(*c));
  if (auto* c = std::get_if<mc::ConvertToVar>(&command)) return ops::macro_convert_to_var_given(convert_args(*c));
  // Every alternative that runs_offline accepts is handled above; anything else raises
  // internal_error.
  throw AppError::coded("internal_error", "this macros subcommand needs a session");
}

}  // namespace jorvanteli::cli
