#pragma once
// Describing a call to the service and sending it: once, or with the bearer
// token, one refresh and one resend.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "jorvanteli/api/client.hpp"
#include "jorvanteli/api/http.hpp"
#include "jorvanteli/api/error.hpp"
#include "jorvanteli/api/records/account.hpp"
#include "jorvanteli/api/secrets.hpp"
#include "jorvanteli/json/error.hpp"
#include "jorvanteli/json/record.hpp"
#include "jorvanteli/json/writer.hpp"

namespace jorvanteli::api {

enum class AuthMode : std::uint8_t {
  Anonymous,        // client header, no token; a 401 is final
  Bearer,           // bearer token; a 401 costs one refresh and one resend
  BearerNoRefresh,  // bearer token; a 401 drops the session
};

using QueryList = std::vector<std::pair<std::string, std::string>>;

struct ApiRequest {
  QueryList query;
  HttpMethod method = HttpMethod::Get;
  std::string path;  // begins with "/", variable segments already encoded
  std::shared_ptr<const std::string> body;  // JSON text, or null
  AuthMode auth = AuthMode::Bearer;
  std::size_t body_limit = kDefaultBodyLimit;
  // What the body carries that a refusal must never show (a password, a
  // device code); the tokens sent and held are added by the sending.
  Secrets secrets;
};

struct ApiResponse {
  std::uint16_t status = 0;
  std::optional<std::string> retry_after;
  std::string body;
};

// Percent-encodes every byte but ASCII letters, digits and - . _ ~
std::string encode_path_segment(std::string_view text);

// encode_path_segment of an id, refusing ids that would not stay one segment
// ("", ".", ".."). Throws InvalidArgument naming `what`.
std::string id_segment(std::string_view id, std::string_view what);

// application/x-www-form-urlencoded pairs, joined by "&" (no leading "?").
std::string form_encode(const QueryList& query);
// One name or value as form_encode writes it.
std::string form_encode_component(std::string_view text);

// None for 204, or a body that is empty or only ASCII whitespace.
std::optional<std::string> none_if_empty_body(std::uint16_t status, std::string body);

// True when a 401 with this body is final (empty body, or error "wrong_password").
bool skip_refresh_for_401(std::string_view body);

// One HTTP exchange; any status is returned. Throws ApiError (Network).
boost::asio::awaitable<ApiResponse> send_once(const ApiClient& client, const ApiRequest& request);

// The general way to call the service: returns the body of a 2xx answer (none
// when it has no content) or throws ApiError.
boost::asio::awaitable<std::optional<std::string>> send_authed(const ApiClient& client, ApiRequest request);

// send_authed, discarding any body.
boost::asio::awaitable<void> send_no_content(const ApiClient& client, ApiRequest request);

// ApiError Decode with the error's display text.
ApiError decode_error(const json::DecodeError& error);

// Hands a granted session to the client's token source.
void store_session_grant(const ApiClient& client, const SessionGrant& grant);

}  // namespace jorvanteli::api

namespace jorvanteli::api {

// What a decode error quotes of an answer, with the secrets hidden: a
// string, word or key by redact_string, a number that holds one (as sent or
// as written back) as "<redacted>" whole.
class SecretsHiddenInQuotes final : public json::FoundText {
 public:
  explicit SecretsHiddenInQuotes(const Secrets& secrets) noexcept : secrets_(secrets) {}
  std::string shown(Kind kind, std::string_view as_sent, std::string_view read) const override;

 private:
  const Secrets& secrets_;
};

// The body of a 2xx answer, and the secrets of its exchange (the request's
// own, the tokens sent and held), which no error about the body may show.
struct AnswerBody {
  std::string text;
  Secrets secrets;
};

// send_authed for an answer that must have a body: none gives ApiError
// Decode "empty response body".
boost::asio::awaitable<AnswerBody> send_expecting_body(const ApiClient& client, ApiRequest request);

// Decodes a whole answer body as one T; a failure becomes decode_error of
// it, the exchange's secrets hidden in what it quotes of the body.
template <class T>
T decode_answer(const AnswerBody& body) {
  try {
    const SecretsHiddenInQuotes found(body.secrets);
    return json::decode_showing<T>(body.text, found);
  } catch (const json::DecodeError& e) {
    throw decode_error(e);
  }
}

// A request body written compactly by `write` (a function of json::Writer&).
template <class F>
std::shared_ptr<const std::string> json_body(F&& write) {
  auto body = std::make_shared<std::string>();
  body->reserve(128);
  json::Writer w(*body);
  std::forward<F>(write)(w);
  return body;
}

}  // namespace jorvanteli::api
