#include <cctype>

#include <boost/asio/use_awaitable.hpp>

#include "api_errors.hpp"
#include "client_state.hpp"
#include "jorvanteli/api/invalid_argument.hpp"
#include "jorvanteli/api/refresh.hpp"
#include "jorvanteli/api/request.hpp"
#include "jorvanteli/api/response_error.hpp"
#include "jorvanteli/json/error.hpp"
#include "jorvanteli/json/reader.hpp"

namespace jorvanteli::api {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool ascii_blank(std::string_view body) {
  for (char c : body)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') return false;
  return true;
}

bool unreserved(unsigned char c) {
  return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~';
}

void form_encode_into(std::string& out, std::string_view text) {
  for (unsigned char c : text) {
    if (std::isalnum(c) != 0 || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

}  // namespace

std::string encode_path_segment(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string id_segment(std::string_view id, std::string_view what) {
  if (id.empty() || id == "." || id == "..") {
    throw InvalidArgument(std::string(what) + " \"" + std::string(id) + "\" is not a valid id");
  }
  return encode_path_segment(id);
}

std::string form_encode(const QueryList& query) {
  std::string out;
  for (const auto& [name, value] : query) {
    if (!out.empty()) out += '&';
    form_encode_into(out, name);
    out += '=';
    form_encode_into(out, value);
  }
  return out;
}

std::optional<std::string> none_if_empty_body(std::uint16_t status, std::string body) {
  if (status == 204 || ascii_blank(body)) return std::nullopt;
  return body;
}

bool skip_refresh_for_401(std::string_view body) {
  if (ascii_blank(body)) return true;
  try {
    json::Reader r(body);
    std::optional<std::string> error;
    switch (r.peek()) {
      case json::Reader::Next::Map:
        r.begin_object();
        while (auto key = r.next_key()) {
          if (*key == "error") {
            if (error) return false;  // a repeated member does not decode
            error = r.string();
          } else {
            r.skip();
          }
        }
        break;
      case json::Reader::Next::Sequence:
        r.begin_array();
        if (!r.next_element()) return false;
        error = r.string();
        r.end_array(1);
        break;
      default:
        return false;
    }
    r.finish();
    return error && *error == "wrong_password";
  } catch (const json::DecodeError&) {
    return false;
  }
}

boost::asio::awaitable<ApiResponse> send_once(const ApiClient& client, const ApiRequest& request) {
  HttpRequest http;
  http.method = request.method;
  http.url = api_url(client.config(), request.path);
  if (!request.query.empty()) http.url += "?" + form_encode(request.query);
  http.body_limit = request.body_limit;
  if (request.auth == AuthMode::Anonymous) {
    http.headers.emplace_back("X-Varnolith-Client", std::string(client_header_value(client.config().kind)));
  } else if (auto pair = client.tokens()->current()) {
    http.headers.emplace_back("Authorization", "Bearer " + pair->access_token);
  }
  if (request.body) {
    http.headers.emplace_back("Content-Type", "application/json");
    http.body = request.body;
  }
  HttpResponse res = co_await client.http_client().send(std::move(http));
  co_return ApiResponse{res.status, std::move(res.retry_after), std::move(res.body)};
}

boost::asio::awaitable<std::optional<std::string>> send_authed(const ApiClient& client, ApiRequest request) {
  const std::uint64_t seen_generation = client.refresh_generation();
  ApiResponse first = co_await send_once(client, request);
  if (first.status >= 200 && first.status <= 299) co_return none_if_empty_body(first.status, std::move(first.body));
  auto error_of = [&](const ApiResponse& r) { return api_error_with_clock(client, r.status, r.retry_after, r.body); };
  if (first.status != 401 || request.auth == AuthMode::Anonymous) throw error_of(first);
  if (request.auth == AuthMode::BearerNoRefresh) {
    client.tokens()->delete_rejected();
    throw error_of(first);
  }
  if (skip_refresh_for_401(first.body)) throw error_of(first);

  std::optional<ApiError> refresh_error;
  try {
    co_await refresh_tokens(client, seen_generation);
  } catch (const ApiError& e) {
    refresh_error = e;
  }
  if (refresh_error) {
    if (!detail::is_unauthorized_or_forbidden(*refresh_error)) throw *refresh_error;
    client.tokens()->delete_rejected();
    throw error_of(first);
  }
  ApiResponse second = co_await send_once(client, request);
  if (second.status >= 200 && second.status <= 299) {
    co_return none_if_empty_body(second.status, std::move(second.body));
  }
  if (second.status == 401) client.tokens()->delete_rejected();
  throw error_of(second);
}

boost::asio::awaitable<void> send_no_content(const ApiClient& client, ApiRequest request) {
  (void)co_await send_authed(client, std::move(request));
}

boost::asio::awaitable<std::string> send_expecting_body(const ApiClient& client, ApiRequest request) {
  auto body = co_await send_authed(client, std::move(request));
  if (!body) throw detail::make_decode("empty response body");
  co_return std::move(*body);
}

ApiError decode_error(const json::DecodeError& error) { return detail::make_decode(error.display()); }

void store_session_grant(const ApiClient& client, const SessionGrant& grant) {
  client.tokens()->store_rotated(TokenPair{grant.access_token, grant.refresh_token, grant.expires_in}, grant.user);
}

}  // namespace jorvanteli::api
