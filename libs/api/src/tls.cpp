/*
 * Builds, on first request, one TLS client context shared by every later caller: TLS 1.2 to 1.3
 * only, no compression or renegotiation, and peers verified against the system trust store. A
 * failure in setup is thrown as a network error carrying OpenSSL's reason.
 */
#include "jorvanteli/api/tls.hpp"

#include <mutex>
#include <string>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "net_failure.hpp"

namespace jorvanteli::api {
namespace {

std::string openssl_reason() {
  // Takes the earliest queued OpenSSL error and clears the rest so none shows up in a later
  // report. An empty queue gives a fixed fallback text.
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

std::shared_ptr<boost::asio::ssl::context> build() {
  namespace ssl = boost::asio::ssl;
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  SSL_CTX* native = ctx->native_handle();
  if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION) != 1) {
    detail::throw_network("TLS configuration: " + openssl_reason());
  }
  SSL_CTX_set_options(native, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  // The system trust store; OpenSSL reads SSL_CERT_FILE and SSL_CERT_DIR here.
  if (SSL_CTX_set_default_verify_paths(native) != 1) {
    detail::throw_network("TLS certificate verification is unavailable: " + openssl_reason());
  }
  ctx->set_verify_mode(ssl::verify_peer);
  return ctx;
}

}  // namespace

std::shared_ptr<boost::asio::ssl::context> tls_client_context() {
  static std::mutex mutex;
  static std::shared_ptr<boost::asio::ssl::context> context;
  // The lock makes the first build happen once among concurrent callers. If build throws, context
  // stays null and the next call tries again.
  std::lock_guard lock(mutex);
  if (!context) context = build();
  return context;
}

}  // namespace jorvanteli::api
