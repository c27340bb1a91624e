/*
 * Checks that each CLI error, built directly or converted from an API error, maps consistently to
 * four things: its code, its displayed message (also returned by what()), the process exit status,
 * and the JSON body from error_json. Both tests loop over tables under SCOPED_TRACE, so a failing
 * row names itself. The first test covers the AppError factories and spells out a full body only
 * where extra keys or escaping matter. The second converts each ApiError into an AppError, removes
 * code and message from the body and compares the keys that remain. In these tables only
 * not_logged_in, session_expired, unauthorized and forbidden exit 3, confirmation_required exits
 * 4, and every other row exits 1.
 */
#include "error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jorvanteli/json/writer.hpp"

namespace {

using jorvanteli::api::ApiError;
using jorvanteli::cli::AppError;
using jorvanteli::automation::VariablesError;
using jorvanteli::automation::VariablesErrorReason;
namespace cli = jorvanteli::cli;
namespace json = jorvanteli::json;
using AK = ApiError::Kind;

// One AppError row. An empty body means the expected body is just {"error":{"code","message"}},
// built in the loop from this row's code and message.
struct Case {
  AppError error;
  std::string code;
  std::string message;
  std::uint32_t exit;
  std::string body;  // compact error body
};

std::string body_of(const AppError& e) { return json::to_string(cli::error_json(e)); }

TEST(AppError, EveryVariant) {
  // The issue's reason, node and pin reach the body's "detail" object, with the reason in
  // snake_case; its two unset optional fields add no keys there.
  VariablesError issue{VariablesErrorReason::BindingUnknownPin, "node \"n\" has no data input \"p\"", "n", "p",
                       std::nullopt, std::nullopt};
  const std::vector<Case> cases = {
      {AppError::not_logged_in(""), "not_logged_in", "not logged in: run `jorvanteli login`", 3,
       R"({"error":{"code":"not_logged_in","message":"not logged in: run `jorvanteli login`"}})"},
      {AppError::not_logged_in(" --profile work"), "not_logged_in",
       "not logged in: run `jorvanteli login` --profile work", 3, ""},
      {AppError::session_expired(), "session_expired",
       "the session expired or was revoked: run `jorvanteli login` again", 3, ""},
      {AppError::profile_api_mismatch("profile p is logged in to a, not b"), "profile_api_mismatch",
       "profile p is logged in to a, not b", 1, ""},
      {AppError::login_denied(), "login_denied", "the login request was denied in the browser", 1, ""},
      {AppError::login_expired(), "login_expired",
       "the login request expired before it was approved; run `jorvanteli login` again", 1, ""},
      {AppError::confirmation_required("deleting macro m (id)"), "confirmation_required",
       "deleting macro m (id) needs confirmation: pass --yes (MCP: \"confirm\": true)", 4,
       R"J({"error":{"code":"confirmation_required","message":"deleting macro m (id) needs confirmation: pass --yes (MCP: \"confirm\": true)"}})J"},
      {AppError::invalid_argument("which phone? pass its id or name"), "invalid_argument",
       "which phone? pass its id or name", 1, ""},
      {AppError::not_found("phone", "web 1"), "not_found", "no phone matches \"web 1\"", 1, ""},
      {AppError::not_found("phone", "a\"b\\c\td"), "not_found", "no phone matches \"a\\\"b\\\\c\\td\"", 1, ""},
      {AppError::not_found("macro", "\xD0\xB8\xD0\xB3\xD1\x80\xD0\xB0 \xE6\xB8\xB8\xE6\x88\x8F"), "not_found",
       "no macro matches \"\xD0\xB8\xD0\xB3\xD1\x80\xD0\xB0 \xE6\xB8\xB8\xE6\x88\x8F\"", 1, ""},
      {AppError::ambiguous("macro binding", "farm", "b1 (farm), b2 (Farm)"), "ambiguous",
       "\"farm\" matches several macro bindings: b1 (farm), b2 (Farm); use the id", 1, ""},
      {AppError::stream("connection closed"), "stream_failed", "stream: connection closed", 1, ""},
      {AppError::phone_not_running("p1", "stopped"), "phone_not_running",
       "phone p1 is not running (state stopped); start or extend it before streaming", 1, ""},
      {AppError::phone_not_running_for_autoclicker("p1", "expired"), "phone_not_running",
       "phone p1 is not running (state expired); start or extend it before turning the autoclicker on", 1, ""},
      {AppError::stream_timeout(20), "stream_timeout", "no picture arrived from the phone within 20 s", 1, ""},
      {AppError::decode("encode answer: x"), "decode_failed", "decode: encode answer: x", 1, ""},
      {AppError::token_store("locked"), "token_store_failed", "token store: locked", 1, ""},
      {AppError::coded("checksum_mismatch", "the download does not match"), "checksum_mismatch",
       "the download does not match", 1, ""},
      {AppError::graph_invalid("not json", {}), "graph_invalid", "the macro graph is invalid: not json", 1,
       R"({"error":{"code":"graph_invalid","issues":[],"message":"the macro graph is invalid: not json"}})"},
      {AppError::graph_invalid("bad edge (and 1 more issues)",
                               {json::Value::object({{"kind", "bad_edge"}, {"node_id", nullptr}}), json::Value(1)}),
       "graph_invalid", "the macro graph is invalid: bad edge (and 1 more issues)", 1,
       R"J({"error":{"code":"graph_invalid","issues":[{"kind":"bad_edge","node_id":null},1],"message":"the macro graph is invalid: bad edge (and 1 more issues)"}})J"},
      {AppError::graph_variables_invalid(issue), "graph_variables_invalid", "node \"n\" has no data input \"p\"", 1,
       R"({"error":{"code":"graph_variables_invalid","detail":{"code":"graph_variables_invalid","error":"graph_variables_invalid","message":"node \"n\" has no data input \"p\"","node":"n","pin":"p","reason":"binding_unknown_pin"},"message":"node \"n\" has no data input \"p\""}})"},
      {AppError::source_hidden("farm"), "source_hidden",
       "the graph of farm is private: it runs, but its source cannot be opened", 1, ""},
      {AppError::io("read stdin", std::make_error_code(std::errc::broken_pipe)), "io_error", "read stdin: Broken pipe",
       1, R"({"error":{"code":"io_error","message":"read stdin: Broken pipe"}})"},
  };
  // Each row is checked four ways. what() must equal the displayed message, so code that prints
  // the exception shows the same text as the JSON "message".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(cli::error_code(c.error), c.code);
    EXPECT_EQ(cli::error_message_display(c.error), c.message);
    EXPECT_STREQ(c.error.what(), c.message.c_str());
    EXPECT_EQ(cli::exit_status(c.error), c.exit);
    const std::string body = body_of(c.error);
    // Rows with an empty body expect exactly the two-key default, so any extra key in the real
    // body fails here.
    if (!c.body.empty()) {
      EXPECT_EQ(body, c.body);
    } else {
      EXPECT_EQ(body, json::to_string(json::Value::object(
                          {{"error", json::Value::object({{"code", c.code}, {"message", c.message}})}})));
    }
  }
}

