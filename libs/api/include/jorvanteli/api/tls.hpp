#pragma once
// The process's TLS client configuration: TLS 1.2 and 1.3 only, no ALPN, peer
// verification against the system trust store (OpenSSL's default paths, with
// SSL_CERT_FILE and SSL_CERT_DIR honoured). Built on first use, then shared by
// every HTTPS request and the stream's WebSocket.
#include <memory>

#include <boost/asio/ssl/context.hpp>

namespace jorvanteli::api {

// Throws ApiError (Network): "TLS configuration: {}" or
// "TLS certificate verification is unavailable: {}".
std::shared_ptr<boost::asio::ssl::context> tls_client_context();

}  // namespace jorvanteli::api
