#pragma once
// The metadata of a graph: platform-owned keys, permissions, the options menu
// and the option references of node params.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jorvanteli/automation/graph.hpp"

namespace jorvanteli::automation {

// Every message, in order; empty when the metadata is sound.
std::vector<std::string> check_graph_metadata(const AutomationGraph& graph);
// "permissions are malformed: {}" with the first reason, or none.
std::optional<std::string> check_permissions(const AutomationGraph& graph);
// Whether every text is a lower-case host name, optionally after "*.".
bool valid_http_hosts(const std::vector<std::string_view>& hosts);

}  // namespace jorvanteli::automation
