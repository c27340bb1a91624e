#pragma once
// A call refused before anything was sent because an argument cannot be used
// safely (an origin that is neither https nor loopback http, an id that would
// not stay one path segment). The front end reports it as invalid_argument.
#include <stdexcept>
#include <string>

namespace jorvanteli::api {

class InvalidArgument : public std::invalid_argument {
 public:
  explicit InvalidArgument(const std::string& message) : std::invalid_argument(message) {}
};

}  // namespace jorvanteli::api
