#include "jorvanteli/api/http.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <mutex>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <fmt/format.h>

#include "jorvanteli/api/connection.hpp"
#include "jorvanteli/api/invalid_argument.hpp"
#include "jorvanteli/api/proxy.hpp"
#include "jorvanteli/platform/log.hpp"
#include "net_failure.hpp"

namespace jorvanteli::api {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kLog = "jorvanteli_api::http";
constexpr std::size_t kIdlePerHost = 4;
constexpr std::size_t kIdleTotal = 8;
constexpr auto kIdleLifetime = std::chrono::seconds(50);
constexpr std::uint32_t kHeaderLimit = 64 * 1024;
constexpr std::size_t kRefusalBodyLimit = 64 * 1024;

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

http::verb to_verb(HttpMethod m) {
  switch (m) {
    case HttpMethod::Get: return http::verb::get;
    case HttpMethod::Post: return http::verb::post;
    case HttpMethod::Put: return http::verb::put;
    case HttpMethod::Delete: return http::verb::delete_;
    case HttpMethod::Patch: return http::verb::patch;
  }
  return http::verb::get;
}

bool visible_ascii(std::string_view v) {
  return std::all_of(v.begin(), v.end(), [](char c) { return c == '\t' || (c >= 32 && c <= 126); });
}

// Connections are pooled by where they lead and how they get there.
struct PoolKey {
  bool tls;
  std::string host;
  std::uint16_t port;
  std::string route;  // the proxy's host:port and credentials, empty when direct

  bool operator==(const PoolKey&) const = default;
};

struct Idle {
  PoolKey key;
  std::unique_ptr<Connection> conn;
  Clock::time_point since;
};

// An idle connection that the peer closed, or that holds unread bytes, is of no use.
bool still_usable(Connection& conn) {
  auto& sock = conn.lowest().socket();
  if (!sock.is_open()) return false;
  char byte;
  ssize_t n = ::recv(sock.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

struct Exchange {
  HttpResponse response;
  bool keep_alive = false;
  bool written = false;  // the whole request went out
  bool got_some = false;
  boost::system::error_code error;
  std::string step;
};

template <class Stream>
asio::awaitable<Exchange> exchange(Stream& stream, beast::flat_buffer& buffer,
                                   http::request<http::string_body>& req, std::size_t body_limit) {
  Exchange ex;
  co_await http::async_write(stream, req, asio::redirect_error(asio::use_awaitable, ex.error));
  if (ex.error) {
    ex.step = "sending the request";
    co_return ex;
  }
  ex.written = true;
  // The caller's limit is meant for the answer it asked for; a refusal's page
  // may be longer than a small expected body and must still be read to tell
  // what went wrong. The parser checks a declared length when the header
  // ends, and counts chunked or unframed bodies as they come.
  http::response_parser<http::string_body> parser;
  parser.header_limit(kHeaderLimit);
  parser.body_limit(std::max<std::uint64_t>(body_limit, kRefusalBodyLimit));
  co_await http::async_read_header(stream, buffer, parser,
                                   asio::redirect_error(asio::use_awaitable, ex.error));
  if (!ex.error) {
    const unsigned status = parser.get().result_int();
    if (status >= 200 && status <= 299) {
      const auto declared = parser.content_length();
      if (declared && *declared > body_limit) {
        ex.error = http::error::body_limit;
      } else {
        parser.body_limit(body_limit);
      }
    }
  }
  if (!ex.error) {
    co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ex.error));
  }
  ex.got_some = parser.got_some();
  if (ex.error) {
    ex.step = parser.is_header_done() ? "reading the response body" : "reading the response";
    co_return ex;
  }
  auto& res = parser.get();
  ex.response.status = static_cast<std::uint16_t>(res.result_int());
  if (auto it = res.find(http::field::retry_after); it != res.end() && visible_ascii(it->value())) {
    ex.response.retry_after = std::string(it->value());
  }
  ex.keep_alive = res.keep_alive();
  ex.response.body = std::move(res.body());
  co_return ex;
}

}  // namespace

struct HttpClient::Impl {
  asio::any_io_executor executor;
  HttpClientOptions options;
  std::mutex mutex;
  std::deque<Idle> idle;

  std::unique_ptr<Connection> take(const PoolKey& key) {
    std::lock_guard lock(mutex);
    auto now = Clock::now();
    for (auto it = idle.begin(); it != idle.end();) {
      if (now - it->since > kIdleLifetime) {
        it = idle.erase(it);
        continue;
      }
      if (it->key == key) {
        auto conn = std::move(it->conn);
        idle.erase(it);
        if (still_usable(*conn)) return conn;
        continue;  // the peer closed it; look further
      }
      ++it;
    }
    return nullptr;
  }

