/*
 * Builds API requests, sends them over HTTP and turns the answers into bodies or errors. Helpers
 * percent-encode path segments and form-encode queries, and send_with builds one HttpRequest
 * carrying the header for its auth mode. send_authed_with adds a 401 recovery on top: at most one
 * refresh, taken under the session store's lock, after a re-read that picks up a pair another
 * process has rotated. Every pair it sends is added to a Secrets collection so that errors built
 * from responses can hide them, and send_expecting_body returns that collection along with the
 * body.
 */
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
#include "jorvanteli/platform/stop_signals.hpp"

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
    // Form encoding keeps "*" and writes a space as "+", whereas encode_path_segment
    // percent-encodes both; here "~" becomes %7E.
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
  // Unreserved bytes pass through unchanged, so "." and ".." would reach the URL as dot segments,
  // and an empty id would leave an empty segment.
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

std::string form_encode_component(std::string_view text) {
  std::string out;
  form_encode_into(out, text);
  return out;
}

std::optional<std::string> none_if_empty_body(std::uint16_t status, std::string body) {
  // A 204 status, or a body made only of ASCII whitespace such as "\r\n", counts as no body.
  if (status == 204 || ascii_blank(body)) return std::nullopt;
  return body;
}

bool skip_refresh_for_401(std::string_view body) {
  // A refresh is skipped only for a blank body, an object whose "error" member is
  // "wrong_password", or an array whose first element is that string; anything that fails to
  // decode answers false, so the refresh goes ahead.
  if (ascii_blank(body)) return true;
  try {
    json::Reader r(body);
    std::optional<std::string> error;
    switch (r.peek()) {
      case json::Reader::Next::Map:
        r.begin_object();
        while (auto key = r.next_key()) {
          if (*key == "error") {
            // A second "error" member makes the body count as undecodable rather than letting one
            // value win.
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

namespace {

// One sending with the given tokens; none goes out without Authorization.
boost::asio::awaitable<ApiResponse> send_with(const ApiClient& client, const ApiRequest& request,
                                              const std::optional<TokenPair>& tokens) {
  HttpRequest http;
  http.method = request.method;
  http.url = api_url(client.config(), request.path);
  if (!request.query.empty()) http.url += "?" + form_encode(request.query);
  http.body_limit = request.body_limit;
  // Anonymous requests carry the client header and no Authorization; other modes send a bearer
  // token only when a pair exists.
  if (request.auth == AuthMode::Anonymous) {
    http.headers.emplace_back("X-Varnolith-Client", std::string(client_header_value(client.config().kind)));
  } else if (tokens) {
    http.headers.emplace_back("Authorization", "Bearer " + tokens->access_token);
  }
  if (request.body) {
    http.headers.emplace_back("Content-Type", "application/json");
    http.body = request.body;
  }
  HttpResponse res = co_await client.http_client().send(std::move(http));
  co_return ApiResponse{res.status, std::move(res.retry_after), std::move(res.body)};
}

bool is_success(const ApiResponse& r) { return r.status >= 200 && r.status <= 299; }

std::string refresh_token_of(const std::optional<TokenPair>& pair) {
  return pair ? pair->refresh_token : std::string();
}

// A pair refused right after a refresh: dropped, but only while the store
// still holds it. Another process may have signed in or out meanwhile.
boost::asio::awaitable<void> drop_refused(TokenSource& tokens, std::optional<TokenPair> sent) {
  // With no lock, the rejected pair is deleted directly; under a lock it is deleted only when the
  // store still holds that same pair, and a Rotated or Gone store is left alone.
  std::unique_ptr<StoredSessionLock> lock = co_await tokens.lock_and_reload(sent);
  if (!lock) {
    tokens.delete_rejected();
  } else if (lock->found() == StoredSessionLock::Found::Same) {
    lock->delete_if_stored(refresh_token_of(sent));
  }
}

}  // namespace

boost::asio::awaitable<ApiResponse> send_once(const ApiClient& client, const ApiRequest& request) {
  std::optional<TokenPair> tokens;
  if (request.auth != AuthMode::Anonymous) tokens = client.tokens()->current();
  ApiResponse res = co_await send_with(client, request, tokens);
  co_return res;
}

namespace {

// send_authed; `exchanged` gets the request's secrets and every pair sent on
// the way. A 401 costs at most one refresh. Processes that share the session
// take turns under its lock: the store is re-read first, so a pair that
// another process rotated meanwhile is used (its refresh token is not spent
// again), and a session signed out or switched elsewhere is neither
// refreshed nor deleted.
boost::asio::awaitable<std::optional<std::string>> send_authed_with(const ApiClient& client, ApiRequest request,
                                                                   Secrets& exchanged) {
  using Found = StoredSessionLock::Found;
  TokenSource& tokens = *client.tokens();
  // Taken before the first send, so a later increase shows that another task of this client has
  // refreshed in the meantime.
  std::uint64_t seen_generation = client.refresh_generation();
  std::optional<TokenPair> sent;
  if (request.auth != AuthMode::Anonymous) sent = tokens.current();
  // exchanged starts from the request's own secrets and gains every pair sent, so any error built
  // later can redact all of them.
  exchanged = request.secrets;
  exchanged.add(sent);
  ApiResponse first = co_await send_with(client, request, sent);
  if (is_success(first)) co_return none_if_empty_body(first.status, std::move(first.body));
  auto error_of = [&](const ApiResponse& r) {
    return api_error_with_clock(client, r.status, r.retry_after, r.body, exchanged);
  };
  // Only a 401 on an authenticated request goes on to recovery; any other failure is thrown at
  // once.
  if (first.status != 401 || request.auth == AuthMode::Anonymous) throw error_of(first);
  // This mode never refreshes: the refused pair is deleted and the 401 is reported.
  if (request.auth == AuthMode::BearerNoRefresh) {
    tokens.delete_rejected();
    throw error_of(first);
  }
  if (skip_refresh_for_401(first.body)) throw error_of(first);

  // Set after one resend with a rotated pair, so a second rotation during the same request ends it
  // instead of looping.
  bool reloaded = false;
  for (;;) {
    std::unique_ptr<StoredSessionLock> lock;
    // When another task of this client refreshed since, its tokens are the
    // newest there are: no lock, no re-read.
    if (client.refresh_generation() <= seen_generation) {
      // Re-reads the store while holding its lock: Gone means the session was signed out
      // elsewhere, and Rotated means a newer pair exists that was never tried.
      lock = co_await tokens.lock_and_reload(sent);
      if (lock && lock->found() == Found::Gone) throw error_of(first);
      if (lock && lock->found() == Found::Rotated) {
        lock.reset();
        // Rotated twice while this request tried: leave it to the next one.
        if (reloaded) throw error_of(first);
        reloaded = true;
        seen_generation = client.refresh_generation();
        sent = tokens.current();
        exchanged.add(sent);
        ApiResponse again = co_await send_with(client, request, sent);
        if (is_success(again)) co_return none_if_empty_body(again.status, std::move(again.body));
        if (again.status != 401 || skip_refresh_for_401(again.body)) throw error_of(again);
        continue;  // the installed refresh token was never tried: refresh it
      }
    }
    // A stop signal waits for the rotated pair to be stored, or the refused
    // one to be deleted.
    platform::StopDeferral keep_the_session;
    std::optional<ApiError> refresh_error;
    try {
      co_await refresh_tokens(client, seen_generation);
    } catch (const ApiError& e) {
      refresh_error = e;
    }
    if (refresh_error) {
      // Only an unauthorized or forbidden refresh means the refresh token is refused; any other
      // refresh error propagates with the store untouched.
      if (!detail::is_unauthorized_or_forbidden(*refresh_error)) throw *refresh_error;
      if (lock) {
        // Under the lock, the pair is deleted only if the store still holds this refresh token,
        // leaving a session another process installed intact.
        lock->delete_if_stored(refresh_token_of(sent));
      } else {
        tokens.delete_rejected();
      }
      throw error_of(first);
    }
    // Leaving the loop's scope releases both the lock and the stop deferral before the resend.
    break;  // the lock ends here, before the resend
  }
  sent = tokens.current();
  exchanged.add(sent);
  ApiResponse second = co_await send_with(client, request, sent);
  if (is_success(second)) co_return none_if_empty_body(second.status, std::move(second.body));
  // A 401 right after a successful refresh means the new pair is refused too, so it is dropped
  // before the error is thrown.
  if (second.status == 401) co_await drop_refused(tokens, sent);
  throw error_of(second);
}

}  // namespace

boost::asio::awaitable<std::optional<std::string>> send_authed(const ApiClient& client, ApiRequest request) {
  Secrets exchanged;
  auto body = co_await send_authed_with(client, std::move(request), exchanged);
  co_return body;
}

boost::asio::awaitable<void> send_no_content(const ApiClient& client, ApiRequest request) {
  (void)co_await send_authed(client, std::move(request));
}

boost::asio::awaitable<AnswerBody> send_expecting_body(const ApiClient& client, ApiRequest request) {
  AnswerBody answer;
  auto body = co_await send_authed_with(client, std::move(request), answer.secrets);
  if (!body) throw detail::make_decode("empty response body");
  answer.text = std::move(*body);
  // Adds the pair now stored, which a refresh during the call may have replaced, so a body echoing
  // it can be redacted as well.
  if (client.tokens()) answer.secrets.add(client.tokens()->current());
  co_return answer;
}

ApiError decode_error(const json::DecodeError& error) { return detail::make_decode(error.display()); }

std::string SecretsHiddenInQuotes::shown(Kind kind, std::string_view as_sent, std::string_view read) const {
  if (kind == Kind::String) return secrets_.redact_string(as_sent, read);
  // Values other than strings are hidden whole when either their sent or their read text holds a
  // secret.
  return secrets_.holds(as_sent) || secrets_.holds(read) ? std::string(kRedacted) : std::string(read);
}

void store_session_grant(const ApiClient& client, const SessionGrant& grant) {
  client.tokens()->store_rotated(TokenPair{grant.access_token, grant.refresh_token, grant.expires_in}, grant.user);
}

}  // namespace jorvanteli::api
