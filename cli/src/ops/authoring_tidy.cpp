// macros tidy: new positions for a given graph or a library macro, written
// into its text without touching any other byte.
#include "ops/authoring_tidy.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <unordered_set>

#include "error.hpp"
#include "jorvanteli/automation/layout.hpp"
#include "jorvanteli/automation/layout_model.hpp"
#include "jorvanteli/automation/options.hpp"
#include "jorvanteli/automation/tidy_splice.hpp"
#include "jorvanteli/json/error.hpp"
#include "jorvanteli/json/writer.hpp"
#include "jorvanteli/platform/control_escape.hpp"
#include "jorvanteli/platform/system.hpp"
#include "ops/args/operations.hpp"
#include "ops/graph_save.hpp"
#include "ops/position_value.hpp"
#include "output.hpp"
#include "session.hpp"

namespace jorvanteli::cli::ops {

namespace am = automation;

namespace {

constexpr std::string_view kNoSource = "name a macro, or give a graph (--file)";
constexpr std::size_t kBigGraph = 256 << 10;

// "x,y" of a position value, or "-".
std::string position_cell(const json::Value& pos) {
  const json::Value* x = pos.find("x");
  const json::Value* y = pos.find("y");
  if (!x || !y || !x->is_number() || !y->is_number()) return "-";
  return am::plain_number_text(*x->as_f64()) + "," + am::plain_number_text(*y->as_f64());
}

json::Value moves_answer(std::vector<json::Value> moves) {
  const std::size_t moved = moves.size();
  return json::Value::object({{"moved", json::Value(moved)}, {"moves", json::Value(std::move(moves))}});
}

}  // namespace

std::vector<json::Value> moved_nodes(const std::vector<am::NodePlacement>& placed,
                                     const std::unordered_map<std::string_view, const am::LayoutNode*>& current,
                                     std::string_view text) {
  std::vector<json::Value> moves;
  for (const am::NodePlacement& p : placed) {
    const auto found = current.find(p.id);
    const am::LayoutNode* node = found == current.end() ? nullptr : found->second;
    // A position that is no object, or whose x or y is no number (NaN),
    // equals nothing.
    if (node && node->pos && node->pos->x == p.x && node->pos->y == p.y) continue;
    json::Value from;
    if (node && node->pos_end > node->pos_begin)
      from = json::parse(text.substr(node->pos_begin, node->pos_end - node->pos_begin));
    moves.push_back(json::Value::object({{"from", std::move(from)}, {"id", json::Value(p.id)}, {"to", pos_value(p.x, p.y)}}));
  }
  return moves;
}

std::string render_tidy_moves(const std::vector<json::Value>& moves) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(moves.size());
  for (const json::Value& m : moves) {
    const json::Value* id = m.find("id");
    const json::Value* from = m.find("from");
    const json::Value* to = m.find("to");
    rows.push_back({id && id->is_string() ? *id->as_string() : std::string(),
                    from ? position_cell(*from) : "-", to ? position_cell(*to) : "-"});
  }
  return render_table({"NODE", "FROM", "TO"}, rows, "nothing moves: already tidy");
}

