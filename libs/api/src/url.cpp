/*
 * Turns URL strings into connection endpoints and vets them. parse_endpoint checks scheme, host
 * and port, lowercases names, refuses user information and plain transport to any host that is not
 * loopback, and builds the request target. check_url_allowed runs the same checks, refuses the ws
 * schemes as well, and puts a caller's label in front of any error. The other functions are
 * helpers used around these.
 */
#include <cctype>

#include <boost/asio/ip/address.hpp>
#include <boost/url/parse.hpp>

#include "jorvanteli/api/connection.hpp"
#include "jorvanteli/api/http.hpp"
#include "jorvanteli/api/invalid_argument.hpp"
#include "jorvanteli/api/url_port.hpp"

namespace jorvanteli::api {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<std::uint16_t> url_port(std::string_view encoded_authority) {
  // The last colon is taken, so colons inside a bracketed IPv6 literal are passed over when a port
  // follows the bracket.
  const auto colon = encoded_authority.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view text = encoded_authority.substr(colon + 1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // The check after each digit keeps the value within 32 bits however long the text is. With 0
    // refused below, the accepted range is 1 to 65535.
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::string_view method_name(HttpMethod method) {
  switch (method) {
    case HttpMethod::Get: return "GET";
    case HttpMethod::Post: return "POST";
    case HttpMethod::Put: return "PUT";
    case HttpMethod::Delete: return "DELETE";
    case HttpMethod::Patch: return "PATCH";
  }
  // Reached only with a value outside the enumerators.
  return "GET";
}

bool is_loopback_host(std::string_view host) {
  // The brackets and one trailing dot are dropped, so "[::1]" and "localhost." both count. Any
  // other host must parse as an IP address whose loopback test passes.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (lower(host) == "localhost") return true;
  boost::system::error_code ec;
  auto addr = boost::asio::ip::make_address(std::string(host), ec);
  return !ec && addr.is_loopback();
}

Endpoint parse_endpoint(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed || !path_follows_authority(*parsed)) throw MalformedUrl("invalid URL: " + std::string(url));
  const auto& u = *parsed;
  std::string scheme = lower(u.scheme());
  Endpoint ep;
  // The scheme is compared in lower case. The ws schemes get the same transport and default port
  // as their http counterparts.
  if (scheme == "https" || scheme == "wss") {
    ep.tls = true;
    ep.port = 443;
  } else if (scheme == "http" || scheme == "ws") {
    ep.tls = false;
    ep.port = 80;
  } else {
    throw InvalidArgument("unsupported URL scheme \"" + std::string(u.scheme()) + "\": use https");
  }
  if (!u.has_authority() || u.encoded_host().empty()) throw MalformedUrl("URL without a host: " + std::string(url));
  if (u.has_userinfo()) throw InvalidArgument("URLs with user information are not accepted");
  switch (u.host_type()) {
    // IP hosts are rewritten by their address type's to_string and names are lowercased, so two
    // spellings of one host give the same Endpoint host.
    case boost::urls::host_type::ipv6: ep.host = u.host_ipv6_address().to_string(); break;
    case boost::urls::host_type::ipv4: ep.host = u.host_ipv4_address().to_string(); break;
    case boost::urls::host_type::name: ep.host = lower(u.host()); break;
    default: throw MalformedUrl("unsupported host in URL: " + std::string(url));
  }
  if (u.has_port()) {
    // The port is read again from the authority text so that an empty port, 0 or a value over
    // 65535 is rejected.
    const auto port = url_port(u.encoded_authority());
    if (!port) throw MalformedUrl("invalid port in URL: " + std::string(url));
    ep.port = *port;
  }
  // This check comes after the port is read, so plain transport is allowed to loopback on any
  // port.
  if (!ep.tls && !is_loopback_host(ep.host)) {
    throw InvalidArgument("refusing plain " + scheme + " to " + ep.host +
                          ": use https (plain http is allowed only for localhost)");
  }
  ep.target = std::string(u.encoded_path());
  // An empty path becomes "/". The path and query stay percent-encoded as sent.
  if (ep.target.empty()) ep.target = "/";
  if (u.has_query()) ep.target += "?" + std::string(u.encoded_query());
  return ep;
}

void check_url_allowed(std::string_view url, std::string_view what) {
  try {
    // A URL that does not parse skips this check and lets parse_endpoint throw MalformedUrl. An
    // InvalidArgument thrown here is caught below and given the label like the others.
    if (auto parsed = boost::urls::parse_uri(url); parsed) {
      std::string scheme = lower(parsed->scheme());
      if (scheme != "http" && scheme != "https") {
        throw InvalidArgument("unsupported URL scheme \"" + std::string(parsed->scheme()) + "\": use https");
      }
    }
    (void)parse_endpoint(url);
  } catch (const MalformedUrl& e) {
    // Each error is thrown again as the same type with the label in front, e.g. "what: invalid
    // URL: ...".
    throw MalformedUrl(std::string(what) + ": " + e.what());
  } catch (const InvalidArgument& e) {
    throw InvalidArgument(std::string(what) + ": " + e.what());
  }
}

std::string Endpoint::authority() const {
  // Only an IPv6 host holds a colon, and it needs brackets. The port is written only when it
  // differs from the default, e.g. TLS on 8443 gives "host:8443" and TLS on 443 gives "host".
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (port != (tls ? 443 : 80)) h += ":" + std::to_string(port);
  return h;
}

}  // namespace jorvanteli::api
