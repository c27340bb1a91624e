// The credit commands: price texts, history rows, and the balance, history,
// buy and redeem answers against the fake service.
#include <gtest/gtest.h>

#include "ops/wallet.hpp"
#include "phones_fake.hpp"

namespace jorvanteli::cli::ops {
namespace {

using testing::compact;
using testing::FakeServiceTest;
using testing::json_answer;
using testing::refusal;

// render_credit_package prints the cents as whole units and a two-digit fraction, with the
// currency uppercased after one space.
TEST(WalletRenderTest, PriceTexts) {
  const struct {
    std::int64_t cents;
    std::string_view currency;
    std::string_view text;
  } cases[] = {
      {499, "EUR", "4.99 EUR"},
      {1999, "usd", "19.99 USD"},
      {100, "eur", "1.00 EUR"},
      {1000, "EUR", "10.00 EUR"},
      {5, "EUR", "0.05 EUR"},
      {0, "", "0.00 "},
      {-5, "EUR", "-0.05 EUR"},
      {-1999, "EUR", "-19.99 EUR"},
      {INT64_MIN, "x", "-92233720368547758.08 X"},
      {250, "straße", "2.50 STRASSE"},
  };
  // The cases cover an empty currency, which still leaves the trailing space, and INT64_MIN. That
  // value prints its full magnitude without overflow, -9223372036854775808 cents becoming
  // -92233720368547758.08. They also cover "straße", whose uppercasing expands to two letters
  // rather than mapping byte by byte.
  for (const auto& c : cases) {
    api::CreditPackage p;
    p.price_cents = c.cents;
    p.currency = c.currency;
    EXPECT_EQ(render_credit_package(p), c.text) << c.cents;
  }
}

// ledger_row gives the columns created_at, signed delta, kind, target and balance_after. Zero and
// positive deltas get a '+'.
TEST(WalletRenderTest, LedgerRows) {
  using O = std::optional<std::string>;
  const struct {
    std::int64_t delta;
    O phone_name, note;
    std::string_view change, target;
  } cases[] = {
      {0, {}, {}, "+0", "-"},
      {50, {}, "welcome bonus", "+50", "welcome bonus"},
      {-20, "alpha", "renewal", "-20", "alpha"},
      {-1, "", "renewal", "-1", "-"},  // an empty phone name does not fall back to the note
      {7, {}, "", "+7", "-"},
  };
  // The target column is the phone name when present, otherwise the note, and "-" when neither is
  // present or the chosen one is empty.
  for (const auto& c : cases) {
    api::CreditLedgerEntry e;
    e.id = "l-1";
    e.delta = c.delta;
    e.kind = "purchase";
    e.phone_name = c.phone_name;
    e.note = c.note;
    // A negative balance is printed as is, with no clamping.
    e.balance_after = -3;
    e.created_at = "2024-05-01";
    EXPECT_EQ(ledger_row(e), (std::vector<std::string>{"2024-05-01", std::string(c.change), "purchase",
                                                       std::string(c.target), "-3"}))
        << c.delta;
  }
}

// The merchant object is spliced into every fake /credits answer.
constexpr std::string_view kMerchant =
    R"("merchant":{"name":"Example Merchant","buyer_agreement_url":"b","terms_url":"t","privacy_url":"p"})";

// Builds a /credits answer with balance 120, the given checkout flag and the package objects as
// written. An empty string gives an empty array.
std::string credits_json(bool open, std::string_view packages) {
  return "{\"balance\":120,\"checkout_enabled\":" + std::string(open ? "true" : "false") + ",\"packages\":[" +
         std::string(packages) + "]," + std::string(kMerchant) + "}";
}

// The third package's product id equals the first package's name in another case, so it tests
// match order. It also omits credits and bonus_credits.
constexpr std::string_view kPackages =
    R"({"product_id":"p-100","slug":"small","name":"Starter","credits":100,"bonus_credits":0,)"
    R"("total_credits":100,"price_cents":499,"currency":"eur"},)"
    R"({"product_id":"p-500","slug":"large","name":"Große Packung","credits":500,"bonus_credits":50,)"
    R"("total_credits":550,"price_cents":1999,"currency":"EUR"},)"
    R"({"product_id":"STARTER","slug":"x","name":"y","total_credits":1,"price_cents":1,"currency":"EUR"})";

using WalletTest = FakeServiceTest;

// The CREDITS column shows total_credits, so the large package reads 550, not 500.
TEST_F(WalletTest, BalanceWithPackagesOrClosed) {
  fake.queue("GET", "/credits", json_answer(credits_json(true, kPackages)));
  CommandOutput out = run([&] { return credits_balance(*client); });
  // Columns pad by characters, not bytes: "Große Packung" is 13 characters plus two spaces, which
  // fills the 15-wide NAME column.
  EXPECT_EQ(out.text,
            "Balance: 120 credits\n\n"
            "PACKAGE  NAME           CREDITS  PRICE\n"
            "p-100    Starter        100      4.99 EUR\n"
            "p-500    Große Packung  550      19.99 EUR\n"
            "STARTER  y              1        0.01 EUR");
  // The JSON output keeps each package as the service sent it, including the lowercase currency,
  // with keys in sorted order.
  const json::Value& first = (*out.json.find("packages")->as_array())[0];
  EXPECT_EQ(compact(first), R"({"bonus_credits":0,"credits":100,"currency":"eur","name":"Starter",)"
                            R"("price_cents":499,"product_id":"p-100","slug":"small","total_credits":100})");
  EXPECT_EQ(compact(*out.json.find("merchant")),
            R"({"buyer_agreement_url":"b","name":"Example Merchant","privacy_url":"p","terms_url":"t"})");

  // With checkout closed the table gives way to a notice, but the JSON still carries all three
  // packages and the flag.
  fake.queue("GET", "/credits", json_answer(credits_json(false, kPackages)));
  out = run([&] { return credits_balance(*client); });
  EXPECT_EQ(out.text, "Balance: 120 credits\n\nBuying credits is closed right now.");
  EXPECT_EQ(out.json.find("packages")->size(), 3u);
  EXPECT_EQ(*out.json.find("checkout_enabled"), json::Value(false));

  // With checkout open and no packages, the text ends in "no packages".
  fake.queue("GET", "/credits", json_answer(credits_json(true, "")));
  EXPECT_EQ(run([&] { return credits_balance(*client); }).text, "Balance: 120 credits\n\nno packages");
}

TEST_F(WalletTest, HistoryQueryRowsAndCursor) {
  fake.queue("GET", "/credits/ledger",
             json_answer(R"({"entries":[{"id":"l-2","delta":-20,"kind":"renewal","phone_name":"alpha",)"
                         R"("instance_id":"ph-1","balance_after":100,"created_at":"2024-05-02"},)"
                         R"({"id":"l-1","delta":120,"kind":"purchase","note":"welcome","balance_after":120,)"
                         R"("created_at":"2024-05-01"}],"next_cursor":"c-9"})"));
  // With no limit and no cursor, the request carries no query string at all.
  CommandOutput out = run([&] { return credits_history(*client, std::nullopt, std::nullopt); });
  // The second row's target falls back to its note, and a next_cursor adds a "(more: --before
  // ...)" hint.
  EXPECT_EQ(out.text,
            "WHEN        CHANGE  KIND      FOR      BALANCE\n"
            "2024-05-02  -20     renewal   alpha    100\n"
            "2024-05-01  +120    purchase  welcome  120\n"
            "(more: --before c-9)");
  // Optional fields absent from the answer appear as null in the JSON output.
  EXPECT_EQ(compact((*out.json.find("entries")->as_array())[1]),
            R"({"balance_after":120,"created_at":"2024-05-01","delta":120,"id":"l-1","instance_id":null,)"
            R"("kind":"purchase","note":"welcome","phone_name":null})");
  EXPECT_EQ(*out.json.find("next_cursor"), json::Value("c-9"));
  EXPECT_EQ(sent("GET", "/credits/ledger").at(0).raw_query, "");

  fake.queue("GET", "/credits/ledger", json_answer(R"({"entries":[],"next_cursor":"c 2"})"));
  // The cursor is passed through with its space. An empty page prints "no credit history" and
  // still gives the more-hint.
  out = run([&] { return credits_history(*client, 5, std::string("c 1")); });
  EXPECT_EQ(out.text, "no credit history\n(more: --before c 2)");
  // Parameters are sent limit first, then before; this compares the decoded query.
  EXPECT_EQ(sent("GET", "/credits/ledger").at(1).query, (test::HeaderList{{"limit", "5"}, {"before", "c 1"}}));

  fake.queue("GET", "/credits/ledger", json_answer(R"({"entries":[]})"));
  // A limit of 0 is still sent, so presence rather than value decides whether the parameter goes
  // out.
  out = run([&] { return credits_history(*client, 0, std::nullopt); });
  EXPECT_EQ(out.text, "no credit history");
  // A missing next_cursor becomes null in the JSON and leaves no hint line.
  EXPECT_EQ(compact(out.json), R"({"entries":[],"next_cursor":null})");
  EXPECT_EQ(sent("GET", "/credits/ledger").at(2).raw_query, "limit=0");
}

// credits_buy trims the text and matches it without case against names, slugs and product ids,
// taking the first package in list order. So "  STARTER " picks p-100 by name before the third
// package's product id.
TEST_F(WalletTest, BuyMatchesTheFirstPackage) {
  const struct {
    std::string_view text;
    std::string_view product;
  } cases[] = {
      {"  STARTER ", "p-100"},  // by name before a later product id
      {"Large", "p-500"},
      {"große packung", "p-500"},
      {"P-500", "p-500"},
  };
  for (const auto& c : cases) {
    // Resetting makes index 0 of sent() refer to this case's own checkout request.
    fake.reset();
    fake.queue("GET", "/credits", json_answer(credits_json(true, kPackages)));
    fake.queue("POST", "/credits/checkout", json_answer(R"({"url":"https://pay.example/s/1","id":"x"})"));
    const CommandOutput out = run([&] { return credits_buy(*client, std::string(c.text)); });
    // The checkout body always names the matched product and the fixed return path "/billing".
    EXPECT_EQ(sent("POST", "/credits/checkout").at(0).body,
              "{\"product_id\":\"" + std::string(c.product) + "\",\"return_path\":\"/billing\"}");
    if (c.product == "p-500") {
      // The confirmation shows the total credits and the rendered price. The JSON carries
      // price_cents and the currency exactly as the package had them.
      EXPECT_EQ(out.text,
                "package   Große Packung (550 credits)\n"
                "price     19.99 EUR\n"
                "pay here  https://pay.example/s/1\n"
                "sold by   Example Merchant");
      EXPECT_EQ(compact(out.json), R"({"checkout_url":"https://pay.example/s/1","credits":550,"currency":"EUR",)"
                                   R"("merchant":"Example Merchant","price_cents":1999,"product_id":"p-500"})");
    }
  }
}

TEST_F(WalletTest, BuyRefusals) {
  // Closed comes before any matching.
  fake.queue("GET", "/credits", json_answer(credits_json(false, kPackages)));
  // The closed flag is checked before matching, so even an unmatched text fails as
  // invalid_argument rather than not_found.
  AppError e = failure([&] { return credits_buy(*client, "no such thing"); });
  EXPECT_EQ(error_code(e), "invalid_argument");
  EXPECT_STREQ(e.what(), "buying credits is closed right now");

  fake.queue("GET", "/credits", json_answer(credits_json(true, kPackages)));
  e = failure([&] { return credits_buy(*client, " gold "); });
  EXPECT_EQ(error_code(e), "not_found");
  // The message quotes the text untrimmed, and no checkout POST is sent after a failed match.
  EXPECT_STREQ(e.what(), "no credit package matches \" gold \"");
  EXPECT_TRUE(sent("POST").empty());

  fake.queue("GET", "/credits", json_answer(credits_json(true, kPackages)));
  // An answer without "url" is a bad_response naming that field, even though a similar key is
  // present.
  fake.queue("POST", "/credits/checkout", json_answer(R"({"checkout_url":"https://pay.example"})"));
  e = failure([&] { return credits_buy(*client, "small"); });
  EXPECT_EQ(error_code(e), "bad_response");
  EXPECT_NE(std::string(e.what()).find("missing field `url`"), std::string::npos) << e.what();
}

// redeem trims the typed text, newline included. From a link it takes only the invite query
// parameter, ignoring other parameters and the fragment. An empty text is sent as an empty code.
TEST_F(WalletTest, RedeemCodesAndAnswers) {
  const struct {
    std::string_view typed;
    std::string_view sent;
    std::string answer;
    std::string_view text;
    std::string_view json;
  } cases[] = {
      {"  CODE-1 \n", "CODE-1", R"({"credits_granted":50,"voucher":null})", "Redeemed: 50 credits.",
       R"({"credits_granted":50,"voucher":null})"},
      {"https://app.example/r?ref=x&invite=ABC123&utm=y", "ABC123",
       R"({"credits_granted":0,"voucher":{"id":"v-7","tier":2,"created_at":"c"}})",
       "Redeemed: a tier 2 phone voucher (permanent). Create it with `jorvanteli phones create --voucher v-7`.",
       R"({"credits_granted":0,"voucher":{"created_at":"c","duration_days":null,"id":"v-7","tier":2}})"},
      {"https://app.example/r?invite=Z9#top", "Z9",
       R"({"credits_granted":10,"voucher":{"id":"v-8","tier":1,"duration_days":30,"created_at":"c"}})",
       "Redeemed: a tier 1 phone voucher (30 days). Create it with `jorvanteli phones create --voucher v-8`.", ""},
      {"", "", R"({"credits_granted":0})", "Redeemed: 0 credits.", ""},
  };
  // A voucher in the answer replaces the credit text even when credits are granted. A null
  // duration_days reads "permanent", while 30 reads "30 days".
  for (const auto& c : cases) {
    fake.reset();
    fake.queue("POST", "/redeem", json_answer(c.answer));
    const CommandOutput out = run([&] { return redeem(*client, std::string(c.typed)); });
    EXPECT_EQ(sent("POST", "/redeem").at(0).body, "{\"code\":\"" + std::string(c.sent) + "\"}");
    EXPECT_EQ(out.text, c.text);
    // An empty expected JSON means that case's JSON output is not compared.
    if (!c.json.empty()) {
      EXPECT_EQ(compact(out.json), c.json);
    }
  }

  fake.reset();
  // A 404 refusal with code_not_found surfaces as the not_found error code.
  fake.queue("POST", "/redeem", refusal(404, "code_not_found"));
  EXPECT_EQ(error_code(failure([&] { return redeem(*client, "nope"); })), "not_found");
}

}  // namespace
}  // namespace jorvanteli::cli::ops
