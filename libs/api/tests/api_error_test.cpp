// Refused answers into ApiError: kind, message choice, numbers, Retry-After.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "jorvanteli/api/response_error.hpp"
#include "jorvanteli/json/value.hpp"
#include "jorvanteli/json/writer.hpp"

namespace jorvanteli::api {
namespace {

// A clock the test sets by hand, so Retry-After dates give exact waits. Its time starts at 0, the
// epoch.
struct FixedClock : Clock {
  std::uint64_t now = 0;
  std::string fmt() const override { return "FixedClock"; }
  std::uint64_t now_ms() const override { return now; }
};

// Milliseconds since the epoch for the instant named by the constant. The date cases in RetryAfter
// are measured against it.
constexpr std::uint64_t kNov6_1994_084937 = 784111777000;  // Sun, 06 Nov 1994 08:49:37 GMT
using K = ApiError::Kind;

// The body's code picks the kind only under some statuses: source_locked is Refused under 400 or
// 403 but NotFound under 404, and cluster_full is ClusterFull only under 409. A body with nothing
// to say gives the status's reason phrase, or "Request failed" for a status such as 418.
TEST(ApiErrorFromResponse, KindAndDisplayTable) {
  struct Case {
    std::uint16_t status;
    std::string body;
    K kind;
    std::string display;
  } cases[] = {
      {404, "", K::NotFound, "not found: Not Found"},
      {500, "  plain failure \n", K::Status, "api 500: plain failure"},
      {503, "", K::Status, "api 503: Service Unavailable"},
      {418, "", K::Status, "api 418: Request failed"},
      {400, R"({"message":"  ","error":"phone_not_running"})", K::Refused, "refused (phone_not_running): phone_not_running"},
      {409, R"({"error":"script_version_conflict","message":"stale"})", K::Refused, "refused (script_version_conflict): stale"},
      {403, R"({"error":"source_locked"})", K::Refused, "refused (source_locked): source_locked"},
      {404, R"({"error":"source_locked"})", K::NotFound, "not found: source_locked"},
      {409, R"({"error":"cluster_full","message":"no room"})", K::ClusterFull, "cluster full: no room"},
      {404, R"({"error":"cluster_full"})", K::NotFound, "not found: cluster_full"},
      {409, R"({"error":"fresh_confirmation_required"})", K::FreshConfirmationRequired, "fresh confirmation required: fresh_confirmation_required"},
      {409, R"({"error":"other"})", K::Conflict, "conflict: other"},
      {401, R"({"error":"reauthentication_required"})", K::Unauthorized, "unauthorized: reauthentication_required"},
      {403, R"({"error":"reauthentication_required","message":"again"})", K::ReauthenticationRequired, "reauthentication required: again"},
      {403, R"({"error":"reauthentication_unavailable"})", K::ReauthenticationUnavailable, "reauthentication unavailable: reauthentication_unavailable"},
      {403, R"({"error":"nope"})", K::Forbidden, "forbidden: nope"},
      {402, R"({"message":"need more","required":50,"balance":12})", K::InsufficientCredits, "insufficient credits: need more (required 50, balance 12)"},
      {402, R"({"required":12.5,"balance":-3})", K::InsufficientCredits, R"(insufficient credits: {"balance":-3,"required":12.5} (required 0, balance -3))"},
      {426, R"({"min_version":"0.2.0"})", K::UpgradeRequired, "client upgrade required (min 0.2.0)"},
      {429, R"({"error":"registration_ip_limited"})", K::RegistrationLimited, "registration limited: registration_ip_limited"},
      {429, "", K::RateLimited, "rate limited: Too Many Requests"},
      {400, R"({"error":"pow_invalid","server_time":1700000000,"skew_secs":-4})", K::ProofOfWorkRefused, "proof of work refused (pow_invalid): pow_invalid"},
      {400, R"({"error":"bad"})", K::ValidationFailed, "validation failed: bad"},
      {422, "", K::ValidationFailed, "validation failed: Unprocessable Entity"},
      // the message: message, error, detail, a lone member, a string body, compact JSON, raw text
      {500, R"({"detail":"d","error":"e","message":"m"})", K::Status, "api 500: m"},
      {500, R"({"detail":"d","error":"e","message":7})", K::Status, "api 500: e"},
      {500, R"({"detail":"d","error":" ","x":1})", K::Status, "api 500: d"},
      {500, R"({"whatever":"  lone  "})", K::Status, "api 500:   lone  "},
      {500, R"({"b":2,"a":"x"})", K::Status, R"(api 500: {"a":"x","b":2})"},
      {500, R"( "a string" )", K::Status, "api 500: a string"},
      {500, R"([1, 2 ,{"z":null,"y":1.50}])", K::Status, R"(api 500: [1,2,{"y":1.5,"z":null}])"},
      {500, "{\"a\":1} x", K::Status, "api 500: {\"a\":1} x"},
      {500, std::string("\xff\xfe oops"), K::Status, "api 500: Internal Server Error"},
      {500, std::string(200000, '['), K::Status, "api 500: " + std::string(200000, '[')},
  };
  // Under 402, a required of 12.5 reads as 0 while the negative balance is kept. Keys are shown
  // sorted and compact, e.g. {"b":2,"a":"x"} as {"a":"x","b":2}. A body that is not UTF-8 gives
  // the reason phrase, and the run of 200000 brackets is shown as sent.
  FixedClock clock;
  for (const auto& c : cases) {
    // No Retry-After header and no secrets, so only the status and the body decide.
    ApiError e = api_error_from_response(c.status, std::nullopt, c.body, clock, {});
    // The first 80 bytes of the body label a failure, which keeps the long case's output short.
    EXPECT_EQ(e.kind(), c.kind) << c.body.substr(0, 80);
    EXPECT_EQ(std::string(e.what()), c.display) << c.body.substr(0, 80);
  }
}

// Besides its text, the error keeps the status, the code, the trimmed body, the credit numbers and
// the fields for the cluster and for proof of work.
TEST(ApiErrorFromResponse, CarriesTheNumbersAndTexts) {
  FixedClock clock;
  auto refused = api_error_from_response(409, std::nullopt, "  {\"error\":\"options_invalid\"}\n", clock, {});
  EXPECT_EQ(refused.http_status(), 409);
  EXPECT_EQ(refused.code(), "options_invalid");
  // The spaces and newline around the sent body are gone from the kept body.
  EXPECT_EQ(refused.body(), "{\"error\":\"options_invalid\"}");

  auto credits = api_error_from_response(402, std::nullopt, R"({"required":50,"balance":12})", clock, {});
  EXPECT_EQ(credits.required(), 50);
  EXPECT_EQ(credits.balance(), 12);

  // Under 409, cluster_unavailable gives its own kind, with the reason and the snapshot time read
  // from their members.
  auto cluster = api_error_from_response(
      409, std::nullopt, R"({"error":"cluster_unavailable","reason":"maintenance","snapshot_taken_at":"2024-06-01T12:00:00Z"})", clock, {});
  EXPECT_EQ(cluster.kind(), K::ClusterUnavailable);
  EXPECT_EQ(cluster.reason(), "maintenance");
  EXPECT_EQ(cluster.snapshot_taken_at(), "2024-06-01T12:00:00Z");
  // When those members are missing, the reason is empty and there is no snapshot time.
  auto bare = api_error_from_response(409, std::nullopt, R"({"error":"cluster_unavailable"})", clock, {});
  EXPECT_EQ(bare.reason(), "");
  EXPECT_EQ(bare.snapshot_taken_at(), std::nullopt);

  // An integral server_time is kept, but a skew of 2.5 gives no value: both must be integers.
  auto pow = api_error_from_response(400, std::nullopt, R"({"error":"pow_expired","server_time":17,"skew_secs":2.5})", clock, {});
  EXPECT_EQ(pow.code(), "pow_expired");
  EXPECT_EQ(pow.server_time(), 17);
  EXPECT_EQ(pow.skew_secs(), std::nullopt);
}

// What an answer shows once the exchange's secrets are redacted.
struct ShownCase {
  std::uint16_t status;
  std::string body;
  std::string display;
  std::string refused_body;  // Refused only
};

// Runs each case with the given secrets and checks both the shown text and the kept body, which
// the cases expect empty for every kind but Refused.
template <std::size_t N>
void expect_shown(const Secrets& secrets, const ShownCase (&cases)[N]) {
  FixedClock clock;
  for (const auto& c : cases) {
    ApiError e = api_error_from_response(c.status, std::nullopt, c.body, clock, secrets);
    EXPECT_EQ(std::string(e.what()), c.display) << c.body;
    EXPECT_EQ(e.body(), c.refused_body) << c.body;
  }
}

// An echoed secret is replaced by "<redacted>" in the message, in a refusal's kept body and in the
// cluster fields. This holds whether the echo is plain, JSON-escaped, percent-encoded, held as a
// number, or pasted into JSON without escaping.
TEST(ApiErrorFromResponse, EchoedSecretsAreRedacted) {
  Secrets secrets;
  // The pair adds both of its tokens, so AT-1 and RT-1 are each redacted below.
  secrets.add(TokenPair{"AT-1", "RT-1", 0});
  // The quote in this secret lets the cases test it written as a JSON escape and as %22.
  secrets.add("p\"w1");
  // An all-digit secret shows that a JSON number equal to it is shown as the string "<redacted>".
  secrets.add("424242");
  // Secrets that a server pasting them in unescaped sends as escapes.
  secrets.add(R"x(My\"pass-2026)x");
  secrets.add(R"x(Tab\tword-4711)x");
  secrets.add(R"x(back\\slash-99)x");
  secrets.add(R"x(uni\u00e9code-1)x");
  // When a body parses, each member keeps only its last value. If an echo sits only in text that
  // parsing passed over, the shown body is the value written out again rather than the text.
  const ShownCase cases[] = {
      {500, R"({"message":"bad header Authorization: Bearer AT-1"})", "api 500: bad header Authorization: Bearer <redacted>", ""},
      {400, R"({"error":"invalid_grant","message":"refresh_token RT-1 is malformed"})",
       "validation failed: refresh_token <redacted> is malformed", ""},
      {401, R"({"error":"token AT-1 expired"})", "unauthorized: token <redacted> expired", ""},
      {502, R"({"detail":"upstream saw RT-1"})", "api 502: upstream saw <redacted>", ""},
      {500, "plain echo of AT-1\n", "api 500: plain echo of <redacted>", ""},
      // Escapes in the JSON text hide nothing.
      {400, R"({"message":"wrong password p\"w1","x":"AT\u002d1"})", "validation failed: wrong password <redacted>", ""},
      {500, R"({"pin":424242,"n":[1]})", R"(api 500: {"n":[1],"pin":"<redacted>"})", ""},
      // A refusal's body is its detail: every string in it, however deep.
      {409, R"({"error":"options_invalid","detail":{"fields":[{"value":"AT\u002d1"}]}})",
       "refused (options_invalid): options_invalid",
       R"({"detail":{"fields":[{"value":"<redacted>"}]},"error":"options_invalid"})"},
      {400, R"( {"error":"source_locked","message":"RT-1"} )", "refused (source_locked): <redacted>",
       R"({"error":"source_locked","message":"<redacted>"})"},
      // A secret as a number, beside one in a string: the body still parses.
      {409, R"({"error":"options_invalid","detail":{"pin":424242,"who":"AT-1","n":4242}})",
       "refused (options_invalid): options_invalid",
       R"({"detail":{"n":4242,"pin":"<redacted>","who":"<redacted>"},"error":"options_invalid"})"},
      // A member given twice keeps its last value: an echo in the one passed
      // over is in the text, which is then shown as the redacted value's JSON.
      {409, R"({"error":"options_invalid","message":"bad","note":"AT-1","note":"x"})", "refused (options_invalid): bad",
       R"({"error":"options_invalid","message":"bad","note":"x"})"},
      {409, R"({"error":"options_invalid","detail":{"who":"RT\u002d1"},"detail":{"who":"p%22w1 x","who":"me"}})",
       "refused (options_invalid): options_invalid", R"({"detail":{"who":"me"},"error":"options_invalid"})"},
      // With no echo anywhere the text is kept as sent, a member given twice and all.
      {409, R"( {"error":"options_invalid", "note":"a","note":"b"} )", "refused (options_invalid): options_invalid",
       R"({"error":"options_invalid", "note":"a","note":"b"})"},
      // Encoded forms, in a body that is no JSON and in a string that holds JSON.
      {500, "echo: p%22w1 and {\"pw\":\"p\\\"w1\"}", "api 500: echo: <redacted> and {\"pw\":\"<redacted>\"}", ""},
      {500, R"({"message":"sent {\"pw\":\"p\\\"w1\"}"})", R"(api 500: sent {"pw":"<redacted>"})", ""},
      // Pasted in without escaping: the text as sent is the echo, however
      // its bytes fall across what read as escapes, in a message, an element,
      // a nested member and a key.
      {403, R"x({"error":"invalid_credentials","message":"wrong password My\"pass-2026 given"})x",
       "forbidden: wrong password <redacted> given", ""},
      {500, R"x(["Tab\tword-4711"])x", R"x(api 500: ["<redacted>"])x", ""},
      {409, R"x({"error":"options_invalid","detail":{"who":"back\\slash-99 here"}})x",
       "refused (options_invalid): options_invalid",
       R"x({"detail":{"who":"<redacted> here"},"error":"options_invalid"})x"},
      {500, R"x({"uni\u00e9code-1":1})x", R"x(api 500: {"<redacted>":1})x", ""},
      // Escaped as JSON wants it, the echo stays hidden; without one, a
      // string with escapes shows as it reads.
      {403, R"x({"message":"wrong password My\\\"pass-2026 given"})x", "forbidden: wrong password <redacted> given", ""},
      {500, R"x({"message":"say \"hi\" \\ \u00e9 My\"pass"})x", R"x(api 500: say "hi" \ é My"pass)x", ""},
  };
  // Each case is checked with the same set of secrets.
  expect_shown(secrets, cases);
  FixedClock clock;
  // The cluster fields are redacted in part or whole, whether the echo is plain or was pasted
  // without escaping.
  auto cluster = api_error_from_response(
      409, std::nullopt, R"({"error":"cluster_unavailable","reason":"AT-1 busy","snapshot_taken_at":"RT-1"})", clock,
      secrets);
  EXPECT_EQ(cluster.reason(), "<redacted> busy");
  EXPECT_EQ(cluster.snapshot_taken_at(), "<redacted>");
  cluster = api_error_from_response(
      409, std::nullopt,
      R"x({"error":"cluster_unavailable","reason":"busy My\"pass-2026","snapshot_taken_at":"Tab\tword-4711"})x",
      clock, secrets);
  EXPECT_EQ(cluster.reason(), "busy <redacted>");
  EXPECT_EQ(cluster.snapshot_taken_at(), "<redacted>");
  // Without secrets nothing changes.
  EXPECT_EQ(api_error_from_response(500, std::nullopt, R"({"message":"AT-1"})", clock, {}).message(), "AT-1");
}

