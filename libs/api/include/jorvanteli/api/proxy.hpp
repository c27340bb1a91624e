#pragma once
// Proxy choice from the environment, as command-line tools do it:
// https_proxy / HTTPS_PROXY for https (and wss), http_proxy / HTTP_PROXY for
// http (and ws), no_proxy / NO_PROXY for exceptions. The lower-case form wins.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "jorvanteli/api/secrets.hpp"

namespace jorvanteli::api {

struct ProxyRoute {
  std::string host;  // without brackets
  std::uint16_t port = 80;
  // "Basic ..." from the proxy URL's user information; never logged.
  std::optional<std::string> authorization;
  // What the proxy's answers must not show: the password, "user:password"
  // and the authorization sent.
  Secrets secrets;
};

using EnvLookup = std::function<const char*(const char*)>;

// The proxy for a connection to host:port, or none. Throws ApiError (Network)
// when the variable that applies holds an unusable URL; the message names the
// variable, never its value (it may hold a password).
std::optional<ProxyRoute> proxy_for(bool tls, std::string_view host, std::uint16_t port,
                                    const EnvLookup& env);

// NO_PROXY matching: "*", host names and domain suffixes (with or without a
// leading dot), IP addresses and CIDR ranges, each optionally with :port.
bool no_proxy_matches(std::string_view no_proxy, std::string_view host, std::uint16_t port);

}  // namespace jorvanteli::api
