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

// A URL that does not parse (no host, a port outside 1-65535, ...). Unlike a
// refused one it is not an argument error: the request that would use it
// fails with a network error, and an API origin is not checked for it when
// the client is built.
class MalformedUrl : public InvalidArgument {
 public:
  using InvalidArgument::InvalidArgument;
};

}  // namespace jorvanteli::api