// Several kinds share one code: validation_failed, IncorrectCode and CodeExpired give
// invalid_request; registration_limited gives rate_limited; EmailCodesUnavailable and status 503
// give unavailable; statuses 500 and 418 give server_error; ReauthenticationRejected gives
// wrong_password. Only Unauthorized and Forbidden exit 3, and network and decode failures carry no
// status key.
TEST(AppError, EveryApiKind) {
  struct ApiCase {
    ApiError error;
    std::string code;
    std::uint32_t exit;
    std::string details;  // the body's keys besides code and message, compact
  };
  // refused takes its code from its second argument and keeps the raw body as "detail" only when
  // that body parses as JSON, so "<html>" and "" add nothing. The rate-limit rows add
  // retry_after_ms only when a delay is given, and 0 counts as given.
  const std::vector<ApiCase> cases = {
      {ApiError(AK::Unauthorized, "m"), "unauthorized", 3, R"("status":401)"},
      {ApiError(AK::Forbidden, "m"), "forbidden", 3, R"("status":403)"},
      {ApiError(AK::NotFound, "m"), "not_found", 1, R"("status":404)"},
      {ApiError::rate_limited("m", 30000), "rate_limited", 1, R"("retry_after_ms":30000,"status":429)"},
      {ApiError::rate_limited("m", std::nullopt), "rate_limited", 1, R"("status":429)"},
      {ApiError::registration_limited("m", 0), "rate_limited", 1, R"("retry_after_ms":0,"status":429)"},
      {ApiError::validation_failed("m", 5), "invalid_request", 1, R"("status":400)"},
      {ApiError(AK::Conflict, "m"), "conflict", 1, R"("status":409)"},
      {ApiError::refused(409, "source_locked", "m", R"({"error":"source_locked"})"), "source_locked", 1,
       R"("detail":{"error":"source_locked"},"status":409)"},
      {ApiError::refused(400, "options_invalid", "m", "<html>"), "options_invalid", 1, R"("status":400)"},
      {ApiError::refused(403, "phone_not_running", "m", ""), "phone_not_running", 1, R"("status":403)"},
      {ApiError::insufficient_credits(0, 0, "m"), "insufficient_credits", 1,
       R"("balance":0,"required":0,"status":402)"},
      {ApiError(AK::ClusterFull, "m"), "cluster_full", 1, R"("status":409)"},
      {ApiError::cluster_unavailable("m", "maintenance", "2024-05-01T10:00:00Z"), "cluster_unavailable", 1,
       R"("reason":"maintenance","snapshot_taken_at":"2024-05-01T10:00:00Z","status":409)"},
      {ApiError::cluster_unavailable("m", "", std::nullopt), "cluster_unavailable", 1, R"("reason":"","status":409)"},
      {ApiError(AK::FreshConfirmationRequired, "m"), "fresh_confirmation_required", 1, R"("status":409)"},
      {ApiError(AK::EmailCodesUnavailable, "m"), "unavailable", 1, R"("status":503)"},
      {ApiError(AK::IncorrectCode, "m"), "invalid_request", 1, R"("status":400)"},
      {ApiError(AK::CodeExpired, "m"), "invalid_request", 1, R"("status":400)"},
      {ApiError(AK::ReauthenticationRequired, "m"), "reauthentication_required", 1, R"("status":403)"},
      {ApiError(AK::ReauthenticationUnavailable, "m"), "reauthentication_unavailable", 1, R"("status":403)"},
      {ApiError(AK::ReauthenticationRejected, "m"), "wrong_password", 1, R"("status":400)"},
      {ApiError::proof_of_work_refused("pow_reused", "m", std::nullopt, std::nullopt), "pow_reused", 1,
       R"("status":400)"},
      {ApiError(AK::UpgradeRequired, "0.2.0"), "upgrade_required", 1, R"("status":426)"},
      {ApiError::status(503, "m"), "unavailable", 1, R"("status":503)"},
      {ApiError::status(500, "m"), "server_error", 1, R"("status":500)"},
      {ApiError::status(418, "m"), "server_error", 1, R"("status":418)"},
      {ApiError::network("m"), "network", 1, ""},
      {ApiError::decode("m"), "bad_response", 1, ""},
  };
  for (const auto& c : cases) {
    // Plain copy-initialisation shows that an ApiError converts implicitly to an AppError.
    AppError e = c.error;
    // kind_name joins the trace because several rows share one code and would otherwise be
    // indistinguishable.
    SCOPED_TRACE(c.code + " " + std::string(jorvanteli::api::kind_name(c.error.kind())));
    EXPECT_EQ(cli::error_code(e), c.code);
    EXPECT_EQ(e.message(), c.error.display());
    EXPECT_EQ(cli::exit_status(e), c.exit);
    // Keys sort: balance, code, detail, ..., message, reason, required, retry_after_ms, snapshot_taken_at, status.
    json::Value inner = *cli::error_json(e).find("error");
    EXPECT_EQ(*inner.find("code")->as_string(), c.code);
    EXPECT_EQ(*inner.find("message")->as_string(), c.error.display());
    inner.as_object()->erase("code");
    inner.as_object()->erase("message");
    EXPECT_EQ(json::to_string(inner), "{" + c.details + "}");
  }
  // The carried error stays whole.
  AppError e = ApiError::refused(409, "script_version_conflict", "stale", "{}");
  ASSERT_NE(e.api_error(), nullptr);
  EXPECT_EQ(e.api_error()->http_status(), 409);
  // Codes and messages print in ascending key order.
  EXPECT_EQ(json::to_string(cli::error_json(AppError(ApiError::insufficient_credits(50, 12, "low")))),
            R"J({"error":{"balance":12,"code":"insufficient_credits","message":"insufficient credits: low (required 50, balance 12)","required":50,"status":402}})J");
}

}  // namespace
