/*
 * Opens one connection to an endpoint. It resolves the host, or a proxy chosen from the
 * environment, connects under a single deadline, and tunnels through the proxy with CONNECT when
 * one applies. For TLS endpoints it sets up name or IP checking and ALPN before the handshake.
 * Each failure is raised through throw_network with a message that names the step and the peer.
 * The returned Connection holds either a plain or a TLS stream, plus the read buffer that the
 * tunnel step fills.
 */
#include "jorvanteli/api/connection.hpp"

#include <cstdlib>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/asio/redirect_error.hpp>
#include <fmt/format.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "jorvanteli/api/proxy.hpp"
#include "jorvanteli/api/tls.hpp"
#include "jorvanteli/platform/log.hpp"
#include "net_failure.hpp"

namespace jorvanteli::api {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

constexpr std::string_view kLog = "jorvanteli_api::net";

// IPv6 literals contain ':' and get brackets: ("::1", 443) gives "[::1]:443", while ("h", 80)
// gives "h:80".
std::string hostport(std::string_view host, std::uint16_t port) {
  if (host.find(':') != std::string_view::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

std::string describe(const boost::system::error_code& ec) {
  // Both the stream expiry and a cancelled wait are reported as a timeout.
  if (ec == beast::error::timeout || ec == asio::error::operation_aborted) return "timed out";
  return ec.message();
}

// The text of a failed handshake: the library's reason and, when the peer's
// certificate was refused, why.
std::string handshake_failure(const boost::system::error_code& ec, SSL* ssl) {
  if (ec == beast::error::timeout) return "timed out";
  // A closure during the handshake is reported with a hint about TLS versions instead of the
  // library's text.
  if (ec == asio::ssl::error::stream_truncated || ec == asio::error::eof ||
      ec == asio::error::connection_reset) {
    return "the server ended the connection during the handshake (does it offer TLS 1.2 or 1.3?)";
  }
  std::string text = ec.message();
  // The verify result tells why the peer's certificate was refused; X509_V_OK means the
  // certificate was not the cause, and nothing is added.
  long verify = SSL_get_verify_result(ssl);
  if (verify != X509_V_OK) text += fmt::format(": {}", X509_verify_cert_error_string(verify));
  return text;
}

// A literal address parses and a host name does not; the two are verified differently further
// down.
bool is_ip_literal(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

asio::awaitable<void> open_tunnel(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                  const Endpoint& endpoint, const ProxyRoute& proxy,
                                  std::string_view user_agent) {
  std::string target = hostport(endpoint.host, endpoint.port);
  // The CONNECT target is in authority form, e.g. "example.com:443", and the Host header repeats
  // it.
  http::request<http::empty_body> req{http::verb::connect, target, 11};
  req.set(http::field::host, target);
  if (!user_agent.empty()) req.set(http::field::user_agent, user_agent);
  // Proxy credentials go only in this CONNECT request, not through the tunnel.
  if (proxy.authorization) req.set(http::field::proxy_authorization, *proxy.authorization);
  boost::system::error_code ec;
  co_await http::async_write(stream, req, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) detail::throw_network(fmt::format("proxy {}: sending CONNECT: {}", hostport(proxy.host, proxy.port), describe(ec)));
  http::response_parser<http::empty_body> parser;
  parser.skip(true);  // a CONNECT answer has no body; the tunnel follows
  co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) detail::throw_network(fmt::format("proxy {}: reading the CONNECT answer: {}", hostport(proxy.host, proxy.port), describe(ec)));
  unsigned status = parser.get().result_int();
  // Only a 2xx status opens the tunnel, and the proxy's reason text passes through its secrets'
  // redaction before it enters the message.
  if (status < 200 || status > 299) {
    detail::throw_network(fmt::format("proxy {} refused the tunnel to {}: {} {}", hostport(proxy.host, proxy.port),
                                      target, status, proxy.secrets.redact(parser.get().reason())));
  }
}

}  // namespace

asio::awaitable<std::unique_ptr<Connection>> open_connection(asio::any_io_executor executor,
                                                             const Endpoint& endpoint,
                                                             std::string_view user_agent,
                                                             std::chrono::steady_clock::time_point deadline,
                                                             std::string_view alpn) {
  std::shared_ptr<asio::ssl::context> tls;
  if (endpoint.tls) tls = tls_client_context();  // fails before anything is sent

  // The proxy is looked up from environment variables through getenv and depends on TLS, host and
  // port; with no proxy, the endpoint itself is dialled.
  auto proxy = proxy_for(endpoint.tls, endpoint.host, endpoint.port, [](const char* n) { return std::getenv(n); });
  const std::string& dial_host = proxy ? proxy->host : endpoint.host;
  std::uint16_t dial_port = proxy ? proxy->port : endpoint.port;
  std::string dial = hostport(dial_host, dial_port);
  std::string what = proxy ? "proxy " + dial : dial;

  // Name resolution runs on Asio's resolver thread; the deadline cancels the wait.
  tcp::resolver resolver(executor);
  // The timer races the resolver under ||; whichever finishes first cancels the other, and index 1
  // means the timer won.
  asio::steady_timer timer(executor, deadline);
  boost::system::error_code ec;
  auto raced = co_await (resolver.async_resolve(dial_host, std::to_string(dial_port),
                                                asio::redirect_error(asio::use_awaitable, ec)) ||
                         timer.async_wait(asio::use_awaitable));
  if (raced.index() == 1) detail::throw_network(fmt::format("resolving {}: timed out", dial_host));
  if (ec) detail::throw_network(fmt::format("resolving {}: {}", dial_host, ec.message()));
  auto results = std::get<0>(std::move(raced));

  auto conn = std::make_unique<Connection>();
  beast::tcp_stream stream(executor);
  // The same deadline bounds the connect, the CONNECT exchange and the handshake, because all of
  // them run on this stream.
  stream.expires_at(deadline);
  co_await stream.async_connect(results, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) detail::throw_network(fmt::format("connecting to {}: {}", what, describe(ec)));
  // A failure to set no-delay is ignored: ec is overwritten here and never checked.
  stream.socket().set_option(tcp::no_delay(true), ec);

  if (proxy) {
    log::debug(kLog, "tunnel to {} through proxy {}", hostport(endpoint.host, endpoint.port), dial);
    // The CONNECT answer is read into conn->buffer, so any bytes past its header stay with the
    // connection.
    co_await open_tunnel(stream, conn->buffer, endpoint, *proxy, user_agent);
  }

  if (!endpoint.tls) {
    conn->plain.emplace(std::move(stream));
    co_return conn;
  }

  conn->secure.emplace(std::move(stream), *tls);
  SSL* ssl = conn->secure->native_handle();
  // An IP literal is checked against the certificate's address entries and sends no SNI. A name is
  // sent as SNI and checked against the certificate's names, and partial wildcards such as
  // "a*.example.com" are refused.
  if (is_ip_literal(endpoint.host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), endpoint.host.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl, endpoint.host.c_str());
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    SSL_set1_host(ssl, endpoint.host.c_str());
  }
  // A single protocol name is offered, and its length must fit one byte, so a name of 256 bytes or
  // more offers none; for example, "h2" becomes the bytes 2, 'h', '2'.
  if (!alpn.empty() && alpn.size() < 256) {
    // The wire form: each name preceded by its length.
    std::string wire(1, static_cast<char>(alpn.size()));
    wire += alpn;
    SSL_set_alpn_protos(ssl, reinterpret_cast<const unsigned char*>(wire.data()), static_cast<unsigned>(wire.size()));
  }
  co_await conn->secure->async_handshake(asio::ssl::stream_base::client,
                                         asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    // The message names the endpoint, not the proxy, because the handshake runs through the
    // tunnel.
    detail::throw_network(fmt::format("TLS handshake with {}: {}", hostport(endpoint.host, endpoint.port),
                                      handshake_failure(ec, ssl)));
  }
  co_return conn;
}

}  // namespace jorvanteli::api
