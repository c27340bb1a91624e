// Macros bound to a phone: the list, run, stop, pause, remove, and what the
// phone reports of one (status and log lines).
#include "ops/macros_phone.hpp"

#include <fmt/format.h>

#include "jorvanteli/api/endpoints/bindings.hpp"
#include "jorvanteli/json/error.hpp"
#include "jorvanteli/json/writer.hpp"
#include "jorvanteli/platform/control_escape.hpp"
#include "jorvanteli/platform/unicode.hpp"
#include "ops/args/operations.hpp"
#include "ops/macros_support.hpp"
#include "ops/phones_support.hpp"
#include "resolve.hpp"

namespace jorvanteli::cli::ops {

using platform::escape_controls;

namespace {

// A value of the phone's report as compact JSON; empty when the report
// lacks it.
std::string report_member(const json::Value* report, std::string_view key) {
  // A null report or a missing key gives an empty string. Values are rendered as compact JSON, so
  // a string value keeps its quotes.
  const json::Value* value = report ? report->find(key) : nullptr;
  return value ? json::to_string(*value) : std::string();
}

std::string activity_kind(const json::Value* report) {
  // Any missing link in activity.kind, or a kind that is not a string, gives "-".
  const json::Value* activity = report ? report->find("activity") : nullptr;
  const json::Value* kind = activity ? activity->find("kind") : nullptr;
  const std::string* text = kind ? kind->as_string() : nullptr;
  return text ? *text : std::string("-");
}

}  // namespace

boost::asio::awaitable<PhoneBinding> resolve_phone_binding(const SessionContext& ctx, std::string phone,
                                                           std::string macro) {
  // Three steps in order: sign in, resolve the phone, then resolve the binding on that phone's id.
  // The client is moved into the result so later calls reuse it.
  api::ApiClient client = co_await authed_client(ctx);
  const api::Phone p = co_await resolve_phone(client, std::move(phone));
  api::AutomationBinding binding = co_await resolve_binding(client, p.id, std::move(macro));
  co_return PhoneBinding{std::move(client), p.id, std::move(binding)};
}

boost::asio::awaitable<std::optional<json::Value>> fetch_binding_status(const api::ApiClient& client,
                                                                        std::string phone_id,
                                                                        std::string binding_id) {
  api::ApiRequest req = request(api::HttpMethod::Get, binding_path(phone_id, binding_id, "/status"));
  // An absent body means the phone has no report, and no parse is attempted.
  const std::optional<std::string> body = co_await lift_api_error(api::send_authed(client, std::move(req)));
  if (!body) co_return std::nullopt;
  json::Value report;
  try {
    report = json::parse(*body);
  } catch (const json::DecodeError& e) {
    // A body that does not parse becomes a decode AppError rather than an empty report.
    throw AppError(api::decode_error(e));
  }
  // A JSON null body also counts as no report.
  if (report.is_null()) co_return std::nullopt;
  co_return report;
}

std::string log_line_text(const json::Value& line) {
  const json::Value* ts = line.find("ts_ms");
  const json::Value* level = line.find("level");
  const json::Value* msg = line.find("msg");
  const std::optional<std::int64_t> ms = ts ? ts->as_i64() : std::nullopt;
  // A missing or non-integer ts_ms prints as 0.
  std::string out = std::to_string(ms.value_or(0));
  out += ' ';
  const std::string* level_text = level ? level->as_string() : nullptr;
  // A missing level prints as "info". The level is escaped before its width is counted.
  const std::string lvl = level_text ? escape_controls(*level_text) : std::string("info");
  out += lvl;
  const std::size_t chars = platform::char_count(lvl);
  // The level is padded to 5 characters, counted by char_count rather than by bytes. For example,
  // {"ts_ms":1000,"level":"warn","msg":"hi"} gives "1000 warn  hi", while "error" needs no
  // padding.
  if (chars < 5) out.append(5 - chars, ' ');
  out += ' ';
  // The message is escaped as it is appended. A missing or non-string msg leaves the line ending
  // in a space.
  if (const std::string* m = msg ? msg->as_string() : nullptr) platform::append_escaped_controls(out, *m);
  return out;
}

Op macros_on_phone(const SessionContext& ctx, const PhoneArgs& args) {
  const api::ApiClient client = co_await authed_client(ctx);
  const api::Phone phone = co_await resolve_phone(client, args.phone);
  const api::AutomationListResponse list = co_await lift_api_error(api::list_bindings(client, phone.id));
  std::vector<std::vector<std::string>> rows;
  rows.reserve(list.bindings.size());
  json::Array bindings;
  bindings.reserve(list.bindings.size());
  for (const api::AutomationBinding& b : list.bindings) {
    rows.push_back({b.binding_id, text_or_dash(b.script_name), b.desired_state,
                    yes_or_empty(b.running), yes_or_empty(b.has_options)});
    bindings.push_back(api::binding_to_value(b));
  }
  std::string text = render_table({"BINDING", "MACRO", "WANTED", "RUNNING", "OPTIONS"}, rows,
                                  "no macros on this phone (start one with `jorvanteli macros run`)");
  // Besides the bindings, the JSON answer carries the list's limit and screen_read_available, as
  // the service sent them.
  co_return CommandOutput{std::move(text), std::nullopt,
                          json::Value::object({{"bindings", json::Value(std::move(bindings))},
                                               {"limit", json::Value(list.limit)},
                                               {"phone_id", json::Value(phone.id)},
                                               {"screen_read_available", json::Value(list.screen_read_available)}})};
}

Op macro_run(const SessionContext& ctx, const RunArgs& args) {
  const api::ApiClient client = co_await authed_client(ctx);
  const api::Phone phone = co_await resolve_phone(client, args.phone);
  std::optional<api::AutomationBinding> found;
  try {
    found = co_await resolve_binding(client, phone.id, args.macro);
  } catch (const AppError& e) {
    // Only the resolver's own "nothing matches" leads to adding the macro;
    // a 404 of the list request is the service's answer and ends the run.
    if (e.kind() != AppError::Kind::NotFound) throw;
  }
  std::string binding_id;
  std::optional<std::string> script_id;
  // bound is true only when the binding is added by this run. It does not describe a binding that
  // already existed.
  const bool bound = !found;
  if (found) {
    binding_id = found->binding_id;
    script_id = found->script_id;
  } else {
    const api::ScriptSummary macro = co_await resolve_macro(client, args.macro);
    api::ApiRequest req = request(api::HttpMethod::Post, binding_path(phone.id));
    req.body = api::json_body([&](json::Writer& w) {
      w.begin_object().member("script_id", macro.id);
      // reset_options is sent only when non-empty, and only for a newly added binding.
      if (!args.reset_options.empty()) {
        w.key("reset_options").begin_array();
        for (const std::string& key : args.reset_options) w.value(key);
        w.end_array();
      }
      w.end_object();
    });
    const auto added = co_await send_for<api::BindResponse>(client, std::move(req));
    binding_id = added.binding_id;
    // A found binding supplies its own script_id, which may be empty. A new binding takes the
    // resolved library macro's id.
    script_id = macro.id;
  }
  // A failed start leaves an added binding in place: the next run starts it.
  const api::DesiredState state =
      co_await lift_api_error(api::set_desired_state(client, phone.id, binding_id, "start"));
  std::string text = fmt::format("{} macro on {} (binding {}).", bound ? "Added and started the" : "Started the",
                                 escape_controls(phone.name), escape_controls(binding_id));
  co_return CommandOutput{std::move(text), std::nullopt,
                          json::Value::object({{"binding_id", json::Value(std::move(binding_id))},
                                               {"bound", json::Value(bound)},
                                               {"desired_state", api::desired_state_to_value(state)},
                                               {"phone_id", json::Value(phone.id)},
                                               {"script_id", json::Value(script_id)}})};
}

Op macro_binding_action(const SessionContext& ctx, const BindingArgs& args, BindingAction action) {
  const PhoneBinding found = co_await resolve_phone_binding(ctx, args.phone, args.macro);
  const api::AutomationBinding& b = found.binding;
  json::Value state;
  std::string_view verb;
  // Remove sends a DELETE, so state stays a default value. Stop and pause instead report the state
  // the service answered.
  if (action == BindingAction::Remove) {
    api::ApiRequest req = request(api::HttpMethod::Delete, binding_path(found.phone_id, b.binding_id));
    co_await lift_api_error(api::send_no_content(found.client, std::move(req)));
    verb = "Removed";
  } else {
    const bool stop = action == BindingAction::Stop;
    const api::DesiredState answered = co_await lift_api_error(
        api::set_desired_state(found.client, found.phone_id, b.binding_id, stop ? "stop" : "pause"));
    state = api::desired_state_to_value(answered);
    verb = stop ? "Stopped" : "Paused";
  }
  std::string text = fmt::format("{} {} (binding {}).", verb, escape_controls(text_or_dash(b.script_name)),
                                 escape_controls(b.binding_id));
  co_return CommandOutput{std::move(text), std::nullopt,
                          json::Value::object({{"binding_id", json::Value(b.binding_id)},
                                               {"desired_state", std::move(state)},
                                               {"phone_id", json::Value(found.phone_id)},
                                               {"removed", json::Value(action == BindingAction::Remove)}})};
}

Op macro_status(const SessionContext& ctx, const BindingArgs& args) {
  const PhoneBinding found = co_await resolve_phone_binding(ctx, args.phone, args.macro);
  const api::AutomationBinding& b = found.binding;
  const std::optional<json::Value> report = co_await fetch_binding_status(found.client, found.phone_id, b.binding_id);
  std::string text;
  if (!report) {
    text = "The phone has not reported this macro yet.";
  } else {
    // A report that is not an object gives a null pointer, so every field renders empty and
    // activity renders "-".
    const json::Value* r = report->is_object() ? &*report : nullptr;
    text = render_fields({
        {"macro", text_or_dash(b.script_name)},
        {"wanted", b.desired_state},
        {"running", report_member(r, "running")},
        {"deployed", report_member(r, "deployed")},
        {"activity", activity_kind(r)},
        {"ticks", report_member(r, "ticks")},
        {"last error", report_member(r, "last_error")},
    });
  }
  co_return CommandOutput{std::move(text), std::nullopt,
                          json::Value::object({{"binding_id", json::Value(b.binding_id)},
                                               {"desired_state", json::Value(b.desired_state)},
                                               {"phone_id", json::Value(found.phone_id)},
                                               {"source_locked", json::Value(b.source_locked)},
                                               {"status", report.value_or(json::Value())}})};
}

Op macro_logs(const SessionContext& ctx, const LogsArgs& args) {
  const PhoneBinding found = co_await resolve_phone_binding(ctx, args.phone, args.macro);
  const api::AutomationBinding& b = found.binding;
  const std::optional<json::Value> report = co_await fetch_binding_status(found.client, found.phone_id, b.binding_id);
  json::Array lines;
  // hidden starts from the binding's source_locked flag. The report can only set it, never clear
  // it.
  bool hidden = b.source_locked;
  if (report) {
    const json::Value* logs = report->find("logs");
    if (logs && logs->is_array()) {
      lines = *logs->as_array();
    } else {
      // A report without a log list: the service keeps the logs back.
      hidden = true;
    }
  }
  // tail keeps the last lines. With 10 lines and tail 3, the first 7 are erased. A tail of 0
  // empties the list, and a tail of at least the size keeps every line.
  if (args.tail && *args.tail < lines.size())
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(*args.tail));
  std::string text;
  // hidden takes precedence over any lines in the text. The JSON answer still carries the lines
  // that remain.
  if (hidden) {
    text = "This macro's source is private, so its logs are not shown.";
  } else if (lines.empty()) {
    text = "No log lines yet.";
  } else {
    for (const json::Value& line : lines) {
      // Lines are joined with newlines and have no trailing newline.
      if (!text.empty()) text += '\n';
      text += log_line_text(line);
    }
  }
  co_return CommandOutput{std::move(text), std::nullopt,
                          json::Value::object({{"binding_id", json::Value(b.binding_id)},
                                               {"logs", json::Value(std::move(lines))},
                                               {"phone_id", json::Value(found.phone_id)},
                                               {"source_hidden", json::Value(hidden)}})};
}

}  // namespace jorvanteli::cli::ops
