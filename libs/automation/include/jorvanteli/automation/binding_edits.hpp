#pragma once
// Edits of a graph value's pin bindings: set or clear one pin's binding,
// bind a pin in place of its wires, clear every binding to a variable. None
// of them validates the graph; the binding check does that on save.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jorvanteli/automation/vars.hpp"
#include "jorvanteli/json/value.hpp"

namespace jorvanteli::automation {

// Sets (`binding` given) or clears the binding of `pin` in a node object.
// A bound input takes no literal, so binding drops the param of the pin's
// name; clearing puts back the param's catalogue default when the type has
// one. Empty "params" and "bindings" members are removed. False when the
// node already held exactly this (then it is left as it was).
bool set_pin_binding(json::Value& node, std::string_view pin, const std::optional<PinBinding>& binding);

// Binds a data input of a node: removes every data edge into it, then sets
// the binding. False when the graph already held exactly this. Throws
// GraphEditError (NoNode, NoDataInput) before changing anything.
bool remove_pin_wire(json::Value& graph, std::string_view node_id, std::string_view pin,
                     const PinBinding& binding);

// Clears every binding to the variable `name` (settings of that key stay);
// the (node id, pin) pairs cleared, in node order and pin byte order.
std::vector<std::pair<std::string, std::string>> remove_variable(json::Value& graph, std::string_view name);

}  // namespace jorvanteli::automation
