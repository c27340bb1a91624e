#include "net_failure.hpp"

#include <stdexcept>

namespace jorvanteli::api::detail {

void throw_network(std::string message) { throw std::runtime_error("network: " + message); }

}  // namespace jorvanteli::api::detail
