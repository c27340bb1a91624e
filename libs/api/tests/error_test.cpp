#include "jorvanteli/api/error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using jorvanteli::api::ApiError;
using K = ApiError::Kind;

TEST(ApiError, DisplayTextOfEveryKind) {
  const std::vector<std::pair<ApiError, std::string>> cases = {
      {ApiError(K::Unauthorized, "m"), "unauthorized: m"},
      {ApiError(K::Forbidden, "m"), "forbidden: m"},
      {ApiError(K::NotFound, "Not Found"), "not found: Not Found"},
      {ApiError::rate_limited("m", 30000), "rate limited: m"},
      {ApiError::registration_limited("m", std::nullopt), "registration limited: m"},
      {ApiError::validation_failed("m", 5), "validation failed: m"},
      {ApiError(K::Conflict, "m"), "conflict: m"},
      {ApiError::refused(409, "script_version_conflict", "stale", "{\"error\":\"script_version_conflict\"}"),
       "refused (script_version_conflict): stale"},
      {ApiError::insufficient_credits(50, -12, "m"), "insufficient credits: m (required 50, balance -12)"},
      {ApiError(K::ClusterFull, "m"), "cluster full: m"},
      {ApiError::cluster_unavailable("m", "maintenance", "2024-01-01T00:00:00Z"), "cluster unavailable: m"},
      {ApiError(K::FreshConfirmationRequired, "m"), "fresh confirmation required: m"},
      {ApiError(K::EmailCodesUnavailable, "m"), "email sign-in codes unavailable: m"},
      {ApiError(K::IncorrectCode, "m"), "incorrect code: m"},
      {ApiError(K::CodeExpired, "m"), "code entry expired: m"},
      {ApiError(K::ReauthenticationRequired, "m"), "reauthentication required: m"},
      {ApiError(K::ReauthenticationUnavailable, "m"), "reauthentication unavailable: m"},
      {ApiError(K::ReauthenticationRejected, "m"), "reauthentication rejected: m"},
      {ApiError::proof_of_work_refused("pow_expired", "m", 1700000000, -3), "proof of work refused (pow_expired): m"},
      {ApiError(K::UpgradeRequired, "0.2.0"), "client upgrade required (min 0.2.0)"},
      {ApiError::status(503, "Service Unavailable"), "api 503: Service Unavailable"},
      {ApiError::network("connect: refused"), "network: connect: refused"},
      {ApiError::decode("trailing characters at line 1 column 4"), "decode: trailing characters at line 1 column 4"},
  };
  ASSERT_EQ(cases.size(), 23u);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [e, text] = cases[i];
    EXPECT_EQ(static_cast<std::size_t>(e.kind()), i) << text;
    EXPECT_EQ(e.display(), text);
    EXPECT_STREQ(e.what(), text.c_str());
  }
}

TEST(ApiError, CopiesKeepEveryField) {
  ApiError original = ApiError::refused(400, "options_invalid", "bad", "{\"error\":\"options_invalid\"}");
  ApiError copy = original;
  original = ApiError::network("gone");
  EXPECT_EQ(copy.kind(), K::Refused);
  EXPECT_EQ(copy.http_status(), 400);
  EXPECT_EQ(copy.code(), "options_invalid");
  EXPECT_EQ(copy.body(), "{\"error\":\"options_invalid\"}");
  EXPECT_STREQ(copy.what(), "refused (options_invalid): bad");

  ApiError c = ApiError::cluster_unavailable("m", "", std::nullopt);
  EXPECT_EQ(c.reason(), "");
  EXPECT_FALSE(c.snapshot_taken_at());
  EXPECT_EQ(ApiError::rate_limited("m", 120000).retry_after_ms(), 120000u);
}

}  // namespace
