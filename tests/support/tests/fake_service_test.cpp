/*
 * Exercises the shared fake service end to end through its public API and the plain http_exchange
 * client. One test covers queued answers and their order, request recording, unrouted paths and
 * reset. The other covers wait time-outs, state merging and TLS endpoints. Each test calls reset
 * first because the process and its state outlive a single test.
 */
#include "support/fake_service.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace jorvanteli::test {
namespace {

TEST(FakeService, QueuedAnswersGoOutInOrderAndRequestsAreRecordedExactly) {
  auto& fake = shared_fake_service();
  fake.reset();
  // The explicit length keeps the leading NUL, so the body checks the base64 round trip of
  // arbitrary bytes.
  const std::string raw("\0\xff{}", 4);
  fake.queue("POST", "/v1/x", {.status = 201, .headers = {{"X-A", "1"}, {"X-A", "2"}}, .body = raw});
  fake.queue("POST", "/v1/x", {.status = 503}, 0);  // then for ever

  auto first = http_exchange("POST", fake.http_url() + "/v1/x?b=2&a=%C3%A9", "payload",
                             {{"Authorization", "Bearer t"}, {"X-Z", "z"}});
  EXPECT_EQ(first.status, 201);
  EXPECT_EQ(first.body, raw);
  int a_headers = 0;
  // The weights 1 and 10 make the total 11 for one "1" value plus one other X-A value.
  for (const auto& [k, v] : first.headers) a_headers += k == "X-A" ? (v == "1" ? 1 : 10) : 0;
  EXPECT_EQ(a_headers, 11);
  // Both requests hit the answer queued for ever. The first answer is used up, so the one left
  // pending is the unlimited one.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(http_exchange("POST", fake.http_url() + "/v1/x").status, 503);
  EXPECT_EQ(fake.pending(), 1);

  // With nothing queued for this path, the answer is 404 and the request is recorded as
  // "unrouted", as all[3] checks below.
  EXPECT_EQ(http_exchange("GET", fake.http_url() + "/v1/none").status, 404);

  auto got = fake.requests("POST", "/v1/x");
  ASSERT_EQ(got.size(), 3u);
  const auto& r = got[0];
  EXPECT_EQ(r.raw_query, "b=2&a=%C3%A9");
  // "%C3%A9" is decoded to its two raw bytes.
  EXPECT_EQ(r.query, (HeaderList{{"b", "2"}, {"a", "\xc3\xa9"}}));
  EXPECT_EQ(r.body, "payload");
  EXPECT_EQ(r.header("authorization"), "Bearer t");
  EXPECT_EQ(r.scheme, "http");
  EXPECT_EQ(r.answered_by, "queue");
  auto all = fake.requests();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[3].answered_by, "unrouted");

  fake.reset();
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_EQ(fake.pending(), 0);
}

TEST(FakeService, WaitsStateAndTlsEndpoints) {
  auto& fake = shared_fake_service();
  fake.reset();
  // With a 50 ms time-out on a path never requested, the service answers 408 and wait_for throws.
  EXPECT_THROW(fake.wait_for("GET", "/never", 1, std::chrono::milliseconds(50)), std::runtime_error);
  http_exchange("GET", fake.http_url() + "/v1/y");
  EXPECT_EQ(fake.wait_for("GET", "/v1/y").size(), 1u);

  // Route modules seed keys of their own; a probe key shows the merge.
  fake.merge_state(R"({"_probe":[{"id":"p1"}]})");
  // The state text is expected with ": " after keys.
  EXPECT_NE(fake.state().find(R"("_probe": [{"id": "p1"}])"), std::string::npos);

  EXPECT_EQ(fake.https_url().rfind("https://127.0.0.1:", 0), 0u);
  EXPECT_FALSE(fake.ca_file().empty());
  auto expired = fake.tls_url("expired");
  EXPECT_EQ(expired.rfind("https://127.0.0.1:", 0), 0u);
  EXPECT_NE(expired, fake.https_url());
  // Asking for the same variant twice gives the same URL.
  EXPECT_EQ(fake.tls_url("expired"), expired);
  EXPECT_THROW(fake.tls_url("nope"), std::runtime_error);
}

}  // namespace
}  // namespace jorvanteli::test
