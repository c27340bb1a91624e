#pragma once
// HTTP/1.1 client over TCP and TLS: keep-alive pool, connect and total time
// limits, proxies from the environment, no redirects. The API client sends
// every request through one of these; self-update uses one for plain GETs.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace jorvanteli::api {

enum class HttpMethod : std::uint8_t { Get, Post, Put, Delete, Patch };

std::string_view method_name(HttpMethod method);

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Largest answer body read by default; a longer one fails the request.
inline constexpr std::size_t kDefaultBodyLimit = 16u << 20;

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;  // absolute http or https URL
  // Sent with the request; a header named here replaces a client default of
  // the same name (compared without regard to case).
  HeaderList headers;
  std::shared_ptr<const std::string> body;  // null: no body
  std::size_t body_limit = kDefaultBodyLimit;
};

struct HttpResponse {
  std::uint16_t status = 0;
  // The first Retry-After value, kept only when it is visible ASCII and tabs.
  std::optional<std::string> retry_after;
  std::string body;
};

struct HttpClientOptions {
  std::string user_agent;
  HeaderList default_headers;  // sent unless the request names the header
  std::chrono::milliseconds connect_timeout{10'000};  // DNS, TCP, proxy tunnel, TLS
  std::chrono::milliseconds total_timeout{30'000};    // whole exchange
};

// True for localhost, 127.0.0.0/8 and ::1 (brackets allowed).
bool is_loopback_host(std::string_view host);

// Throws InvalidArgument unless `url` is an absolute https URL, or http to a
// loopback host, with a host and without user information; MalformedUrl (an
// InvalidArgument) when it does not parse at all.
void check_url_allowed(std::string_view url, std::string_view what);

class HttpClient {
 public:
  HttpClient(boost::asio::any_io_executor executor, HttpClientOptions options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends one request and reads the whole answer, whatever its status; 3xx
  // answers are returned, never followed. Throws InvalidArgument for a URL that
  // check_url_allowed refuses, and ApiError (Network) for every failure before
  // the whole body was read, a URL that does not parse included.
  boost::asio::awaitable<HttpResponse> send(HttpRequest request) const;

  const HttpClientOptions& options() const;
  const boost::asio::any_io_executor& executor() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace jorvanteli::api