TEST(ApiErrorFromResponse, EchoesOfATokenInEachEncodingAreRedacted) {
  // It holds a slash, a plus, a space, a tilde, a two-byte UTF-8 character and a quote, so each of
  // its bytes has more than one common spelling.
  const std::string token = "a/b+c d~e\xC3\xA9\"f";
  const std::string echoes[] = {
      "a/b%2Bc%20d~e%C3%A9%22f",    // Python's quote(), which keeps "/"
      "a%2Fb%2Bc+d%7Ee%C3%A9%22f",  // PHP's urlencode: "~" as %7E, a space as "+"
      "a%2fb%2Bc%20d%7ee%c3%A9%22f",  // both hex cases in one echo
      // Every character as a \u escape, in either case.
      "\\u0061\\u002f\\u0062\\u002b\\u0063\\u0020\\u0064\\u007e\\u0065\\u00e9\\u0022\\u0066",
      "\\u0061\\u002F\\u0062\\u002B\\u0063\\u0020\\u0064\\u007E\\u0065\\u00E9\\u0022\\u0066",
      // The spellings mixed.
      "a\\/b%2bc+d~e\\u00E9\\\"f",
      "%61/b+c%20d~\\u0065\xC3\xA9%22f",
      "a\\u002fb+c\\u0020d%7Ee%C3%a9\\\"\\u0066",
  };
  Secrets secrets;
  secrets.add(token);
  FixedClock clock;
  for (const auto& echo : echoes) {
    const std::string said = "upstream saw [" + echo + "] twice";
    // Writing the sentence as a JSON message adds a second layer of escaping over the backslashes
    // the echo already holds.
    const std::string as_json = json::to_string(json::Value::object({{"message", said}}));
    // The raw body and the JSON one must show the same redacted text.
    for (const std::string& body : {said, as_json}) {
      ApiError e = api_error_from_response(500, std::nullopt, body, clock, secrets);
      EXPECT_EQ(std::string(e.what()), "api 500: upstream saw [<redacted>] twice") << body;
    }
  }
}

