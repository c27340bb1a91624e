/*
 * Builds and checks the URLs that a stream session connects to. trim_base_url strips white space
 * and trailing slashes, and stream_query appends the percent-encoded phone path and the
 * form-encoded strategy and token. websocket_url swaps an http(s) or ws(s) scheme onto a base
 * without checking it. stream_target parses a ticket's base with Boost.URL and refuses user
 * information, queries, fragments, bad ports, percent-encoded names, unknown host kinds and plain
 * ws to a host that is not loopback. On success it yields the host, port, TLS flag and request
 * target; on refusal it writes the reason through an optional out string.
 */
#include "jorvanteli/stream/urls.hpp"

#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "jorvanteli/api/http.hpp"
#include "jorvanteli/api/request.hpp"
#include "jorvanteli/api/url_port.hpp"
#include "jorvanteli/platform/control_escape.hpp"
#include "jorvanteli/platform/unicode.hpp"
#include "jorvanteli/stream/stream_error.hpp"

namespace jorvanteli::stream {
namespace {

// Uppercase digits for percent-encoding, indexed by a nibble from 0 to 15.
constexpr char kHex[] = "0123456789ABCDEF";

bool ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Folds ASCII letters only; other bytes, including UTF-8 sequences, pass through unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The WebSocket scheme for a base's scheme, or none.
std::optional<std::string_view> ws_scheme(std::string_view scheme) {
  // Lowercased first, so "HTTPS" maps to "wss" and "ftp" to none.
  const std::string s = lower(scheme);
  if (s == "https" || s == "wss") return "wss";
  if (s == "http" || s == "ws") return "ws";
  return std::nullopt;
}

}  // namespace

// White space goes first, then every trailing slash, so " / " becomes "/" and then "", and counts
// as missing.
std::optional<std::string> trim_base_url(std::string_view text) {
  std::string_view t = platform::trim_white_space(text);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The phone id keeps ASCII letters, digits and -._~!'()*, and every other byte becomes %XX, so "ph
// 1" gives "/phones/ph%201/stream?". The strategy is "idle" or "active".
std::string stream_query(std::string_view phone_id, bool idle, std::string_view token) {
  std::string out = "/phones/";
  for (unsigned char c : phone_id) {
    if (ascii_alnum(c) || c == '!' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // High nibble first: a space, 0x20, becomes "%20".
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  out += "/stream?";
  out += api::form_encode({{"strategy", idle ? "idle" : "active"}, {"token", std::string(token)}});
  return out;
}

std::string websocket_url(std::string_view base, std::string_view phone_id, bool idle, std::string_view token) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string url;
  const auto colon = base.find("://");
  const auto scheme = colon == std::string_view::npos ? std::nullopt : ws_scheme(base.substr(0, colon));
  if (scheme) {
    url = std::string(*scheme) + std::string(base.substr(colon));
  } else {
    url = std::string(base);
  }
  return url + stream_query(phone_id, idle, token);
}

std::string StreamTarget::describe() const {
  const bool v6 = host.find(':') != std::string::npos;
  return fmt::format("{}://{}{}{}:{}", tls ? "wss" : "ws", v6 ? "[" : "", host, v6 ? "]" : "", port);
}

std::optional<StreamTarget> stream_target(const api::StreamTicket& ticket, std::string_view phone_id, bool idle,
                                          std::string* refusal) {
  // A null refusal pointer is allowed; on success it is left untouched.
  auto refuse = [&](std::string why) -> std::optional<StreamTarget> {
    if (refusal) *refusal = std::move(why);
    return std::nullopt;
  };
  // Only what the checks read is shown: never the URL's text, which may
  // hold a password or a token.
  auto refuse_because = [&](std::string_view why) { return refuse(fmt::format("stream ticket: stream_base_url {}", why)); };
  const auto base = trim_base_url(ticket.stream_base_url);
  if (!base) return refuse(StreamError::missing_base_url().text());
  const auto parsed = boost::urls::parse_uri(*base);
  if (!parsed) return refuse_because("is not a URL");
  const auto& u = *parsed;
  const auto scheme = ws_scheme(u.scheme());
  if (!scheme) return refuse_because("must be an https or wss URL (http or ws only to a loopback host)");
  StreamTarget target;
  target.tls = *scheme == "wss";
  // These defaults stay unless the URL carries an explicit port.
  target.port = target.tls ? 443 : 80;
  if (!u.has_authority() || u.encoded_host().empty()) return refuse_because("has no host");
  if (u.has_userinfo()) return refuse_because("must not carry user information");
  constexpr std::string_view kBadPort = "must have a port from 1 to 65535, in digits";
  // A false result here is reported with the port message.
  if (!api::path_follows_authority(u)) return refuse_because(kBadPort);
  if (u.has_query()) return refuse_because("must not carry a query");
  if (u.has_fragment()) return refuse_because("must not carry a fragment");
  // Addresses take Boost's text form and names are lowercased; any other host kind, such as
  // IPvFuture, is refused.
  switch (u.host_type()) {
    case boost::urls::host_type::ipv6: target.host = u.host_ipv6_address().to_string(); break;
    case boost::urls::host_type::ipv4: target.host = u.host_ipv4_address().to_string(); break;
    case boost::urls::host_type::name:
      if (u.encoded_host().find('%') != boost::urls::string_view::npos)
        return refuse_because("must not have a percent-encoded host");
      target.host = lower(u.encoded_host());
      break;
    default: return refuse_because("has a kind of host that is not supported");
  }
  if (u.has_port()) {
    // The port is read from the encoded authority by api::url_port; a failure there is also
    // reported as a bad port.
    const auto port = api::url_port(u.encoded_authority());
    if (!port) return refuse_because(kBadPort);
    target.port = *port;
  }
  if (!target.tls && !api::is_loopback_host(target.host))
    return refuse_because(fmt::format("must use TLS for a host that is not loopback ({})",
                                      platform::escape_controls(target.host)));
  target.target = std::string(u.encoded_path()) + stream_query(phone_id, idle, ticket.token);
  return target;
}

}  // namespace jorvanteli::stream
