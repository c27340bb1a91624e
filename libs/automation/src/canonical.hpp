#pragma once
// The measure of a graph's canonical text, taken without writing it.
#include <cstddef>

#include "jorvanteli/automation/graph.hpp"

namespace jorvanteli::automation::detail {

struct CanonicalMeasure {
  std::size_t size = 0;  // bytes of write_graph_canonical's text
  int depth = 0;         // the deepest nesting of arrays and objects in it
};

// Throws json::DecodeError where write_graph_canonical would.
CanonicalMeasure measure_canonical(const AutomationGraph& graph);

}  // namespace jorvanteli::automation::detail
