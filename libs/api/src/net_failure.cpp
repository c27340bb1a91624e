/*
 * Turns a message into the Network API error and throws it.
 */
#include "net_failure.hpp"

#include "api_errors.hpp"

namespace jorvanteli::api::detail {

void throw_network(std::string message) { throw make_network(std::move(message)); }

}  // namespace jorvanteli::api::detail
