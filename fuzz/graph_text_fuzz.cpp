// Arbitrary text through the graph text pipeline: every input ends in a graph
// or a GraphError; the shape scan agrees with a full parse; and a graph that
// passes writes a canonical text that passes again and writes itself
// unchanged.
//
// The pipeline reads a text once when it can; these cross-checks hold it to
// the staged order (shape scan, typed read, rules), the measured canonical
// text to the written one, and a graph checked straight from its text to the
// same graph checked from its parsed value written back.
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
#include "jorvanteli/json/writer.hpp"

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

// What a check answered: "ok" and the canonical text, or the error's text
// and every issue.
std::string outcome_text(const GraphError& e) {
  std::string out = e.what();
  for (const auto& i : e.issues()) {
    out += '\n';
    out += issue_kind_name(i.kind);
    out += '|' + i.message + '|' + i.node_id.value_or("-") + '|' + i.node_type.value_or("-");
  }
  return out;
}

template <typename F>
std::string outcome(F&& f) {
  try {
    return "ok " + write_graph_canonical(f());
  } catch (const GraphError& e) {
    return outcome_text(e);
  }
}

// The pipeline as stages in their fixed order, each run in full.
AutomationGraph staged(std::string_view text) {
  GraphShape shape;
  try {
    shape = scan_graph_shape(text);
  } catch (const json::DecodeError& e) {
    throw graph_json_error(e);
  }
  auto refuse = [](IssueKind kind, const char* message) {
    return GraphError::rejected({ValidationIssue{kind, message, std::nullopt, std::nullopt}});
  };
  if (!shape.object) throw refuse(IssueKind::BadNodes, "automation graph must be a JSON object");
  if (shape.version == GraphShape::Absent) throw refuse(IssueKind::BadVersion, "automation graph is missing 'version'");
  if (shape.version != GraphShape::Fits) throw refuse(IssueKind::BadVersion, "automation graph 'version' must be an integer");
  if (shape.nodes == GraphShape::Absent) throw refuse(IssueKind::BadNodes, "automation graph is missing 'nodes'");
  if (shape.nodes != GraphShape::Fits) throw refuse(IssueKind::BadNodes, "automation graph 'nodes' must be an array");
  AutomationGraph graph;
  try {
    graph = deserialize_graph(text);
  } catch (const json::DecodeError& e) {
    throw graph_json_error(e);
  }
  if (auto e = check_graph_core(graph)) throw std::move(*e);
  if (auto e = check_graph_engine(graph)) throw std::move(*e);
  return graph;
}

void check_canonical_measure(const AutomationGraph& graph) {
  std::string written, write_error, measure_error;
  try {
    written = write_graph_canonical(graph);
  } catch (const json::DecodeError& e) {
    write_error = e.display();
  }
  std::size_t size = 0;
  try {
    size = canonical_graph_size(graph);
  } catch (const json::DecodeError& e) {
    measure_error = e.display();
  }
  if (write_error != measure_error) std::abort();
  if (!write_error.empty()) return;
  if (size != written.size()) std::abort();
  std::optional<json::Value> back;
  try {
    back = json::parse(written);
  } catch (const json::DecodeError&) {
    return;
  }
  const json::Value built = canonical_graph_value(graph);
  if (!(built == *back) || json::to_string(built) != json::to_string(*back)) std::abort();
}

// A text that reads as a graph gives, checked from the graph, what its
// parsed value written back gives through the whole pipeline.
void check_direct_read(std::string_view text, const std::optional<AutomationGraph>& direct) {
  if (!direct) return;
  std::optional<json::Value> value;
  try {
    value = json::parse(text);
  } catch (const json::DecodeError&) {
    std::abort();  // a text the typed read accepts is JSON
  }
  const std::string from_value = outcome([&] { return parse_graph_text(json::to_string(*value)); });
  const std::string from_text = outcome([&] {
    check_graph(*direct);
    return *direct;
  });
  if (from_value != from_text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check_shape_scan(text);

  std::optional<AutomationGraph> direct;
  try {
    direct = deserialize_graph(text);
  } catch (const json::DecodeError&) {
  }
  if (direct) check_canonical_measure(*direct);
  check_direct_read(text, direct);
  if (outcome([&] { return parse_graph_text(text); }) != outcome([&] { return staged(text); })) std::abort();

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
