#pragma once
// One client connection to an http or https endpoint, opened directly or
// through the proxy that the environment names. The HTTP client pools these;
// the stream session opens one for its WebSocket.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

namespace jorvanteli::api {

struct Endpoint {
  bool tls = true;
  std::string host;  // without brackets for IPv6
  std::uint16_t port = 443;
  std::string target;  // path and query, "/" at least

  // host, or host:port when the port is not the scheme's default (the Host header)
  std::string authority() const;
};

// Parses an absolute http(s) or ws(s) URL; checks it with check_url_allowed.
// Throws InvalidArgument.
Endpoint parse_endpoint(std::string_view url);

struct Connection {
  std::optional<boost::beast::tcp_stream> plain;  // set for http
  std::optional<boost::beast::ssl_stream<boost::beast::tcp_stream>> secure;  // set for https
  boost::beast::flat_buffer buffer;

  boost::beast::tcp_stream& lowest() { return secure ? secure->next_layer() : *plain; }
};

// Opens a connection to `endpoint`: DNS, TCP, a CONNECT tunnel when a proxy
// applies, and the TLS handshake with peer and host-name verification, all
// before `deadline`. `alpn`: the one application protocol offered in the TLS
// handshake ("http/1.1"), none when empty. Throws ApiError (Network) with a
// message that says which step failed and why.
boost::asio::awaitable<std::unique_ptr<Connection>> open_connection(
    boost::asio::any_io_executor executor, const Endpoint& endpoint, std::string_view user_agent,
    std::chrono::steady_clock::time_point deadline, std::string_view alpn = {});

}  // namespace jorvanteli::api
