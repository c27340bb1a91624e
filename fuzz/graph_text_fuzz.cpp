// Arbitrary text through the graph text pipeline: every input ends in a graph
// or a GraphError, and a graph that passes writes a canonical text that
// passes again and writes itself unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "jorvanteli/automation/errors.hpp"
#include "jorvanteli/automation/graph.hpp"
#include "jorvanteli/automation/validate.hpp"

using namespace jorvanteli::automation;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  AutomationGraph graph;
  try {
    graph = parse_graph_text(text);
  } catch (const GraphError& e) {
    (void)graph_error_text(e);
    return 0;
  }
  const std::string once = write_graph_canonical(graph);
  try {
    if (write_graph_canonical(parse_graph_text(once)) != once) std::abort();
  } catch (const GraphError&) {
    std::abort();
  }
  return 0;
}