// With the secret "null", null values stay as they are, while the string "null" and "null" inside
// a string are redacted. Redaction reads the parsed values, not the text the writer produces.
TEST(ApiErrorFromResponse, ABodyThatParsesIsRedactedInItsValuesNeverAsText) {
  // A token that the JSON writer also writes: only values are redacted.
  Secrets secrets;
  secrets.add("null");
  // In the first case the text holds the literal, so the shown body is the value written out
  // again, compact and without the spaces that were sent.
  const ShownCase cases[] = {
      // The text holds it (as the literal), so the value's JSON is shown.
      {409, R"( {"error":"options_invalid", "extra":null} )", "refused (options_invalid): options_invalid",
       R"({"error":"options_invalid","extra":null})"},
      {409, R"({"error":"options_invalid","message":"token null expired","extra":null})",
       "refused (options_invalid): token <redacted> expired",
       R"({"error":"options_invalid","extra":null,"message":"token <redacted> expired"})"},
      {500, R"({"b":null,"a":[true]})", R"(api 500: {"a":[true],"b":null})", ""},
      {500, R"({"b":null,"a":"null"})", R"(api 500: {"a":"<redacted>","b":null})", ""},
  };
  expect_shown(secrets, cases);
}

// Each case starts from a fresh set of secrets and checks the kind and the shown text. For
// example, "tion" inside reauthentication_required leaves the kind as it is, and only the code as
// shown is redacted.
TEST(ApiErrorFromResponse, SecretsChangeNothingOfWhatTheErrorMeans) {
  struct Case {
    std::vector<std::string> secrets;
    std::uint16_t status;
    std::string body;
    K kind;
    std::string display;
  } cases[] = {
      // Shorter than four bytes: no secret at all.
      {{"a"}, 403, R"({"error":"reauthentication_required","message":"Sign in again to change the password."})",
       K::ReauthenticationRequired, "reauthentication required: Sign in again to change the password."},
      {{"e"}, 422, R"({"error":"weak_password","message":"The new password must be at least 8 characters."})",
       K::ValidationFailed, "validation failed: The new password must be at least 8 characters."},
      // Inside the code or a key: the kind, the code and the member are read
      // from the answer as sent; what is shown is redacted.
      {{"tion"}, 403, R"({"error":"reauthentication_required","message":"Sign in again."})",
       K::ReauthenticationRequired, "reauthentication required: Sign in again."},
      {{"tion"}, 403, R"({"error":"reauthentication_required"})", K::ReauthenticationRequired,
       "reauthentication required: reauthentica<redacted>_required"},
      {{"tion"}, 409, R"({"error":"options_invalid","message":"bad"})", K::Refused, "refused (options_invalid): bad"},
      {{"essa"}, 500, R"({"error":"e","message":"m"})", K::Status, "api 500: m"},
      {{"required"}, 402, R"({"required":50,"balance":12,"message":"need more"})", K::InsufficientCredits,
       "insufficient credits: need more (required 50, balance 12)"},
      {{"skew"}, 400, R"({"error":"pow_expired","skew_secs":-4})", K::ProofOfWorkRefused,
       "proof of work refused (pow_expired): pow_expired"},
  };
  FixedClock clock;
  for (const auto& c : cases) {
    Secrets secrets;
    for (const auto& s : c.secrets) secrets.add(s);
    // The same call as in the plain table, differing only by the secrets.
    ApiError e = api_error_from_response(c.status, std::nullopt, c.body, clock, secrets);
    EXPECT_EQ(e.kind(), c.kind) << c.body;
    EXPECT_EQ(std::string(e.what()), c.display) << c.body;
  }
  // Secrets that occur inside member names must not stop max_count or skew_secs from being read.
  Secrets secrets;
  secrets.add("max_");
  secrets.add("skew");
  EXPECT_EQ(api_error_from_response(422, std::nullopt, R"({"message":"too many","max_count":5})", clock, secrets)
                .max_count(),
            5);
  EXPECT_EQ(api_error_from_response(400, std::nullopt, R"({"error":"pow_expired","skew_secs":-4})", clock, secrets)
                .skew_secs(),
            -4);
}

