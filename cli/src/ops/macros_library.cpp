// The user's macro library: the list and one macro's record.
#include <fmt/format.h>

#include "jorvanteli/api/endpoints/scripts.hpp"
#include "ops/args/operations.hpp"
#include "ops/graph_save.hpp"
#include "ops/macros_support.hpp"
#include "resolve.hpp"

namespace jorvanteli::cli::ops {

Op macros_list(const SessionContext& ctx) {
  const api::ApiClient client = co_await authed_client(ctx);
  const api::ScriptListResponse library = co_await lift_api_error(api::list_scripts(client));
  std::vector<std::vector<std::string>> rows;
  rows.reserve(library.scripts.size());
  for (const api::ScriptSummary& s : library.scripts) {
    // PRIVATE reads "yes" when the source is either hidden or locked.
    rows.push_back({s.id, s.name, std::to_string(s.version),
                    yes_or_empty(s.has_options), yes_or_empty(s.source_hidden || s.source_locked)});
  }
  std::string text = render_table({"ID", "NAME", "VERSION", "OPTIONS", "PRIVATE"}, rows,
                                  "no macros (install one with `jorvanteli macros install`)");
  // The JSON answer is built from the whole list record, not from the table rows.
  co_return make_output(std::move(text), library);
}

Op macro_show(const SessionContext& ctx, const ShowArgs& args) {
  const api::ApiClient client = co_await authed_client(ctx);
  const api::ScriptDetail detail = co_await fetch_macro_detail(client, args.macro);
  // The refusal applies only when the source is asked for. Without it, a private macro's fields
  // are still shown.
  if (args.source && !detail.can_view_source)
    throw AppError::invalid_argument("this macro's source is private; it can still be run");
  std::string text = render_fields({
      {"id", detail.id},
      {"name", detail.name},
      {"version", std::to_string(detail.version)},
      {"updated", detail.updated_at},
      {"private source", detail.can_view_source ? "false" : "true"},
      {"capabilities", joined(detail.capabilities)},
      {"network hosts", joined(detail.network_hosts)},
  });
  CommandOutput out = make_output(std::move(text), detail);
  // Without --source the graph member is stripped from the JSON answer. Its returned value is
  // discarded, and nothing happens when the answer has no graph.
  if (!args.source) take_graph_member(out.json);
  co_return out;
}

}  // namespace jorvanteli::cli::ops