  void give_back(PoolKey key, std::unique_ptr<Connection> conn) {
    std::lock_guard lock(mutex);
    std::size_t same = std::count_if(idle.begin(), idle.end(), [&](const Idle& i) { return i.key == key; });
    if (same >= kIdlePerHost) return;
    if (idle.size() >= kIdleTotal) idle.pop_front();
    idle.push_back(Idle{std::move(key), std::move(conn), Clock::now()});
  }
};

HttpClient::HttpClient(asio::any_io_executor executor, HttpClientOptions options)
    : impl_(std::make_shared<Impl>()) {
  impl_->executor = std::move(executor);
  impl_->options = std::move(options);
}

HttpClient::~HttpClient() = default;

const HttpClientOptions& HttpClient::options() const { return impl_->options; }
const asio::any_io_executor& HttpClient::executor() const { return impl_->executor; }

asio::awaitable<HttpResponse> HttpClient::send(HttpRequest request) const {
  auto self = impl_;  // in-flight requests keep the pool alive
  const auto start = Clock::now();
  const auto total_deadline = start + self->options.total_timeout;
  const auto connect_deadline = std::min(total_deadline, start + self->options.connect_timeout);

  Endpoint endpoint;
  try {
    check_url_allowed(request.url, "request URL");
    endpoint = parse_endpoint(request.url);
  } catch (const MalformedUrl& e) {
    detail::throw_network(e.what());
  }

  http::request<http::string_body> req{to_verb(request.method), endpoint.target, 11};
  req.set(http::field::host, endpoint.authority());
  auto named = [&](std::string_view name) {
    return std::any_of(request.headers.begin(), request.headers.end(),
                       [&](const auto& h) { return iequals(h.first, name); });
  };
  if (!self->options.user_agent.empty() && !named("user-agent")) {
    req.set(http::field::user_agent, self->options.user_agent);
  }
  for (const auto& [name, value] : self->options.default_headers) {
    if (!named(name)) req.set(name, value);
  }
  for (const auto& [name, value] : request.headers) {
    // A line break or NUL would end the header early and let the rest pose as another.
    auto bad = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
    if (name.empty() || std::any_of(name.begin(), name.end(), bad) || std::any_of(value.begin(), value.end(), bad)) {
      detail::throw_network(fmt::format("invalid value for the request header {}", name));
    }
    req.set(name, value);
  }
  if (request.body) req.body() = *request.body;
  req.prepare_payload();

  auto proxy = proxy_for(endpoint.tls, endpoint.host, endpoint.port, [](const char* n) { return std::getenv(n); });
  PoolKey key{endpoint.tls, endpoint.host, endpoint.port,
              proxy ? fmt::format("{}:{} {}", proxy->host, proxy->port, proxy->authorization.value_or("")) : ""};

  // A pooled connection may have been closed by the peer while it waited; such a
  // request is sent once more on a new connection if nothing came back, but only
  // when the peer cannot have acted on it: a GET, or a request it never got whole.
  for (int attempt = 0;; ++attempt) {
    std::unique_ptr<Connection> conn = attempt == 0 ? self->take(key) : nullptr;
    bool reused = conn != nullptr;
    if (!conn) {
      conn = co_await open_connection(self->executor, endpoint, self->options.user_agent,
                                      connect_deadline);
    }
    conn->lowest().expires_at(total_deadline);
    Exchange ex;
    if (conn->secure) {
      ex = co_await exchange(*conn->secure, conn->buffer, req, request.body_limit);
    } else {
      ex = co_await exchange(*conn->plain, conn->buffer, req, request.body_limit);
    }
    if (ex.error) {
      if (reused && !ex.got_some && ex.error != beast::error::timeout &&
          (request.method == HttpMethod::Get || !ex.written)) {
        continue;
      }
      std::string reason = ex.error == beast::error::timeout
                               ? fmt::format("timed out after {} ms", self->options.total_timeout.count())
                           : ex.error == http::error::body_limit
                               ? fmt::format("the response body exceeds {} bytes", request.body_limit)
                               : ex.error.message();
      detail::throw_network(fmt::format("{} {}: {}", method_name(request.method), endpoint.authority(),
                                        fmt::format("{}: {}", ex.step, reason)));
    }
    // The path without its query: a query may carry a signed download token.
    log::debug(kLog, "{} {}{} -> {} ({} ms{})", method_name(request.method), endpoint.authority(),
               std::string_view(endpoint.target).substr(0, endpoint.target.find('?')), ex.response.status,
               std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(),
               reused ? ", reused connection" : "");
    if (ex.keep_alive) {
      conn->lowest().expires_never();
      self->give_back(std::move(key), std::move(conn));
    }
    co_return std::move(ex.response);
  }
}

}  // namespace jorvanteli::api
