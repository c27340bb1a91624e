#pragma once
// The API client: identity, HTTP client, token source, clock and the state of
// the token refresh, behind one cheaply copyable shared handle.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "jorvanteli/api/clock.hpp"
#include "jorvanteli/api/http.hpp"
#include "jorvanteli/api/tokens.hpp"

namespace jorvanteli::api {

class ApiError;
class Secrets;

enum class ClientKind : std::uint8_t { Android = 0, Ios = 1, Cli = 2 };

std::string_view user_agent_name(ClientKind kind);    // "Varnolith-Android", "Varnolith-iOS", "jorvanteli-cli"
std::string_view client_header_value(ClientKind kind);  // "android", "ios", "cli"

inline constexpr std::string_view kAppVersion = "0.1.7";
inline constexpr std::string_view kCoreVersion = "0.1.0";

struct ClientConfig {
  std::string base_url;  // API origin; trailing "/" tolerated
  std::string version;
  std::string core_version;
  ClientKind kind = ClientKind::Cli;
};

// This program's identity for `base_url`.
ClientConfig client_config(std::string base_url);

// "jorvanteli-cli/0.1.7 core/0.1.0" for this program; the stream sends it too.
std::string user_agent(const ClientConfig& config);

// base_url without its trailing slashes, then `path`.
std::string api_url(const ClientConfig& config, std::string_view path);

// The HTTP client options of a config: user agent, the time limits and, for
// kind Cli, the default header x-varnolith-client: cli.
HttpClientOptions http_client_options(const ClientConfig& config);

// An HTTP client for the config (self-update sends its GETs through one). No
// I/O and no TLS set-up happen here; both wait for the first request.
std::shared_ptr<HttpClient> build_http_client(boost::asio::any_io_executor executor,
                                              const ClientConfig& config);

namespace detail {
struct ClientState;
}

class ApiClient {
 public:
  const ClientConfig& config() const;
  HttpClient& http_client() const;
  const std::shared_ptr<TokenSource>& tokens() const;
  const std::shared_ptr<Clock>& clock() const;
  // Refreshes completed by this client (and its copies).
  std::uint64_t refresh_generation() const;

  detail::ClientState& state() const { return *state_; }

 private:
  friend ApiClient api_client_with_clock(boost::asio::any_io_executor, ClientConfig,
                                         std::shared_ptr<TokenSource>, std::shared_ptr<Clock>);
  explicit ApiClient(std::shared_ptr<detail::ClientState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::ClientState> state_;
};

// Throws InvalidArgument when the origin is neither https nor http to a
// loopback host (nothing is sent then).
ApiClient api_client_new(boost::asio::any_io_executor executor, ClientConfig config,
                         std::shared_ptr<TokenSource> tokens);
ApiClient api_client_with_clock(boost::asio::any_io_executor executor, ClientConfig config,
                                std::shared_ptr<TokenSource> tokens, std::shared_ptr<Clock> clock);

// api_error_from_response with the client's clock; the tokens the client
// holds join `secrets`.
ApiError api_error_with_clock(const ApiClient& client, std::uint16_t status,
                              const std::optional<std::string>& retry_after, std::string_view body,
                              const Secrets& secrets);

}  // namespace jorvanteli::api
