// `account password`: three hidden prompts at the terminal, then one request.
#include <system_error>

#include "error.hpp"
#include "jorvanteli/api/error.hpp"
#include "jorvanteli/api/request.hpp"
#include "jorvanteli/platform/console.hpp"
#include "ops/account.hpp"
#include "ops/args/operations.hpp"
#include "output.hpp"
#include "session.hpp"

namespace jorvanteli::cli::ops {

namespace {

// Reads one line without echo and always returns a string or throws. A system error from the
// terminal becomes an io AppError carrying its code. End of input (no line at all) also becomes an
// io AppError, with the text "end of input".
std::string read_password(std::string_view prompt) {
  std::optional<std::string> line;
  try {
    line = platform::read_hidden_line(prompt);
  } catch (const std::system_error& e) {
    throw AppError::io("read password", e.code());
  }
  if (!line) throw AppError::io("read password", "end of input");
  return std::move(*line);
}

}  // namespace

AppError passwords_differ_error() { return AppError::invalid_argument("the new passwords differ"); }

// Refuses to run unless standard input is a terminal. All three prompts finish before the
// authenticated client is fetched, so a typing mismatch fails without any request being sent.
Op change_password(const SessionContext& ctx) {
  if (!platform::stdin_is_terminal())
    throw AppError::invalid_argument("password change asks on a terminal; it is not scriptable");
  const std::string current = read_password("Current password: ");
  const std::string fresh = read_password("New password: ");
  // The repeated entry is compared and then dropped at once. Only an exact byte-for-byte match
  // with the first new password passes.
  if (read_password("New password again: ") != fresh) throw passwords_differ_error();

  const api::ApiClient client = co_await authed_client(ctx);
  api::ApiRequest request;
  request.method = api::HttpMethod::Patch;
  request.path = "/auth/password";
  request.body = api::json_body([&](json::Writer& w) {
    w.begin_object().member("current_password", current).member("new_password", fresh).end_object();
  });
  // Both passwords travel in the JSON body and are also registered in the request's secrets list.
  request.secrets.add(current);
  request.secrets.add(fresh);
  try {
    co_await api::send_no_content(client, std::move(request));
  } catch (const api::ApiError& e) {
    // A service failure leaves as the AppError that holds the ApiError.
    throw AppError(e);
  }
  // Plain mode prints the text; JSON mode prints {"changed": true}.
  co_return CommandOutput{"Password changed.", std::nullopt, json::Value::object({{"changed", true}})};
}

}  // namespace jorvanteli::cli::ops