// A number whose digits hold a secret reads as absent. Credit numbers then fall back to 0,
// server_time gives no value, and max_count gives none whether it is written as a number, as a
// string or in the message.
TEST(ApiErrorFromResponse, ANumberThatHoldsASecretIsAbsent) {
  Secrets secrets;
  secrets.add("424242");
  FixedClock clock;
  // -4242420 counts as well, since its digits contain 424242.
  auto credits = api_error_from_response(402, std::nullopt, R"({"required":424242,"balance":-4242420})", clock, secrets);
  EXPECT_EQ(credits.required(), 0);
  EXPECT_EQ(credits.balance(), 0);
  // Only server_time holds the secret, so skew_secs is still read.
  auto pow = api_error_from_response(400, std::nullopt, R"({"error":"pow_invalid","server_time":424242,"skew_secs":-4})",
                                     clock, secrets);
  EXPECT_EQ(pow.server_time(), std::nullopt);
  EXPECT_EQ(pow.skew_secs(), -4);
  // A member, a string with spaces around the digits, and the text of the message: each of these
  // is refused the same way.
  for (std::string body : {R"({"max_count":424242})", R"({"maxCount":" 424242 "})",
                           R"({"message":"Maximum count is 424242"})"}) {
    EXPECT_EQ(api_error_from_response(422, std::nullopt, body, clock, secrets).max_count(), std::nullopt) << body;
  }
  // One that holds a secret is passed over, as one of another type would be.
  EXPECT_EQ(api_error_from_response(422, std::nullopt, R"({"max_count":424242,"maxCount":3})", clock, secrets).max_count(),
            3);
}

