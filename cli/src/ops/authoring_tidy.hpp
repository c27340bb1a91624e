#pragma once
// Tidy: lay a macro graph out as the editor's Tidy does and write only the
// new positions into the graph's own JSON text.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "jorvanteli/automation/layered_placement.hpp"
#include "jorvanteli/automation/layout_model.hpp"
#include "jorvanteli/json/value.hpp"

namespace jorvanteli::cli::ops {

struct TidiedGraph {
  std::string text;                // the input text with the new positions spliced in
  std::vector<json::Value> moves;  // {"id", "from", "to"} per node that moves, in layout order
};

// Checks the requested ids, lays the nodes out and splices the positions.
// Throws AppError invalid_argument ("the graph is not JSON: {}", "no node {}
// in the graph", "graph JSON: {}").
TidiedGraph tidy_graph_text(std::string_view text, const std::optional<std::vector<std::string>>& nodes);
// The tidied text alone, without the moves: what the command line prints
// for a --file graph.
std::string tidied_graph_text(std::string_view text, const std::optional<std::vector<std::string>>& nodes);

// The layout results whose position differs from the node's current "pos"
// (id to the node read from `text`; none: no position).
std::vector<json::Value> moved_nodes(const std::vector<automation::NodePlacement>& placed,
                                     const std::unordered_map<std::string_view, const automation::LayoutNode*>& current,
                                     std::string_view text);

// The NODE / FROM / TO table; "nothing moves: already tidy" when empty.
std::string render_tidy_moves(const std::vector<json::Value>& moves);

}  // namespace jorvanteli::cli::ops
