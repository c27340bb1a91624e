// The built-in catalogue as the registry holds it, written out as C++ by
// catalogue/generate.py from the same tables as the catalogue document, so
// that a process builds the registry without reading the document's text.
// A test holds it to what read_node_registry makes of the document.
#include "prepared_catalogue.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace jorvanteli::automation::detail {

NodeRegistry prepared_node_registry() {
  NodeRegistry r;
#include "../catalogue/node-catalogue.inc"
  for (std::size_t i = 0; i < r.nodes.size(); ++i) r.index.emplace(r.nodes[i].type, i);
  return r;
}

}  // namespace jorvanteli::automation::detail
