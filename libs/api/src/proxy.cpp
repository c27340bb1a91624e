/*
 * Decides whether a request to a host and port goes through an HTTP proxy, reading settings
 * through the injected EnvLookup rather than the process environment directly. proxy_for picks the
 * proxy variable for the scheme and lets a no_proxy list bypass it through no_proxy_matches, which
 * tries each list entry with entry_matches. It then parses the proxy URL into a ProxyRoute with
 * host, port and optional Basic credentials. Malformed proxy settings end the operation through
 * throw_network instead of being ignored.
 */
#include "jorvanteli/api/proxy.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/network_v4.hpp>
#include <boost/asio/ip/network_v6.hpp>
#include <boost/beast/core/detail/base64.hpp>
#include <boost/url/parse.hpp>

#include "net_failure.hpp"
#include "jorvanteli/api/url_port.hpp"

namespace jorvanteli::api {
namespace {

namespace ip = boost::asio::ip;

// The unsigned char cast keeps std::tolower defined for bytes above 127.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Returns a view into s, so the result must not outlive the string it was cut from.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Strips one pair only when both ends are brackets: "[::1]" becomes "::1", "[]" becomes empty,
// "[::1" stays as is.
std::string_view unbracket(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

// Returns the name, not the value, so callers can both read the variable and quote it in errors; a
// variable set to the empty string counts as unset.
const char* first_set(const EnvLookup& env, const char* a, const char* b) {
  for (const char* name : {a, b}) {
    const char* v = env(name);
    if (v != nullptr && *v != '\0') return name;
  }
  return nullptr;
}

// Host names and other non-addresses yield nullopt instead of throwing.
std::optional<ip::address> parse_ip(std::string_view s) {
  boost::system::error_code ec;
  auto addr = ip::make_address(std::string(unbracket(s)), ec);
  if (ec) return std::nullopt;
  return addr;
}

bool entry_matches(std::string_view entry, std::string_view host, const std::optional<ip::address>& host_ip,
                   std::uint16_t port) {
  if (entry == "*") return true;
  // An optional :port, unless the entry is a bare IPv6 address or range.
  std::string_view name = entry;
  // "example.com:8080" splits at its only colon, and "[::1]:443" splits because it starts with a
  // bracket. Bare "::1" has several colons and stays whole. "[::1]" alone stays whole too, because
  // "1]" is not all digits.
  if (auto colon = entry.rfind(':'); colon != std::string_view::npos &&
                                     (entry.front() == '[' || entry.find(':') == colon)) {
    std::string_view port_text = entry.substr(colon + 1);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    if (ec == std::errc() && end == port_text.data() + port_text.size() && !port_text.empty()) {
      // A port above 65535 can never equal port, so such an entry never matches.
      if (value != port) return false;
      name = entry.substr(0, colon);
    }
  }
  name = unbracket(name);
  if (name.empty()) return false;
  if (name.find('/') != std::string_view::npos) {
    if (!host_ip) return false;
    boost::system::error_code ec;
    std::string range(name);
    if (auto net = ip::make_network_v4(range, ec); !ec) {
      return host_ip->is_v4() &&
             ip::network_v4(host_ip->to_v4(), net.prefix_length()).network() == net.network();
    }
    auto net = ip::make_network_v6(range, ec);
    // An IPv4 host never matches a v6 range.
    if (ec || !host_ip->is_v6()) return false;
    return ip::network_v6(host_ip->to_v6(), net.prefix_length()).network() == net.network();
  }
  // Host names are not resolved, so an IP entry matches only an equal IP host.
  if (auto entry_ip = parse_ip(name)) return host_ip && *host_ip == *entry_ip;
  // "*.example.com", ".example.com" and "example.com" all reduce to one suffix, which matches
  // example.com and its subdomains regardless of case.
  if (name.starts_with("*.")) name.remove_prefix(2);
  while (!name.empty() && name.front() == '.') name.remove_prefix(1);
  std::string suffix = lower(name);
  std::string h = lower(host);
  if (h == suffix) return true;
  // The dot check stops "badexample.com" from matching "example.com".
  return h.size() > suffix.size() && h.ends_with(suffix) && h[h.size() - suffix.size() - 1] == '.';
}

}  // namespace

bool no_proxy_matches(std::string_view no_proxy, std::string_view host, std::uint16_t port) {
  // Trailing dots come off below, so "example.com." is compared as "example.com".
  host = unbracket(host);
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  auto host_ip = parse_ip(host);
  while (!no_proxy.empty()) {
    // Entries split on commas or spaces. The empty piece inside ", " is skipped, and the first
    // matching entry decides.
    auto sep = no_proxy.find_first_of(", ");
    std::string_view entry = trim(no_proxy.substr(0, sep));
    no_proxy = sep == std::string_view::npos ? std::string_view() : no_proxy.substr(sep + 1);
    if (!entry.empty() && entry_matches(entry, host, host_ip, port)) return true;
  }
  return false;
}

std::optional<ProxyRoute> proxy_for(bool tls, std::string_view host, std::uint16_t port,
                                    const EnvLookup& env) {
  // Lowercase names are checked first. Without a proxy variable for the scheme, no_proxy is never
  // consulted.
  const char* name = tls ? first_set(env, "https_proxy", "HTTPS_PROXY")
                         : first_set(env, "http_proxy", "HTTP_PROXY");
  if (name == nullptr) return std::nullopt;
  if (const char* no = first_set(env, "no_proxy", "NO_PROXY"); no != nullptr) {
    if (no_proxy_matches(env(no), host, port)) return std::nullopt;
  }
  std::string text(trim(env(name)));
  if (text.find("://") == std::string::npos) text.insert(0, "http://");
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed || !path_follows_authority(*parsed))
    detail::throw_network(std::string("the proxy URL in ") + name + " does not parse");
  const auto& u = *parsed;
  if (lower(u.scheme()) != "http") {
    detail::throw_network(std::string("the proxy URL in ") + name + " has the scheme " +
                          std::string(u.scheme()) + "; only http proxies are supported");
  }
  ProxyRoute route;
  route.host = std::string(unbracket(u.host()));
  // For a registered name, host() gives the percent-decoded form; IP hosts keep the text with
  // brackets removed.
  if (u.host_type() == boost::urls::host_type::name) route.host = u.host();  // decoded name
  if (route.host.empty()) detail::throw_network(std::string("the proxy URL in ") + name + " names no host");
  route.port = 80;
  if (u.has_port()) {
    const auto given = url_port(u.encoded_authority());
    if (!given) detail::throw_network(std::string("the proxy URL in ") + name + " has an invalid port");
    route.port = *given;
  }
  if (u.has_userinfo()) {
    // A user without a password yields "user:".
    std::string credentials = u.user() + ":" + u.password();
    std::string encoded(boost::beast::detail::base64::encoded_size(credentials.size()), '\0');
    // encoded_size is an upper bound; the string is cut to the length encode actually wrote.
    encoded.resize(boost::beast::detail::base64::encode(encoded.data(), credentials.data(), credentials.size()));
    route.authorization = "Basic " + encoded;
    // Registers the password, the joined pair and its encoding with route.secrets.
    route.secrets.add(u.password());
    route.secrets.add(credentials);
    route.secrets.add(encoded);
  }
  return route;
}

}  // namespace jorvanteli::api