// max_count is read from validation failures only. Phrases in the message match in any case,
// members may be nested and given as strings with a plus sign and spaces, and negative or
// overflowing numbers are refused. Members inside arrays are not searched. A member nested under
// eight objects is found, but one under nine is not.
TEST(ApiErrorFromResponse, LimitCount) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::optional<std::uint64_t> count;
  } cases[] = {
      {422, R"({"message":"MAXIMUM COUNT is 5"})", 5},
      {422, R"({"message":"Maximum count is 5","details":{"inner":{"maxCount":"7"}}})", 7},
      {422, R"({"maximum_count":-1,"maxCreatableCount":" +12 "})", 12},
      {400, R"({"items":[{"max_count":3}]})", std::nullopt},
      {400, "creatable count: 9 phones", 9},
      {400, "the maximum count reached", std::nullopt},
      {422, R"({"message":"maximum count is 99999999999999999999999"})", std::nullopt},
      {409, R"({"max_count":4})", std::nullopt},  // only validation failures carry it
      {422, R"({"a":{"b":{"c":{"d":{"e":{"f":{"g":{"h":{"max_count":1}}}}}}}}})", 1},
      {422, R"({"a":{"b":{"c":{"d":{"e":{"f":{"g":{"h":{"i":{"max_count":1}}}}}}}}}})", std::nullopt},
  };
  // Each case uses no secrets and no header, so only the status and the body decide.
  FixedClock clock;
  for (const auto& c : cases) {
    EXPECT_EQ(api_error_from_response(c.status, std::nullopt, c.body, clock, {}).max_count(), c.count) << c.body;
  }
}

