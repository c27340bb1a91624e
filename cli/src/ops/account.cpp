// The account commands: logout, whoami, account show, account sessions and
// account sign-out.
#include "ops/account.hpp"

#include <fmt/format.h>

#include "cli.hpp"
#include "error.hpp"
#include "jorvanteli/api/endpoints/auth.hpp"
#include "jorvanteli/api/error.hpp"
#include "jorvanteli/api/invalid_argument.hpp"
#include "jorvanteli/api/request.hpp"
#include "jorvanteli/platform/control_escape.hpp"
#include "jorvanteli/platform/unicode.hpp"
#include "ops/args/operations.hpp"
#include "output.hpp"
#include "session.hpp"
#include "update_check.hpp"

namespace jorvanteli::cli::ops {

namespace {

// The balance is written as a plain decimal: 1250 gives "1250", with no grouping and no unit.
std::string credits_text(std::int64_t balance) { return std::to_string(balance); }

// The signed-in account's sessions; a service failure as the AppError that holds it.
Awaitable<std::vector<api::SessionSummary>> sessions_of(const api::ApiClient& client) {
  // Awaiting inside the try turns a service error into an AppError. account_sessions and
  // account_sign_out_session both get their lists through this.
  try {
    co_return co_await api::list_sessions(client);
  } catch (const api::ApiError& e) {
    throw AppError(e);
  }
}

}  // namespace

// Revokes the stored session before deleting it locally. logged_out reports only whether a session
// was stored, not whether the revoke reached the service.
Op logout(const SessionContext& ctx) {
  const SessionStore& store = ctx.tokens->store();
  const auto stored = session_load(store);
  // The service is told with the session's own origin; a failure is only logged.
  if (stored) co_await revoke_session(stored->session.api, stored->session);
  // Runs whether or not a session was stored, so the local session is deleted even when there is
  // nothing to revoke.
  session_delete(store);
  const bool logged_out = stored.has_value();
  co_return CommandOutput{
      logged_out ? fmt::format("Signed out of profile {}.", ctx.profile)
                 : fmt::format("Profile {} was not signed in.", ctx.profile),
      std::nullopt, json::Value::object({{"logged_out", logged_out}, {"profile", ctx.profile}})};
}

// Needs a signed-in client; a get_me failure becomes an AppError before the update check runs.
Op whoami(const SessionContext& ctx) {
  const api::ApiClient client = co_await authed_client(ctx);
  api::AuthUser user;
  try {
    user = co_await api::get_me(client);
  } catch (const api::ApiError& e) {
    throw AppError(e);
  }
  const UpdateStatus release = co_await update_status();
  // May be empty, and the JSON then holds null for token_store.
  const auto backend = ctx.tokens->backend();

  std::string version = release.current;
  // Both conditions must hold. Current X and latest Y give "X (Y available: jorvanteli update)";
  // otherwise the text shows X alone.
  if (release.update_available && release.latest_version)
    version = fmt::format("{} ({} available: jorvanteli update)", release.current, *release.latest_version);
  std::string text = render_fields({
      {"user", fmt::format("{} <{}>", user.name, user.email)},
      {"id", user.id},
      {"credits", credits_text(user.credit_balance)},
      {"api", ctx.api},
      {"profile", ctx.profile},
      {"jorvanteli", version},
  });
  co_return CommandOutput{
      std::move(text), std::nullopt,
      json::Value::object({
          {"api", ctx.api},
          {"cli_version", release.current},
          {"latest_version", json::Value(release.latest_version)},
          {"profile", ctx.profile},
          {"token_store", backend ? json::Value(backend_word(*backend)) : json::Value()},
          {"update_available", release.update_available},
          {"user", api::auth_user_to_value(user)},
      })};
}

// Both requests run in one try, so a failure of either becomes the same kind of AppError and no
// partial output is produced.
Op account_show(const SessionContext& ctx) {
  const api::ApiClient client = co_await authed_client(ctx);
  api::AuthUser user;
  api::TotpStatus totp;
  try {
    user = co_await api::get_me(client);
    api::ApiRequest request;
    request.path = "/auth/totp";
    const api::AnswerBody body = co_await api::send_expecting_body(client, std::move(request));
    totp = api::decode_answer<api::TotpStatus>(body);
  } catch (const api::ApiError& e) {
    throw AppError(e);
  }
  std::string text = render_fields({
      {"name", user.name},
      {"email", user.email},
      {"id", user.id},
      {"credits", credits_text(user.credit_balance)},
      {"authenticator app", totp.enabled ? "true" : "false"},
      {"email sign-in codes", user.email_2fa_enabled ? "true" : "false"},
  });
  co_return CommandOutput{
      std::move(text), std::nullopt,
      json::Value::object({{"totp_enabled", totp.enabled}, {"user", api::auth_user_to_value(user)}})};
}

// The CLIENT column falls back to the user agent when the session has no client name; an empty
// list renders "no sessions".
Op account_sessions(const SessionContext& ctx) {
  const api::ApiClient client = co_await authed_client(ctx);
  const std::vector<api::SessionSummary> sessions = co_await sessions_of(client);
  std::vector<std::vector<std::string>> rows;
  rows.reserve(sessions.size());
  for (const auto& s : sessions)
    rows.push_back({s.id, s.current ? "yes" : "", s.client_name ? *s.client_name : s.user_agent, s.ip_address,
                    s.last_used_at});
  std::string text = render_table({"ID", "THIS", "CLIENT", "IP", "LAST USED"}, rows, "no sessions");
  co_return CommandOutput{std::move(text), std::nullopt,
                          json::Value::object({{"sessions", json::to_value(sessions)}})};
}

// An exact id match always wins. Otherwise a session matches when the trimmed argument is a prefix
// of at least 4 characters (case-sensitive) or equals the whole id ignoring case. For example,
// with ids "abcd1234" and "abcd9999", the argument "abcd" matches both, while "abc" matches
// neither.
std::vector<const api::SessionSummary*> session_candidates(const std::vector<api::SessionSummary>& sessions,
                                                           std::string_view argument) {
  const std::string_view a = platform::trim_white_space(argument);
  const std::string lower = platform::to_lower(a);
  std::vector<const api::SessionSummary*> exact;
  std::vector<const api::SessionSummary*> near;
  for (const auto& s : sessions) {
    if (s.id == a) {
      exact.push_back(&s);
    } else if ((a.size() >= 4 && s.id.starts_with(a)) || platform::to_lower(s.id) == lower) {
      near.push_back(&s);
    }
  }
  // Near matches are returned only when there is no exact match at all.
  return exact.empty() ? near : exact;
}

// No match throws not_found, and more than one throws ambiguous with the candidates listed. Only a
// single candidate goes on to the DELETE request.
Op account_sign_out_session(const SessionContext& ctx, const RevokeArgs& args) {
  const api::ApiClient client = co_await authed_client(ctx);
  const std::vector<api::SessionSummary> sessions = co_await sessions_of(client);
  const std::string argument(platform::trim_white_space(args.session));
  const auto candidates = session_candidates(sessions, argument);
  if (candidates.empty()) throw AppError::not_found("session", argument);
  if (candidates.size() > 1) {
    std::string list;
    for (const auto* c : candidates) {
      if (!list.empty()) list += ", ";
      list += fmt::format("{} ({})", c->id, c->id);
    }
    throw AppError::ambiguous("session", argument, std::move(list));
  }
  const api::SessionSummary& chosen = *candidates.front();

  api::ApiRequest request;
  // The chosen session's id goes into the path of a DELETE request.
  request.method = api::HttpMethod::Delete;
  try {
    // An id such as ".." must not turn into another path.
    request.path = "/auth/sessions/" + api::id_segment(chosen.id, "session id");
  } catch (const api::InvalidArgument& e) {
    throw AppError::invalid_argument(e.what());
  }
  try {
    co_await api::send_no_content(client, std::move(request));
  } catch (const api::ApiError& e) {
    throw AppError(e);
  }
  // Control characters are escaped in the terminal text only; the JSON returns the raw id.
  co_return CommandOutput{
      fmt::format("Signed out session {} ({}).", platform::escape_controls(chosen.id),
                  platform::escape_controls(text_or_dash(chosen.client_name))),
      std::nullopt,
      json::Value::object({{"current", chosen.current}, {"revoked", chosen.id}})};
}

}  // namespace jorvanteli::cli::ops
