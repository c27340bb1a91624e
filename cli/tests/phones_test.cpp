// The phone commands: the state word, the phone block, the read commands'
// tables and JSON, the plan rules of create, and the requests, answers and
// refusals of the lifecycle commands against the fake service.
#include <gtest/gtest.h>

#include "ops/phones.hpp"
#include "phones_fake.hpp"

namespace jorvanteli::cli::ops {
namespace {

using testing::compact;
using testing::FakeServiceTest;
using testing::json_answer;
using testing::phone_json;
using testing::refusal;

// Collects an object's keys in the order the object iterates them, so the expected vectors below
// are written in that order; the value must be an object, since as_object() is dereferenced
// directly.
std::vector<std::string> keys_of(const json::Value& v) {
  std::vector<std::string> keys;
  for (const auto& [k, _] : *v.as_object()) keys.push_back(k);
  return keys;
}

// Each case pins one step of the order phone_state_text checks: expired, then recreate_pending,
// then any maintenance kind, then unresponsive, then the current state. A present maintenance kind
// yields "maintenance:" plus the kind, even when the kind is empty. A state of running in any
// letter case ("Running", "RUNNING") becomes booting, installing_apps or running, depending on
// boot_completed and apps_installed.
TEST(PhonesRenderTest, StateWordPrecedence) {
  struct Case {
    std::string_view name;
    std::function<void(api::Phone&)> set;
    std::string_view word;
  };
  const Case cases[] = {
      {"expired beats recreating", [](api::Phone& p) { p.expired = p.recreate_pending = true; }, "expired"},
      {"recreating beats maintenance",
       [](api::Phone& p) {
         p.recreate_pending = true;
         p.maintenance_kind = "migration";
       },
       "recreating"},
      {"maintenance beats unresponsive",
       [](api::Phone& p) {
         p.maintenance_kind = "migration";
         p.unresponsive = true;
       },
       "maintenance:migration"},
      {"empty maintenance kind", [](api::Phone& p) { p.maintenance_kind = ""; }, "maintenance:"},
      {"unresponsive beats the state", [](api::Phone& p) { p.unresponsive = true; }, "unresponsive"},
      {"running, not booted", [](api::Phone& p) { p.current_state = "Running"; }, "booting"},
      {"running, booted, no apps",
       [](api::Phone& p) {
         p.current_state = "RUNNING";
         p.boot_completed = true;
       },
       "installing_apps"},
      {"running and ready",
       [](api::Phone& p) {
         p.boot_completed = p.apps_installed = true;
       },
       "running"},
      {"boot flags only matter when running", [](api::Phone& p) { p.current_state = "STOPPED"; }, "stopped"},
      {"only ASCII is lowered", [](api::Phone& p) { p.current_state = "ÉTAT-X"; }, "État-x"},
      {"empty state", [](api::Phone& p) { p.current_state = ""; }, ""},
  };
  for (const auto& c : cases) {
    api::Phone p;
    // Every case starts from a default phone whose state is "running", so a lambda that sets
    // nothing else lands in the running branch; the "STOPPED" case keeps both boot flags false and
    // still reads "stopped", not "booting".
    p.current_state = "running";
    c.set(p);
    // Any other state is lowered in ASCII only: "ÉTAT-X" keeps its É and gives "État-x", and an
    // empty state stays empty.
    EXPECT_EQ(phone_state_text(p), c.word) << c.name;
  }
}

// Labels are padded to 18 columns ("update available" is 16 characters plus two spaces). An unset
// tier and an empty paid_until both print "-". The last line keeps its padding and has no newline
// even with no created value.
TEST(PhonesRenderTest, PhoneBlockShowsDashesAndKeepsPadding) {
  api::Phone p;
  p.id = "ph-1";
  p.name = "alpha";
  p.current_state = "stopped";
  p.region = "eu-west";
  p.cluster_online = true;
  p.plan = api::PhonePlan::Trial;
  p.paid_until = "";  // present but empty
  // A zero refund still prints as a number, "0 credits", rather than a dash.
  p.cancel_refund_credits = 0;
  EXPECT_EQ(render_phone_summary(p),
            "id                ph-1\n"
            "name              alpha\n"
            "state             stopped\n"
            "tier              -\n"
            "region            eu-west\n"
            "server online     true\n"
            "plan              trial\n"
            "paid until        -\n"
            "auto renews       false\n"
            "update available  false\n"
            "cancel refund     0 credits\n"
            "created           ");
  p.tier = 7;
  p.paid_until = "2030-01-01";
  p.cancel_refund_credits = -3;
  p.plan = api::PhonePlan::Permanent;
  // render_phone puts its message line first and the block right after it; a negative refund
  // prints as given, so -3 gives "-3 credits".
  const CommandOutput out = render_phone(p, "Renamed.");
  EXPECT_TRUE(out.text.starts_with("Renamed.\nid                ph-1\n")) << out.text;
  EXPECT_NE(out.text.find("tier              7\n"), std::string::npos);
  EXPECT_NE(out.text.find("plan              permanent\n"), std::string::npos);
  EXPECT_NE(out.text.find("paid until        2030-01-01\n"), std::string::npos);
  EXPECT_NE(out.text.find("cancel refund     -3 credits\n"), std::string::npos);
  EXPECT_EQ(keys_of(out.json), std::vector<std::string>{"phone"});
  // The phone object keeps all 29 fields; the same count is checked in the list and extend tests,
  // so these checks change together whenever the phone's fields do.
  EXPECT_EQ(out.json.find("phone")->size(), 29u);
  EXPECT_EQ(*out.json.find("phone")->find("paid_until"), json::Value("2030-01-01"));
  EXPECT_FALSE(out.png);
}

// check_create_plan trims the plan word and returns the plan to use, or throws invalid_argument.
// With no plan, a given voucher (even an empty one) picks voucher and no voucher picks monthly. A
// voucher clash is checked before the word itself, so a blank plan with a voucher gets the clash
// message. Plan voucher needs a voucher, and words compare in exact case, so "Trial" is refused.
// Messages quote the trimmed word: "  " reads "plan : expected ...".
TEST(PhonesRenderTest, CreatePlanDecisions) {
  using O = std::optional<std::string>;
  struct Case {
    O plan, voucher;
    std::string_view result;  // a plan word, or the message
  };
  const Case cases[] = {
      {{}, {}, "monthly"},
      {{}, "v-1", "voucher"},
      {{}, "", "voucher"},  // an empty voucher counts as given
      {"voucher", "v-1", "voucher"},
      {" voucher\t", "v-1", "voucher"},
      {"monthly", "v-1", "--voucher creates a voucher phone; drop --plan or use --plan voucher"},
      {"  ", "v-1", "--voucher creates a voucher phone; drop --plan or use --plan voucher"},
      {"monthly", {}, "monthly"},
      {" trial ", {}, "trial"},
      {"voucher", {}, "plan voucher needs --voucher <id> (see `jorvanteli phones vouchers`)"},
      {"Trial", {}, "plan Trial: expected monthly, trial or voucher"},
      {"  ", {}, "plan : expected monthly, trial or voucher"},
  };
  // A returned plan word and a thrown message land in the same string, so one expected field
  // covers both outcomes; every throw must carry invalid_argument.
  for (const auto& c : cases) {
    std::string got;
    try {
      got = check_create_plan(c.plan, c.voucher);
    } catch (const AppError& e) {
      EXPECT_EQ(error_code(e), "invalid_argument");
      got = e.what();
    }
    EXPECT_EQ(got, c.result) << c.plan.value_or("<none>") << " / " << c.voucher.value_or("<none>");
  }
}

using PhonesReadTest = FakeServiceTest;

TEST_F(PhonesReadTest, ListTableAndJson) {
  // total lies (1): the answer's total counts the phones read.
  fake.queue("GET", "/phones",
             json_answer(testing::page_json(
                 {phone_json("ph-1", "Écran", R"("tier":null,"boot_completed":false,"paid_until":null)"),
                  phone_json("ph-22", "beta", R"("tier":3,"region":"us-east","expired":true)")},
                 1)));
  // Column widths count characters, not bytes: "Écran" is six bytes in UTF-8 but is padded like
  // five letters, so the NAME column is five wide plus two spaces and "beta" gets three. The first
  // phone reads "booting" because its boot_completed is false.
  const CommandOutput out = run([&] { return phones_list(*client); });
  EXPECT_EQ(out.text,
            "ID     NAME   STATE    TIER  REGION   PAID UNTIL\n"
            "ph-1   Écran  booting  -     eu-west  -\n"
            "ph-22  beta   expired  3     us-east  2030-01-01");
  EXPECT_EQ(keys_of(out.json), (std::vector<std::string>{"phones", "total"}));
  // The JSON total is the number of phones actually read, 2, not the answer's 1.
  EXPECT_EQ(*out.json.find("total"), json::Value(2u));
  const json::Value& first = (*out.json.find("phones")->as_array())[0];
  // A null tier and a null maintenance_failure stay in the object as null keys rather than being
  // dropped, so it still has 29 keys.
  EXPECT_EQ(first.size(), 29u);
  EXPECT_TRUE(first.find("tier")->is_null());
  EXPECT_TRUE(first.find("maintenance_failure")->is_null());

  // An empty list gives a hint as text, while the JSON keeps the empty array and a zero total.
  fake.queue("GET", "/phones", json_answer(R"({"phones":[],"total":0})"));
  const CommandOutput none = run([&] { return phones_list(*client); });
  EXPECT_EQ(none.text, "no phones (create one with `jorvanteli phones create`)");
  EXPECT_EQ(compact(none.json), R"({"phones":[],"total":0})");
}

TEST_F(PhonesReadTest, ShowFindsANameInOtherLetterCase) {
  // queue_phones answers the listing that show reads to resolve its reference; "beta PHONE"
  // matches the name "Beta Phone" in another letter case.
  queue_phones({phone_json("ph-1", "alpha"), phone_json("ph-2", "Beta Phone")});
  const CommandOutput out = run([&] { return phone_show(*client, "beta PHONE"); });
  EXPECT_TRUE(out.text.starts_with("id                ph-2\nname              Beta Phone\n")) << out.text;
  EXPECT_EQ(keys_of(out.json), std::vector<std::string>{"phone"});
}

TEST_F(PhonesReadTest, TiersRegionsAndVouchers) {
  // The first tier carries only its number, so the other fields take defaults: 0 credits, false,
  // an empty name, and a STREAM cell of "0 fps" with no resolution after it. Negative trial
  // credits print as given.
  fake.queue("GET", "/phone-tiers",
             json_answer(R"([{"tier":2},{"tier":1,"name":"Basic","available":true,"monthly_credits":300,)"
                         R"("trial_credits":-5,"max_fps":30,"max_resolution":"720p"}])"));
  CommandOutput out = run([&] { return phone_tiers(*client); });
  EXPECT_EQ(out.text,
            "TIER  NAME   AVAILABLE  MONTHLY  TRIAL  STREAM\n"
            "2            false      0        0      0 fps\n"
            "1     Basic  true       300      -5     30 fps 720p");
  EXPECT_EQ(compact(*out.json.find("tiers")->as_array()->data()),
            R"({"available":false,"max_fps":0,"max_resolution":"","monthly_credits":0,"name":"","tier":2,"trial_credits":0})");
  EXPECT_EQ(keys_of(out.json), std::vector<std::string>{"tiers"});

  // A region without a ping_url gets null in the JSON, while a missing label becomes an empty
  // string and availability false.
  fake.queue("GET", "/phone-regions",
             json_answer(R"([{"region":"eu","label":"Europe","available":true,"ping_url":"https://p.example"},)"
                         R"({"region":"us"}])"));
  out = run([&] { return phone_regions(*client); });
  EXPECT_EQ(out.text,
            "REGION  LABEL   AVAILABLE\n"
            "eu      Europe  true\n"
            "us              false");
  EXPECT_EQ(compact(out.json),
            R"({"regions":[{"available":true,"label":"Europe","ping_url":"https://p.example","region":"eu"},)"
            R"({"available":false,"label":"","ping_url":null,"region":"us"}]})");

  // A voucher without duration_days reads "permanent" in the table and null in the JSON.
  fake.queue("GET", "/phone-vouchers",
             json_answer(R"([{"id":"v-1","tier":2,"duration_days":30,"created_at":"c1"},)"
                         R"({"id":"v-2","tier":1,"created_at":"c2"}])"));
  out = run([&] { return phone_vouchers(*client); });
  EXPECT_EQ(out.text,
            "VOUCHER  TIER  DURATION\n"
            "v-1      2     30 days\n"
            "v-2      1     permanent");
  EXPECT_EQ(compact(out.json), R"({"vouchers":[{"created_at":"c1","duration_days":30,"id":"v-1","tier":2},)"
                               R"({"created_at":"c2","duration_days":null,"id":"v-2","tier":1}]})");

  // Each read command has its own empty message, and spaces and a newline around "[]" still parse
  // as an empty array.
  const struct {
    std::string_view path;
    std::function<boost::asio::awaitable<CommandOutput>()> op;
    std::string_view empty;
  } empties[] = {
      {"/phone-tiers", [&] { return phone_tiers(*client); }, "no tiers"},
      {"/phone-regions", [&] { return phone_regions(*client); }, "no regions"},
      {"/phone-vouchers", [&] { return phone_vouchers(*client); }, "no phone vouchers"},
  };
  for (const auto& e : empties) {
    fake.queue("GET", e.path, json_answer(" [ ] \n"));
    EXPECT_EQ(run(e.op).text, e.empty);
  }
}

// Every case must fail with bad_response. The causes are an object where an array is expected, a
// missing tier (the message names the field and its position) and trailing data after the array.
// An empty or whitespace-only body fails too, and so does a voucher tier of 300, which the decoder
// refuses.
TEST_F(PhonesReadTest, UnreadableAnswersAreBadResponses) {
  const struct {
    std::string_view path;
    test::Answer answer;
    std::string_view message;  // empty: only the code is checked
  } cases[] = {
      {"/phone-tiers", json_answer(R"({"tiers":[]})"), ""},
      {"/phone-tiers", json_answer(R"([{"name":"x"}])"), "decode: missing field `tier` at line 1 column 14"},
      {"/phone-tiers", json_answer(R"([{"tier":1}] [])"), ""},
      {"/phone-regions", test::Answer{204, {}, ""}, "decode: empty response body"},
      {"/phone-regions", json_answer(" \n\t "), "decode: empty response body"},
      {"/phone-vouchers", json_answer(R"([{"id":"v","tier":300,"created_at":""}])"), ""},
  };
  for (const auto& c : cases) {
    // Reset clears the previous case's requests and answers, so each case sees only its own queued
    // answer.
    fake.reset();
    fake.queue("GET", c.path, c.answer);
    // The path chooses the command, since the table holds answers rather than operations.
    const AppError e = failure([&]() -> boost::asio::awaitable<CommandOutput> {
      if (c.path == "/phone-tiers") return phone_tiers(*client);
      if (c.path == "/phone-regions") return phone_regions(*client);
      return phone_vouchers(*client);
    });
    EXPECT_EQ(error_code(e), "bad_response") << c.path << " " << c.answer.body;
    if (!c.message.empty()) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST_F(PhonesReadTest, MoveTargetsUseTheFullEncodedId) {
  // "ab/c" matches as a prefix of the listed id "ab/cd-1234". The request then uses the whole id
  // with "/" encoded as %2F, so the id stays one path segment.
  queue_phones({phone_json("ab/cd-1234", "alpha"), phone_json("zz-1", "beta")});
  fake.queue("GET", "/phones/ab%2Fcd-1234/move-targets",
             json_answer(R"([{"region":"us","region_label":"US East","available":true},)"
                         R"({"region":"eu","current":true}])"));
  const CommandOutput out = run([&] { return phone_move_targets(*client, "ab/c"); });
  // Missing target fields default to an empty region_label and to false for available and current;
  // the JSON adds the resolved phone_id.
  EXPECT_EQ(out.text,
            "REGION  LABEL    AVAILABLE  CURRENT\n"
            "us      US East  true       false\n"
            "eu               false      true");
  EXPECT_EQ(compact(out.json),
            R"({"phone_id":"ab/cd-1234","targets":[{"available":true,"current":false,"region":"us","region_label":"US East"},)"
            R"({"available":false,"current":true,"region":"eu","region_label":""}]})");
  ASSERT_EQ(sent("GET", "/phones/ab%2Fcd-1234/move-targets").size(), 1u);

  // Several phones by one name: nothing more is asked.
  queue_phones({phone_json("ph-1", "same"), phone_json("ph-2", "Same")});
  EXPECT_EQ(error_code(failure([&] { return phone_move_targets(*client, "same"); })), "ambiguous");
  // The three GETs are the two listings and the one move-targets call above, so an ambiguous name
  // stops before any move-targets request; pending() of 0 shows no queued answer was left unread.
  EXPECT_EQ(fake.requests("GET").size(), 3u);
  EXPECT_EQ(fake.pending(), 0);
}

using PhonesLifecycleTest = FakeServiceTest;

TEST_F(PhonesLifecycleTest, CreateWritesTheBodyInOrder) {
  // The trailing 2 lets this one POST answer serve both creates in this test.
  fake.queue("POST", "/phones", json_answer(phone_json("ph-9", "")), 2);
  CreatePhone create{"eu-west", 2, std::nullopt, "monthly", std::nullopt};
  CommandOutput out = run([&] { return phone_create(*client, create); });
  EXPECT_TRUE(out.text.starts_with("Created; the phone boots in a few minutes.\nid                ph-9\n"));
  // Keys follow a fixed order (name, region, tier, plan, then voucher_id when present) rather than
  // alphabetical, and an unset name goes out as "".
  EXPECT_EQ(sent("POST", "/phones").at(0).body, R"({"name":"","region":"eu-west","tier":2,"plan":"monthly"})");

  // The voucher's tier wins over --tier.
  fake.queue("GET", "/phone-vouchers",
             json_answer(R"([{"id":"v-1","tier":2,"created_at":""},{"id":"v-3","tier":3,"created_at":""}])"));
  // For the voucher plan, the vouchers are read first and v-3's tier 3 replaces the tier of 1
  // passed here; the name is sent untrimmed.
  create = CreatePhone{"us", 1, " my phone ", "voucher", "v-3"};
  run([&] { return phone_create(*client, create); });
  EXPECT_EQ(sent("POST", "/phones").at(1).body,
            R"({"name":" my phone ","region":"us","tier":3,"plan":"voucher","voucher_id":"v-3"})");
}

TEST_F(PhonesLifecycleTest, CreateRefusalsSendNoPhone) {
  fake.queue("GET", "/phone-vouchers", json_answer(R"([{"id":"v-3","tier":3,"created_at":""}])"));
  // Voucher ids compare in exact case: "V-3" finds no "v-3" and fails with not_found.
  AppError e = failure([&] { return phone_create(*client, {"us", 1, {}, "voucher", "V-3"}); });
  EXPECT_EQ(error_code(e), "not_found");
  EXPECT_STREQ(e.what(), "no voucher matches \"V-3\"");

  // A trial without a tier is refused before any request, and neither of these two refusals sends
  // a POST.
  e = failure([&] { return phone_create(*client, {"us", {}, {}, "trial", {}}); });
  EXPECT_EQ(error_code(e), "invalid_argument");
  EXPECT_STREQ(e.what(), "which tier? pass --tier (see `jorvanteli phones tiers`)");
  EXPECT_TRUE(sent("POST").empty());

  // A 402 refusal keeps its extra fields next to code, message and status in the error JSON, and
  // the message spells out required and balance.
  fake.queue("POST", "/phones", refusal(402, "insufficient_credits", R"("required":300,"balance":120)"));
  e = failure([&] { return phone_create(*client, {"us", 1, {}, "monthly", {}}); });
  EXPECT_EQ(compact(error_json(e)),
            R"({"error":{"balance":120,"code":"insufficient_credits",)"
            R"j("message":"insufficient credits: refused (required 300, balance 120)","required":300,"status":402}})j");
}

TEST_F(PhonesLifecycleTest, CancelAsksFirstAndReportsTheRefund) {
  // Each run resolves its reference from a fresh listing answer, so the listing is queued again
  // before every command.
  const auto phones = [&] {
    queue_phones({phone_json("ph-1", "alpha", R"("cancel_refund_credits":12)"), phone_json("ph-2", "beta")});
  };
  phones();
  // Without confirmation the command names the phone, its id and the refund, and the error ends
  // the command with exit status 4.
  AppError e = failure([&] { return phone_cancel(*client, "alpha", false); });
  EXPECT_EQ(error_code(e), "confirmation_required");
  EXPECT_EQ(exit_status(e), 4u);
  EXPECT_STREQ(e.what(),
               "deleting phone alpha (ph-1) for a refund of 12 credits needs confirmation: pass --yes (MCP: \"confirm\": true)");
  phones();
  // beta's listing entry carries no cancel_refund_credits, so its refund reads "no credits";
  // text() is compared with the description alone, without the --yes hint.
  EXPECT_EQ(failure([&] { return phone_cancel(*client, "beta", false); }).text(),
            "deleting phone beta (ph-2) for a refund of no credits");
  phones();
  // An unknown name fails with not_found; none of these three runs sends a POST.
  EXPECT_EQ(error_code(failure([&] { return phone_cancel(*client, "gamma", false); })), "not_found");
  EXPECT_TRUE(sent("POST").empty());

  // Confirmed: the answer's missing balance reads 0; its phone_id is not used.
  phones();
  fake.queue("POST", "/phones/ph-1/cancel", json_answer(R"({"refunded_credits":5,"phone_id":"other"})"));
  // "ph-1" matches the listed id, so the text shows the listed name alpha next to it.
  const CommandOutput out = run([&] { return phone_cancel(*client, "ph-1", true); });
  EXPECT_EQ(out.text, "Deleted alpha (ph-1): refunded 5 credits, balance 0.");
  EXPECT_EQ(compact(out.json), R"({"balance":0,"phone_id":"ph-1","refunded_credits":5})");

  phones();
  // A 204 with no body cannot be decoded into the refund answer and fails as bad_response.
  fake.queue("POST", "/phones/ph-1/cancel", test::Answer{204, {}, ""});
  e = failure([&] { return phone_cancel(*client, "ph-1", true); });
  EXPECT_EQ(error_code(e), "bad_response");
  EXPECT_STREQ(e.what(), "decode: empty response body");
}

// Each command resolves "0f8f" as a prefix of "0f8f/ad5b", posts an empty body to the encoded path
// and prints its own first line above the phone block.
TEST_F(PhonesLifecycleTest, OnePhoneCommandsPostToTheResolvedId) {
  const struct {
    std::string_view path;
    std::function<boost::asio::awaitable<CommandOutput>()> op;
    std::string_view first_line;
  } cases[] = {
      {"/phones/0f8f%2Fad5b/recreate", [&] { return phone_recreate(*client, "0f8f", true); },
       "Recreate queued: the phone comes back as a fresh image."},
      {"/phones/0f8f%2Fad5b/restart", [&] { return phone_restart(*client, "0f8f"); }, "Restart queued."},
      {"/phones/0f8f%2Fad5b/update", [&] { return phone_update(*client, "0f8f"); }, "Update scheduled."},
  };
  for (const auto& c : cases) {
    fake.reset();
    queue_phones({phone_json("0f8f/ad5b", "alpha")});
    fake.queue("POST", c.path, json_answer(phone_json("0f8f/ad5b", "from the answer")));
    const CommandOutput out = run(c.op);
    // The phone shown is the service's answer.
    EXPECT_TRUE(out.text.starts_with(std::string(c.first_line) + "\nid                0f8f/ad5b\nname              from the answer\n"))
        << out.text;
    // Exactly one POST per command: the listing is a GET, and reset cleared the previous case.
    ASSERT_EQ(sent("POST").size(), 1u) << c.path;
    EXPECT_EQ(sent("POST")[0].raw_path, c.path);
    EXPECT_EQ(sent("POST")[0].body, "");
  }

  queue_phones({phone_json("ph-1", "alpha")});
  // Recreate without confirmation refuses with a warning that names the phone and says its apps
  // and data are erased.
  EXPECT_EQ(failure([&] { return phone_recreate(*client, "alpha", false); }).text(),
            "recreating phone alpha (ph-1) erases its apps and data");

  queue_phones({phone_json("ph-1", "alpha")});
  fake.queue("PATCH", "/phones/ph-1", json_answer(phone_json("ph-1", "new name")));
  // Rename trims the new name, the no-break space and the newline included, so the PATCH body
  // holds "new name"; create, above, sends its name untrimmed.
  const CommandOutput renamed = run([&] { return phone_rename(*client, "alpha", "\u00a0 new name \n"); });
  EXPECT_TRUE(renamed.text.starts_with("Renamed.\n"));
  EXPECT_EQ(sent("PATCH").at(0).body, R"({"name":"new name"})");
}

// An id that would not stay one path segment is never put into a path: the
// request would reach another resource once "." and ".." are resolved.
TEST_F(PhonesLifecycleTest, IdsThatAreNotOneSegmentAreRefused) {
  // Each phone is listed under the name "odd" with the id "..", "." or "", so resolving by name
  // returns it and the command refuses the id before building any path.
  const struct {
    std::string_view id;
    std::function<boost::asio::awaitable<CommandOutput>()> op;
  } cases[] = {
      {"..", [&] { return phone_restart(*client, "odd"); }},
      {".", [&] { return phone_cancel(*client, "odd", true); }},
      {"..", [&] { return phone_move(*client, "odd", std::nullopt, std::nullopt); }},
      {"", [&] { return phone_move_targets(*client, "odd"); }},
  };
  for (const auto& c : cases) {
    fake.reset();
    queue_phones({phone_json(c.id, "odd")});
    const AppError e = failure(c.op);
    EXPECT_EQ(error_code(e), "invalid_argument") << c.id;
    EXPECT_EQ(std::string(e.what()), "phone id \"" + std::string(c.id) + "\" is not a valid id");
    // The only request sent is the listing; no request on the phone's own path follows.
    EXPECT_EQ(sent("GET").size() + sent("POST").size(), 1u) << c.id;
  }
}

TEST_F(PhonesLifecycleTest, ExtendAnswersTheBalance) {
  queue_phones({phone_json("ph-1", "alpha")});
  // An answer with only a balance gives text ending in a newline and a JSON phone of null, since
  // there is no phone block to print.
  fake.queue("POST", "/phones/ph-1/extend", json_answer(R"({"balance":70})"));
  CommandOutput out = run([&] { return phone_extend(*client, "alpha"); });
  EXPECT_EQ(out.text, "Extended by 30 days; balance 70.\n");
  EXPECT_EQ(compact(out.json), R"({"balance":70,"phone":null})");

  queue_phones({phone_json("ph-1", "alpha")});
  // With a phone in the answer, its block follows the balance line, and a negative balance prints
  // as given.
  fake.queue("POST", "/phones/ph-1/extend", json_answer(R"({"phone":)" + phone_json("ph-1", "alpha") + R"(,"balance":-4})"));
  out = run([&] { return phone_extend(*client, "alpha"); });
  EXPECT_TRUE(out.text.starts_with("Extended by 30 days; balance -4.\nid                ph-1\n")) << out.text;
  EXPECT_EQ(keys_of(out.json), (std::vector<std::string>{"balance", "phone"}));
  EXPECT_EQ(out.json.find("phone")->size(), 29u);

  queue_phones({phone_json("ph-1", "alpha")});
  // The credits refusal reaches the caller with required and balance kept as integers in the error
  // JSON.
  fake.queue("POST", "/phones/ph-1/extend", refusal(402, "insufficient_credits", R"("required":300,"balance":70)"));
  const AppError e = failure([&] { return phone_extend(*client, "alpha"); });
  EXPECT_EQ(error_code(e), "insufficient_credits");
  EXPECT_EQ(*error_json(e).find("error")->find("required"), json::Value(std::int64_t{300}));
  EXPECT_EQ(*error_json(e).find("error")->find("balance"), json::Value(std::int64_t{70}));
}

// Body keys follow a fixed order: region, then from_snapshot and snapshot_taken_at. The snapshot
// time is sent as given, so "t" passes too, and with neither option the body is "{}".
TEST_F(PhonesLifecycleTest, MoveBodies) {
  using O = std::optional<std::string>;
  const struct {
    O region, snapshot;
    std::string_view body;
  } cases[] = {
      {{}, {}, "{}"},
      {"us-east", {}, R"({"region":"us-east"})"},
      {{}, "2024-06-01T12:00:00Z", R"({"from_snapshot":true,"snapshot_taken_at":"2024-06-01T12:00:00Z"})"},
      {"us-east", "t", R"({"region":"us-east","from_snapshot":true,"snapshot_taken_at":"t"})"},
  };
  for (const auto& c : cases) {
    fake.reset();
    queue_phones({phone_json("ph-1", "alpha")});
    fake.queue("POST", "/phones/ph-1/move", json_answer(phone_json("ph-1", "alpha")));
    const CommandOutput out = run([&] { return phone_move(*client, "alpha", c.region, c.snapshot); });
    EXPECT_TRUE(out.text.starts_with("Move scheduled.\n"));
    EXPECT_EQ(sent("POST", "/phones/ph-1/move").at(0).body, c.body);
  }

  // The refusal carries the snapshot time that a later move can restore.
  queue_phones({phone_json("ph-1", "alpha")});
  // The 409 refusal's reason and snapshot time are copied into the error JSON; unlike the credits
  // refusal, its message gets no parenthesis.
  fake.queue("POST", "/phones/ph-1/move",
             refusal(409, "cluster_unavailable", R"("reason":"maintenance","snapshot_taken_at":"2024-06-01T12:00:00Z")"));
  const AppError e = failure([&] { return phone_move(*client, "alpha", std::string("ap-south"), std::nullopt); });
  EXPECT_EQ(compact(error_json(e)),
            R"({"error":{"code":"cluster_unavailable","message":"cluster unavailable: refused","reason":"maintenance",)"
            R"("snapshot_taken_at":"2024-06-01T12:00:00Z","status":409}})");
}

}  // namespace
}  // namespace jorvanteli::cli::ops
