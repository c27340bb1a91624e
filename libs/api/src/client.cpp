/*
 * Builds client settings and the HTTP layer from a ClientConfig, and creates ApiClient handles
 * over one shared ClientState. A config's kind picks the User-Agent product name, and only the CLI
 * kind adds an x-varnolith-client header. api_client_with_clock checks the origin before it builds
 * the state, the HttpClient and the refresh lock. ApiClient's accessors all read that shared
 * state, so copies of a client share tokens, clock and refresh generation. api_error_with_clock
 * turns an HTTP answer into an ApiError and adds the current token to the request's own secrets.
 */
#include "jorvanteli/api/client.hpp"

#include "client_state.hpp"
#include "jorvanteli/api/invalid_argument.hpp"
#include "jorvanteli/api/response_error.hpp"

namespace jorvanteli::api {

// The fallback return is reached only for a value outside the three named kinds, and it gives the
// CLI name.
std::string_view user_agent_name(ClientKind kind) {
  switch (kind) {
    case ClientKind::Android: return "Varnolith-Android";
    case ClientKind::Ios: return "Varnolith-iOS";
    case ClientKind::Cli: return "jorvanteli-cli";
  }
  return "jorvanteli-cli";
}

// The lower-case form of the kind, used as a header value; a value outside the enum reads as
// "cli".
std::string_view client_header_value(ClientKind kind) {
  switch (kind) {
    case ClientKind::Android: return "android";
    case ClientKind::Ios: return "ios";
    case ClientKind::Cli: return "cli";
  }
  return "cli";
}

// A CLI config for the given origin, carrying the built-in app and core versions.
ClientConfig client_config(std::string base_url) {
  return ClientConfig{std::move(base_url), std::string(kAppVersion), std::string(kCoreVersion), ClientKind::Cli};
}

// For example, kind Ios, version "2.1" and core "0.9" give "Varnolith-iOS/2.1 core/0.9".
std::string user_agent(const ClientConfig& config) {
  return std::string(user_agent_name(config.kind)) + "/" + config.version + " core/" + config.core_version;
}

std::string api_url(const ClientConfig& config, std::string_view path) {
  std::string_view base = config.base_url;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string url(base);
  url += path;
  return url;
}

HttpClientOptions http_client_options(const ClientConfig& config) {
  HttpClientOptions options;
  options.user_agent = user_agent(config);
  // Within these options only the CLI kind sends this header; the app kinds are told apart by
  // User-Agent alone.
  if (config.kind == ClientKind::Cli) options.default_headers.emplace_back("x-varnolith-client", "cli");
  return options;
}

std::shared_ptr<HttpClient> build_http_client(boost::asio::any_io_executor executor, const ClientConfig& config) {
  return std::make_shared<HttpClient>(std::move(executor), http_client_options(config));
}

const ClientConfig& ApiClient::config() const { return state_->config; }
HttpClient& ApiClient::http_client() const { return *state_->http; }
const std::shared_ptr<TokenSource>& ApiClient::tokens() const { return state_->tokens; }
const std::shared_ptr<Clock>& ApiClient::clock() const { return state_->clock; }
std::uint64_t ApiClient::refresh_generation() const { return state_->refresh_generation.load(); }

ApiClient api_client_new(boost::asio::any_io_executor executor, ClientConfig config,
                         std::shared_ptr<TokenSource> tokens) {
  return api_client_with_clock(std::move(executor), std::move(config), std::move(tokens),
                               std::make_shared<SystemClock>());
}

ApiClient api_client_with_clock(boost::asio::any_io_executor executor, ClientConfig config,
                                std::shared_ptr<TokenSource> tokens, std::shared_ptr<Clock> clock) {
  if (config.base_url.find_first_of("?#") != std::string::npos) {
    throw InvalidArgument("API origin: a query or fragment is not allowed in " + config.base_url);
  }
  try {
    // Any exception other than MalformedUrl leaves this function, so no client is built for a
    // refused origin.
    check_url_allowed(api_url(config, "/"), "API origin");
  } catch (const MalformedUrl&) {
    // An origin that does not parse is no refusal: the first request fails
    // with a network error, and commands that send nothing still run.
  }
  return ApiClient(std::make_shared<detail::ClientState>(std::move(executor), std::move(config),
                                                         std::move(tokens), std::move(clock)));
}

ApiError api_error_with_clock(const ApiClient& client, std::uint16_t status,
                              const std::optional<std::string>& retry_after, std::string_view body,
                              const Secrets& secrets) {
  // The secrets are copied so the caller's set is left unchanged, and the live token is added so
  // it counts among the secrets passed on.
  Secrets all = secrets;
  if (client.tokens()) all.add(client.tokens()->current());
  return api_error_from_response(status, retry_after, body, *client.clock(), all);
}

}  // namespace jorvanteli::api
