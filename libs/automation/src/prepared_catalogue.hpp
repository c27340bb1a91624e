#pragma once
// The built-in catalogue's registry, prepared when the catalogue is generated.
#include "jorvanteli/automation/registry.hpp"

namespace jorvanteli::automation::detail {

// What read_node_registry gives for the built-in catalogue document.
NodeRegistry prepared_node_registry();

}  // namespace jorvanteli::automation::detail
