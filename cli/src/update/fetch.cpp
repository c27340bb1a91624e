/*
 * Downloads release files with a fresh HTTP client for each call, bounded by a total time and a
 * body size limit, and maps client errors to update_unavailable failures. fetch_bounded is the
 * base. It reports a body over the limit as no value rather than an error. fetch_url makes that
 * case a failure at the client's default limit, fetch_manifest decodes the body and requires a
 * version that parses, and fetch_manifest_version keeps only the version text for the background
 * check.
 */
#include "update/fetch.hpp"

#include <fmt/format.h>

#include <boost/asio/this_coro.hpp>
#include <boost/beast/http/status.hpp>

#include "jorvanteli/api/client.hpp"
#include "jorvanteli/api/error.hpp"
#include "jorvanteli/api/invalid_argument.hpp"
#include "jorvanteli/platform/unicode.hpp"
#include "update/failure.hpp"
#include "update/version.hpp"

namespace jorvanteli::cli::update {
namespace asio = boost::asio;
namespace {

std::string status_text(std::uint16_t status) {
  namespace http = boost::beast::http;
  http::status s = http::int_to_status(status);
  // Beast also names a few codes of one server's own (444, 499, 599) that no
  // standard gives a phrase.
  if (s == http::status::unknown || status == 444 || status == 499 || status == 599)
    return fmt::format("{} <unknown status code>", status);
  // For example, 404 becomes "404 Not Found".
  return fmt::format("{} {}", status, std::string_view(http::obsolete_reason(s)));
}

}  // namespace

asio::awaitable<std::optional<std::string>> fetch_bounded(std::string url,
                                                          std::chrono::milliseconds timeout,
                                                          std::size_t limit) {
  // A client of its own, with the program's user agent and client header; the
  // time limit covers the whole exchange.
  api::HttpClientOptions options =
      api::http_client_options(api::client_config(std::string(kDefaultManifestUrl)));
  options.total_timeout = timeout;
  // The connection phase never gets longer than the whole exchange: a 2000 ms bound caps a longer
  // default connect timeout at 2000 ms.
  options.connect_timeout = std::min(options.connect_timeout, timeout);
  api::HttpClient client(co_await asio::this_coro::executor, std::move(options));

  // Named, not a temporary in the co_await: GCC 12 destroys such
  // temporaries twice.
  api::HttpRequest request;
  request.url = url;
  request.body_limit = limit;
  api::HttpResponse response;
  try {
    response = co_await client.send(std::move(request));
  } catch (const api::InvalidArgument& e) {
    fail(kUpdateUnavailable, fmt::format("cannot reach {}: {}", url, e.what()));
  } catch (const api::ApiError& e) {
    const std::string& why = e.message();
    // The oversize case is recognised by the client's message naming this exact limit. It is
    // returned as no value, so the caller decides whether that is a failure.
    if (why.find(fmt::format("the response body exceeds {} bytes", limit)) != std::string::npos)
      co_return std::nullopt;
    // Errors while the body is read get a "reading" message; all other client errors read as
    // "cannot reach".
    if (why.find("reading the response body") != std::string::npos)
      fail(kUpdateUnavailable, fmt::format("reading {}: {}", url, why));
    fail(kUpdateUnavailable, fmt::format("cannot reach {}: {}", url, why));
  }
  // Any status outside 200 to 299 that reaches here fails, for example "<url> answered 404 Not
  // Found".
  if (response.status < 200 || response.status > 299)
    fail(kUpdateUnavailable, fmt::format("{} answered {}", url, status_text(response.status)));
  co_return std::move(response.body);
}

asio::awaitable<std::string> fetch_url(std::string url, std::chrono::milliseconds timeout) {
  auto body = co_await fetch_bounded(url, timeout, api::kDefaultBodyLimit);
  if (!body)
    fail(kUpdateUnavailable,
         fmt::format("reading {}: the answer is longer than {} bytes", url, api::kDefaultBodyLimit));
  co_return std::move(*body);
}

asio::awaitable<Manifest> fetch_manifest(std::string url, std::chrono::milliseconds timeout) {
  std::string body = co_await fetch_url(url, timeout);
  Manifest manifest;
  try {
    manifest = decode_manifest(body);
  } catch (const json::DecodeError& e) {
    fail(kUpdateUnavailable, fmt::format("{} is not a release manifest: {}", url, e.what()));
  }
  // A manifest that decodes but whose version text does not parse is refused here, with that text
  // quoted in the message.
  if (!parse_version(manifest.version))
    fail(kUpdateUnavailable,
         fmt::format("{} names no valid version ({})", url, platform::quoted(manifest.version)));
  co_return manifest;
}

asio::awaitable<std::string> fetch_manifest_version(std::string url,
                                                    std::chrono::milliseconds timeout) {
  co_return (co_await fetch_manifest(std::move(url), timeout)).version;
}

}  // namespace jorvanteli::cli::update
