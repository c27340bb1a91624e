#pragma once
// Convert to variable: the data wires that leave a Value, Get Variable, Get
// Setting or Screen Point node become bindings of the pins they fed (to a
// graph variable or to an option setting), and a node that nothing reads
// any more goes. Value and Screen Point nodes, and Get Variable nodes of an
// undeclared name, become new variables.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "jorvanteli/automation/vars.hpp"
#include "jorvanteli/json/value.hpp"

namespace jorvanteli::automation {

enum class RefusalReason : std::uint8_t {
  NotSource,
  NoWires,
  NoType,
  NoName,
  ComputedKey,
  ComputedPoint,
  UnknownSetting,
  TypeConflict,
};

// "not_source" .. "type_conflict".
std::string_view refusal_name(RefusalReason reason);
// "only a Value, Get Variable, Get Setting or Screen Point node converts", ...
std::string_view refusal_message(RefusalReason reason);

struct Refusal {
  std::string node;
  RefusalReason reason;
  bool operator==(const Refusal&) const = default;
};

struct ConversionReport {
  std::vector<std::string> converted;  // in processing order
  std::vector<std::string> removed;    // the converted nodes that went
  std::size_t bound = 0;               // wires turned into bindings
  PinBinding binding = PinBinding::var({});  // what the first conversion's readers read
  std::vector<GraphVariable> declared;
  std::vector<Refusal> refused;
};

// Nothing converted: every refusal (possibly none), or the graph's own
// declarations do not read.
struct ConvertError {
  std::variant<std::vector<Refusal>, VariablesError> cause;
};

// Converts the nodes named by `ids`, in order (an id whose node an earlier
// conversion removed is skipped). The graph changes only when something
// converted; it is not validated.
std::variant<ConversionReport, ConvertError> convert_to_variable(json::Value& graph,
                                                                 const std::vector<std::string>& ids);

// The "from" and "to" of each element that is an object with both as texts.
std::vector<GraphEdge> next_json_edge_ends(const json::Array& elements);

}  // namespace jorvanteli::automation
