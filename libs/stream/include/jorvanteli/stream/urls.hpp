#pragma once
// Where a stream session connects: the WebSocket URL built from a ticket's
// base URL, the phone id, the strategy and the ticket's token. The token
// opens the phone's stream: it lives only in StreamTarget::target and is
// never shown; URLs are described by scheme, host and port.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "jorvanteli/api/records/phone.hpp"

namespace jorvanteli::stream {

// White space cut at both ends, then every trailing "/"; none when nothing is left.
std::optional<std::string> trim_base_url(std::string_view text);

// "/phones/{id}/stream?strategy=active|idle&token=..." with the id
// percent-encoded (all but letters, digits and ! ' ( ) * - . _ ~) and the
// query form-encoded.
std::string stream_query(std::string_view phone_id, bool idle, std::string_view token);

// The base without trailing "/", its scheme mapped to ws or wss (http and ws
// to ws, https and wss to wss, in any letter case), then stream_query. Other
// schemes are kept as they are (stream_target refuses them).
std::string websocket_url(std::string_view base, std::string_view phone_id, bool idle,
                          std::string_view token);

struct StreamTarget {
  bool tls = true;
  std::string host;  // lower case, IPv6 without brackets
  std::uint16_t port = 443;
  std::string target;  // path and query; holds the token

  // "wss://host:port" (never the path or the query)
  std::string describe() const;
};

// The checked target of a ticket, or none when its stream_base_url is absent
// or unusable: a scheme other than http, https, ws and wss (any case), no
// host, user information, a query or fragment, a bad port, or plain ws/http
// to a host that is not loopback. `refusal` receives the session's failure
// text: "stream ticket is missing stream_base_url" for an absent or blank
// one, else "stream ticket: stream_base_url ..." saying what is wrong with
// it, never the URL's text itself (the host only, escaped).
std::optional<StreamTarget> stream_target(const api::StreamTicket& ticket, std::string_view phone_id, bool idle,
                                          std::string* refusal = nullptr);

}  // namespace jorvanteli::stream
