// Arbitrary text through the graph text pipeline: every input ends in a graph
// or a GraphError; the shape scan agrees with a full parse; and a graph that
// passes writes a canonical text that passes again and writes itself
// unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "jorvanteli/automation/errors.hpp"
#include "jorvanteli/automation/graph.hpp"
#include "jorvanteli/automation/validate.hpp"
#include "jorvanteli/json/error.hpp"
#include "jorvanteli/json/value.hpp"

using namespace jorvanteli;
using namespace jorvanteli::automation;

namespace {

void check_shape_scan(std::string_view text) {
  std::optional<json::Value> doc;
  std::string parse_error, scan_error;
  try {
    doc = json::parse(text);
  } catch (const json::DecodeError& e) {
    parse_error = e.display();
  }
  GraphShape shape;
  try {
    shape = scan_graph_shape(text);
  } catch (const json::DecodeError& e) {
    scan_error = e.display();
  }
  if (parse_error != scan_error) std::abort();
  if (!doc) return;
  if (shape.object != doc->is_object()) std::abort();
  if (!doc->is_object()) return;
  const json::Value* version = doc->find("version");
  const json::Value* nodes = doc->find("nodes");
  auto expect = [](const json::Value* v, bool fits) {
    return !v ? GraphShape::Absent : fits ? GraphShape::Fits : GraphShape::Other;
  };
  if (shape.version != expect(version, version && version->is_integer())) std::abort();
  if (shape.nodes != expect(nodes, nodes && nodes->is_array())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check_shape_scan(text);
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
