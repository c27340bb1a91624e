/*
 * Builds the bind and unbind edits for a macro graph and passes them to the shared edit frame:
 * edit_given_graph for a graph given directly, edit_library_graph when a macro is named. Each edit
 * is a lambda holding its own copies of node, pin and, for bind, the binding. bind_in_graph and
 * unbind_in_graph change the graph value in place. Each returns an EditOutcome with a human text,
 * a JSON answer and whether anything changed.
 */
#include "ops/bindings.hpp"

#include <fmt/format.h>

#include "jorvanteli/automation/binding_edits.hpp"
#include "jorvanteli/automation/errors.hpp"
#include "jorvanteli/platform/control_escape.hpp"
#include "jorvanteli/platform/unicode.hpp"
#include "ops/args/operations.hpp"

namespace jorvanteli::cli::ops {

namespace am = automation;
using json::Value;

namespace {

// 0 when the graph is no object or has no "data_edges" array; counted before and after a bind to
// find the wires it removed.
std::size_t data_edge_count(const Value& graph) {
  const Value* edges = graph.is_object() ? graph.find("data_edges") : nullptr;
  return edges && edges->is_array() ? edges->size() : 0;
}

// "node:pin" for human texts.
std::string pin_text(const std::string& node, const std::string& pin) {
  return platform::escape_controls(node) + ":" + platform::escape_controls(pin);
}

// Exactly one source, its name trimmed; before anything is read.
am::PinBinding binding_of(const BindArgs& args) {
  // Both sources or neither are refused. This runs when the edit is built, so the refusal comes
  // before any graph is loaded.
  if (args.var.has_value() == args.setting.has_value())
    throw AppError::invalid_argument("bind the pin to one source: a variable (var) or a setting");
  if (args.var) return am::PinBinding::var(std::string(platform::trim_white_space(*args.var)));
  return am::PinBinding::setting(std::string(platform::trim_white_space(*args.setting)));
}

GraphEdit bind_edit(const BindArgs& args) {
  return [node = args.node, pin = args.pin, binding = binding_of(args)](Value& graph) {
    return bind_in_graph(graph, node, pin, binding);
  };
}

GraphEdit unbind_edit(const UnbindArgs& args) {
  return [node = args.node, pin = args.pin](Value& graph) { return unbind_in_graph(graph, node, pin); };
}

}  // namespace

EditOutcome bind_in_graph(Value& graph, const std::string& node, const std::string& pin,
                          const am::PinBinding& binding) {
  // Example: 5 edges before and 4 after gives "its wire is gone" and "unwired": 1.
  const std::size_t before = data_edge_count(graph);
  bool changed = false;
  try {
    changed = am::remove_pin_wire(graph, node, pin, binding);
  } catch (const am::GraphEditError& e) {
    // An edit error, such as an unknown node or pin, becomes invalid_argument with the same text.
    throw AppError::invalid_argument(e.what());
  }
  const std::size_t after = data_edge_count(graph);
  EditOutcome out;
  if (!changed) {
    out.text = fmt::format("{} already reads {}; nothing to save.", pin_text(node, pin), binding_text(binding));
  } else if (after < before) {
    out.text = fmt::format("Bound {} to {}; its wire is gone.", pin_text(node, pin), binding_text(binding));
  } else {
    out.text = fmt::format("Bound {} to {}.", pin_text(node, pin), binding_text(binding));
  }
  out.answer.emplace("node", Value(node));
  out.answer.emplace("pin", Value(pin));
  out.answer.emplace("binding", am::binding_value(binding));
  // Written as a guarded difference because the counts are unsigned.
  out.answer.emplace("unwired", Value(before > after ? before - after : 0));
  out.changed = changed;
  return out;
}

EditOutcome unbind_in_graph(Value& graph, const std::string& node, const std::string& pin) {
  Value* target = am::find_node(graph, node);
  // The same wording as the edit library's own no-node error.
  if (!target) throw AppError::invalid_argument(am::GraphEditError::no_node(node).what());
  std::optional<am::PinBinding> was;
  // The first binding on this pin is kept, so the message can name what the pin read.
  for (auto& [binding, bound_pin] : am::node_bindings(*target)) {
    if (bound_pin == pin) {
      was = std::move(binding);
      break;
    }
  }
  // false when the pin had no binding to clear; the graph is then left as it was.
  const bool changed = am::set_pin_binding(*target, pin, std::nullopt);
  EditOutcome out;
  if (!changed) {
    out.text = fmt::format("{} was not bound; nothing to save.", pin_text(node, pin));
  } else if (was) {
    out.text = fmt::format("Unbound {} (it read {}); it takes a wire or its own value again.", pin_text(node, pin),
                           binding_text(*was));
  } else {
    out.text = fmt::format("Unbound {}.", pin_text(node, pin));
  }
  out.answer.emplace("node", Value(node));
  out.answer.emplace("pin", Value(pin));
  out.answer.emplace("was", was ? am::binding_value(*was) : Value());
  out.changed = changed;
  return out;
}

CommandOutput macro_bind_given(const BindArgs& args) {
  const GraphEdit edit = bind_edit(args);
  return edit_given_graph(args.target, args.dry_run, edit);
}

Op macro_bind(const SessionContext& ctx, const BindArgs& args) {
  // Without a named macro the edit runs on the given graph, with no sign-in and no request.
  if (!args.target.macro) co_return macro_bind_given(args);
  GraphEdit edit = bind_edit(args);
  // The library frame loads the macro, applies the edit and saves unless dry_run.
  auto run = edit_library_graph(ctx, args.target, args.dry_run, std::move(edit));
  co_return co_await std::move(run);
}

CommandOutput macro_unbind_given(const UnbindArgs& args) {
  return edit_given_graph(args.target, args.dry_run, unbind_edit(args));
}

Op macro_unbind(const SessionContext& ctx, const UnbindArgs& args) {
  if (!args.target.macro) co_return macro_unbind_given(args);
  auto run = edit_library_graph(ctx, args.target, args.dry_run, unbind_edit(args));
  co_return co_await std::move(run);
}

}  // namespace jorvanteli::cli::ops