// Delta seconds, with a plus sign and spaces allowed but not a minus, are multiplied by 1000 and
// capped at the u64 maximum. Dates may take any of three forms, match month and day names in any
// case and ignore the zone word. The wait runs from the clock's time and is never below 0. Second
// 60 is accepted, hour 24 and minute 60 are not, and a date before the epoch gives no wait.
TEST(ApiErrorFromResponse, RetryAfter) {
  // The expected wait when the seconds overflow as milliseconds.
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::optional<std::string> header;
    std::uint64_t now;
    std::optional<std::uint64_t> wait;
  } cases[] = {
      {std::nullopt, 0, std::nullopt},
      {"120", 0, 120'000},
      {" +5 ", 0, 5'000},
      {"-5", 0, std::nullopt},
      {"+", 0, std::nullopt},
      {"", 0, std::nullopt},
      {"18446744073709552", 0, kMax},            // seconds that overflow as milliseconds
      {"18446744073709551616", 0, std::nullopt},  // not u64: read as a date, which it is not
      {"Sun, 06 Nov 1994 08:51:07 GMT", kNov6_1994_084937, 90'000},
      {"Sun, 06 Nov 1994 08:49:37 GMT", kNov6_1994_084937 + 1, 0},
      {"Sunday, 06-Nov-94 08:51:07 GMT", kNov6_1994_084937, 90'000},
      {"Sunday, 06-Nov-94 08:49:37 GMT", kNov6_1994_084937 + 5000, 0},
      {"Thursday, 01-Jan-30 00:00:00 GMT", 1'893'456'000'000 - 1000, 1000},  // 30 means 2030
      {"Sun Nov  6 08:51:07 1994", kNov6_1994_084937, 90'000},
      {"sun, 06 NOV 1994 08:51:07 anything", kNov6_1994_084937, 90'000},
      {"Sun, 06 Nov 1994 24:00:00 GMT", 0, std::nullopt},
      {"Sun, 06 Nov 1994 08:60:00 GMT", 0, std::nullopt},
      {"Sun, 06 Nov 1994 08:49:60 GMT", kNov6_1994_084937, 23'000},
      {"Sun, 06 Foo 1994 08:49:37 GMT", 0, std::nullopt},
      {"Wed, 31 Dec 1969 23:59:59 GMT", 0, std::nullopt},
      {"Sun 06 Nov 1994 08:49:37 GMT", 0, std::nullopt},  // six words without the comma
      {"Sun, 06 Nov 99999999999999999999 08:49:37 GMT", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh clock set to its time, so a date's wait is exact.
    FixedClock clock;
    clock.now = c.now;
    // Status 429 with an empty body, so only the header varies.
    auto e = api_error_from_response(429, c.header, "", clock, {});
    EXPECT_EQ(e.retry_after_ms(), c.wait) << c.header.value_or("(none)");
  }
  // Only 429 reads the header.
  FixedClock clock;
  EXPECT_EQ(api_error_from_response(503, "120", "", clock, {}).retry_after_ms(), std::nullopt);
}

// Days are counted from the epoch and are negative before it. Years below 1 are accepted, as -1
// shows.
TEST(ApiErrorFromResponse, CivilDays) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
  EXPECT_EQ(days_from_civil(1994, 11, 6), 9075);
  EXPECT_EQ(days_from_civil(-1, 1, 1), -719893);
}

// unix_ms_from_ns cuts down to whole milliseconds, so 1999999 ns gives 1, and gives 0 for negative
// input. The live clock must read later than a fixed bound and name itself "SystemClock".
TEST(SystemClockTest, NeverNegative) {
  EXPECT_EQ(unix_ms_from_ns(-1), 0u);
  EXPECT_EQ(unix_ms_from_ns(1'999'999), 1u);
  EXPECT_GT(SystemClock().now_ms(), 1'600'000'000'000u);
  EXPECT_EQ(SystemClock().fmt(), "SystemClock");
}

}  // namespace
}  // namespace jorvanteli::api