namespace {

// The tidied text; the moves too when asked for.
std::string tidy_text(std::string_view text, const std::optional<std::vector<std::string>>& nodes,
                      std::vector<json::Value>* moved) {
  // The text is read once, for what the layout needs; the whole document is
  // never built. A big graph's layout takes about ten times its text.
  if (text.size() >= kBigGraph) platform::advise_huge_heap(text.size() * 10);
  am::LayoutModel model;
  try {
    model = am::read_layout_model(text);
  } catch (const json::DecodeError& e) {
    throw AppError::invalid_argument(fmt::format("the graph is not JSON: {}", e.display()));
  }
  std::optional<std::unordered_set<std::string>> chosen;
  if (nodes && !nodes->empty()) {
    chosen.emplace(nodes->begin(), nodes->end());
    std::unordered_set<std::string_view> present;
    for (const am::LayoutNode& node : model.nodes) present.insert(node.id);
    std::set<std::string_view> missing;
    for (const std::string& id : *chosen) {
      if (!present.contains(id)) missing.insert(id);
    }
    if (!missing.empty())
      throw AppError::invalid_argument(fmt::format("no node {} in the graph", fmt::join(missing, ", ")));
  }
  const std::vector<am::NodePlacement> placed = am::layout_selection(model, chosen, am::kEditorLayout);

  if (moved) {
    // A node's current position: the later of two nodes of one id wins.
    std::unordered_map<std::string_view, const am::LayoutNode*> current;
    current.reserve(model.nodes.size());
    for (const am::LayoutNode& node : model.nodes) current.insert_or_assign(node.id, &node);
    *moved = moved_nodes(placed, current, text);
  }

  std::vector<am::PositionMove> moves;
  moves.reserve(placed.size());
  for (const am::NodePlacement& p : placed) moves.push_back({p.id, p.x, p.y});
  auto spliced = am::splice_positions(text, moves);
  if (auto* message = std::get_if<std::string>(&spliced))
    throw AppError::invalid_argument(fmt::format("graph JSON: {}", *message));
  return std::move(std::get<am::SpliceResult>(spliced).text);
}

}  // namespace

TidiedGraph tidy_graph_text(std::string_view text, const std::optional<std::vector<std::string>>& nodes) {
  TidiedGraph out;
  out.text = tidy_text(text, nodes, &out.moves);
  return out;
}

std::string tidied_graph_text(std::string_view text, const std::optional<std::vector<std::string>>& nodes) {
  return tidy_text(text, nodes, nullptr);
}

CommandOutput macro_tidy_given(const TidyArgs& args) {
  if (!args.graph) throw AppError::invalid_argument(std::string(kNoSource));
  const std::string text = args.graph->is_string() ? *args.graph->as_string() : json::to_string(*args.graph);
  TidiedGraph tidied = tidy_graph_text(text, args.nodes);
  if (args.dry_run) {
    std::string table = render_tidy_moves(tidied.moves);
    return CommandOutput{std::move(table), std::nullopt, moves_answer(std::move(tidied.moves))};
  }
  json::Value answer = moves_answer(std::move(tidied.moves));
  try {
    answer.insert("graph", json::parse(tidied.text));
  } catch (const json::DecodeError& e) {
    throw AppError::decode(e.display());
  }
  return CommandOutput{std::move(tidied.text), std::nullopt, std::move(answer)};
}

Op macro_tidy(const SessionContext& ctx, const TidyArgs& args) {
  if (args.graph || !args.macro) co_return macro_tidy_given(args);
  const api::ApiClient client = co_await authed_client(ctx);
  std::string reference = *args.macro;
  const api::ScriptDetail detail = co_await fetch_macro_detail(client, std::move(reference));
  // The text as the service sent it; graph_of_detail's rule for a hidden source.
  if (!detail.graph || !detail.can_view_source) throw AppError::source_hidden(detail.name);

  TidiedGraph tidied = tidy_graph_text(detail.graph->text, args.nodes);
  const std::string table = render_tidy_moves(tidied.moves);
  const bool moved = !tidied.moves.empty();
  json::Value answer = moves_answer(std::move(tidied.moves));
  answer.insert("script_id", json::Value(detail.id));
  if (args.dry_run || !moved) {
    answer.insert("saved", json::Value(false));
    answer.insert("version", json::Value(detail.version));
    co_return CommandOutput{table, std::nullopt, std::move(answer)};
  }
  ScriptChange change;
  change.graph = std::move(tidied.text);
  change.expected_version = detail.version;
  const api::UpdatedScriptResponse saved = co_await update_macro(client, detail.id, std::move(change));
  answer.insert("saved", json::Value(true));
  answer.insert("version", json::Value(saved.version));
  co_return CommandOutput{fmt::format("{}\n\nSaved {} (version {}).", table, platform::escape_controls(detail.name),
                                      saved.version),
                          std::nullopt, std::move(answer)};
}

}  // namespace jorvanteli::cli::ops
