// Name resolution: the UUID shape, the matching tiers of phones, macros and
// bindings, and the phone lookup against the fake service (paging, direct
// fetches, failures).
#include <gtest/gtest.h>

#include "phones_fake.hpp"
#include "resolve.hpp"

namespace jorvanteli::cli {
namespace {

using testing::FakeServiceTest;
using testing::json_answer;
using testing::page_json;
using testing::phone_json;

// Builds a phone with just an id and a name, the two fields match_phone compares.
api::Phone phone(std::string id, std::string name) {
  api::Phone p;
  p.id = std::move(id);
  p.name = std::move(name);
  return p;
}

// is_uuid_shaped wants exactly 36 bytes, with "-" at offsets 8, 13, 18 and 23 and hex digits in
// either case everywhere else; any other length, separator or letter fails.
TEST(ResolveTest, UuidShape) {
  struct Case {
    std::string_view text;
    bool uuid;
  };
  const Case cases[] = {
      {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
      {"00000000-0000-0000-0000-000000000000", true},
      {"0f8fad5b-d9cb-469f-a16570867728950e0", false},  // 36 bytes, no "-" at 23
      {"0f8fad5b-d9cb-469f-a165-70867728950", false},   // 35 bytes
      {"0f8fad5b-d9cb-469f-a165-70867728950e0", false},
      {"0f8fad5g-d9cb-469f-a165-70867728950e", false},
      {"0f8fad5b+d9cb-469f-a165-70867728950e", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_uuid_shaped(c.text), c.uuid) << c.text;
}

// What a reference resolves to among the same five phones: an id, or the
// error's code and message.
TEST(ResolveTest, PhoneMatchingTiers) {
  // The set holds two names differing only in case, one name equal to another phone's id, a
  // non-ASCII name and a three-byte id.
  const std::vector<api::Phone> phones = {
      phone("abcd1234", "Web"),    phone("abcd9999", "web"),   phone("ffff0000", "abcd1234"),
      phone("e1e1e1e1", "Écran"),  phone("abc", "short-id"),
  };
  struct Case {
    std::string_view ref;
    std::string_view id;  // empty: fails
    std::string_view error = {};
  };
  // match_phone trims the reference, a trailing no-break space included, and returns an exact
  // byte-for-byte id at once. Otherwise it gathers id prefixes of four bytes or more together with
  // whole names in any letter case, É and é alike. "abcd" does not reach the name "abcd1234",
  // while "ABCD1234" finds it by name. It fails with not_found on no match and ambiguous on
  // several, listed as "id (name)" in list order.
  const Case cases[] = {
      // An exact id wins over another phone's name and over prefixes.
      {"abcd1234", "abcd1234"},
      {"  abcd1234\u00a0", "abcd1234"},
      {"ffff", "ffff0000"},
      {"abcd9", "abcd9999"},
      // Three bytes: exact id or name only, never a prefix.
      {"fff", "", "not_found: no phone matches \"fff\""},
      {"abc", "abc"},
      {"écran", "e1e1e1e1"},
      {"ÉCRAN", "e1e1e1e1"},
      {"SHORT-ID", "abc"},
      // Prefixes and names together.
      {"abcd", "", "ambiguous: \"abcd\" matches several phones: abcd1234 (Web), abcd9999 (web); use the id"},
      {"WEB", "", "ambiguous: \"WEB\" matches several phones: abcd1234 (Web), abcd9999 (web); use the id"},
      // Ids compare byte for byte; names in any letter case.
      {"ABCD1234", "ffff0000"},
      {"ABCD9999", "", "not_found: no phone matches \"ABCD9999\""},
      {"nothing", "", "not_found: no phone matches \"nothing\""},
  };
  // A failing case must have an empty expected id; the code and message are joined as "code:
  // message" for one comparison.
  for (const auto& c : cases) {
    try {
      const api::Phone& got = match_phone(phones, c.ref);
      EXPECT_EQ(got.id, c.id) << c.ref;
    } catch (const AppError& e) {
      EXPECT_TRUE(c.id.empty()) << c.ref << ": " << e.what();
      EXPECT_EQ(std::string(error_code(e)) + ": " + e.what(), c.error) << c.ref;
    }
  }
}

// match_macro checks an exact id first, so "s-100" returns s-100 although s-1000 starts with it
// and s-2000 is named "s-100". Otherwise prefixes and names compete, so "s-10" finds s-100 and
// s-1000, but not s-2000, whose name must match whole.
TEST(ResolveTest, MacroMatchingLetsAnExactIdWin) {
  std::vector<api::ScriptSummary> scripts(3);
  scripts[0].id = "s-100";
  scripts[0].name = "Farm";
  scripts[1].id = "s-1000";
  scripts[1].name = "Fish";
  scripts[2].id = "s-2000";
  scripts[2].name = "s-100";
  EXPECT_EQ(match_macro(scripts, "s-100").id, "s-100");
  EXPECT_EQ(match_macro(scripts, "fish").id, "s-1000");
  try {
    match_macro(scripts, "s-10");
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(error_code(e), "ambiguous");
    EXPECT_STREQ(e.what(),
                 "\"s-10\" matches several macros: s-100 (Farm), s-1000 (Fish); use the id");
  }
  // No empty check for macros: an empty reference just matches nothing.
  EXPECT_THROW(match_macro(scripts, "  "), AppError);
}

// match_binding puts binding ids, macro ids and macro names in one pool with no exact-id step, so
// "b-7777" is ambiguous: it is both a binding id and b-8888's macro name. "s-2" finds b-8888
// through its macro id and "b-99" is a binding-id prefix. "b-" is a prefix of every binding id yet
// matches nothing, so a prefix that short is not tried.
TEST(ResolveTest, BindingMatchingIsOneTier) {
  std::vector<api::AutomationBinding> bindings(3);
  bindings[0].binding_id = "b-7777";
  bindings[0].script_id = "s-1";
  bindings[0].script_name = "Farm";
  bindings[1].binding_id = "b-8888";
  bindings[1].script_id = "s-2";
  bindings[1].script_name = "b-7777";
  bindings[2].binding_id = "b-9999";  // no macro id or name

  struct Case {
    std::string_view ref;
    std::string_view id;  // empty: fails with `message`
    std::string_view message = {};
  };
  const Case cases[] = {
      {"farm", "b-7777"},
      {"s-2", "b-8888"},
      {"b-8888", "b-8888"},
      {"b-99", "b-9999"},
      // An exact binding id does not win over another binding's macro name.
      {"b-7777", "", "\"b-7777\" matches several macro bindings: b-7777 (Farm), b-8888 (b-7777); use the id"},
      {"b-", "", "no macro binding matches \"b-\""},
  };
  for (const auto& c : cases) {
    try {
      EXPECT_EQ(match_binding(bindings, c.ref).binding_id, c.id) << c.ref;
    } catch (const AppError& e) {
      EXPECT_EQ(e.what(), c.message) << c.ref;
    }
  }
  // A copy of the macro-less binding under a new id makes "b-99" match two bindings, and a binding
  // with no macro name is listed as "(unnamed)".
  bindings.push_back(bindings[2]);
  bindings.back().binding_id = "b-9998";
  try {
    match_binding(bindings, "b-99");
    FAIL();
  } catch (const AppError& e) {
    EXPECT_STREQ(e.what(), "\"b-99\" matches several macro bindings: b-9999 (unnamed), b-9998 (unnamed); use the id");
  }
}

using ResolveServiceTest = FakeServiceTest;

// list_all_phones asks for 100 phones at a time, moving the offset by 100, and stops once the
// phones read reach the total: 250 phones take offsets 0, 100 and 200.
TEST_F(ResolveServiceTest, ListingReadsPagesOfAHundred) {
  std::vector<std::string> all;
  for (int i = 0; i < 250; ++i) all.push_back(phone_json("p-" + std::to_string(i), "n"));
  for (int start : {0, 100, 200}) {
    // Splits the 250 phones into pages of 100, 100 and 50, each answer claiming a total of 250.
    std::vector<std::string> page(all.begin() + start, all.begin() + std::min(start + 100, 250));
    fake.queue("GET", "/phones", json_answer(page_json(page, 250)));
  }
  const auto phones = run([&] { return list_all_phones(*client); });
  ASSERT_EQ(phones.size(), 250u);
  EXPECT_EQ(phones[249].id, "p-249");
  const auto reqs = sent("GET", "/phones");
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].raw_query, "limit=100&offset=0");
  EXPECT_EQ(reqs[1].raw_query, "limit=100&offset=100");
  EXPECT_EQ(reqs[2].raw_query, "limit=100&offset=200");
}

TEST_F(ResolveServiceTest, ListingStopsAtAnEmptyPageOrAMissingTotal) {
  // total promises more, but an empty page ends the listing.
  fake.queue("GET", "/phones", json_answer(page_json({phone_json("p-1", "a")}, 500)));
  fake.queue("GET", "/phones", json_answer(page_json({}, 500)));
  EXPECT_EQ(run([&] { return list_all_phones(*client); }).size(), 1u);
  EXPECT_EQ(sent("GET", "/phones").size(), 2u);

  fake.reset();
  // Without a total, the first page is taken as the whole list and no second request is sent.
  fake.queue("GET", "/phones", json_answer(page_json({phone_json("p-1", "a"), phone_json("p-2", "b")}, {})));
  EXPECT_EQ(run([&] { return list_all_phones(*client); }).size(), 2u);
  EXPECT_EQ(sent("GET", "/phones").size(), 1u);

  // A total below what one page held.
  fake.reset();
  fake.queue("GET", "/phones", json_answer(page_json({phone_json("p-1", "a"), phone_json("p-2", "b")}, 1)));
  EXPECT_EQ(run([&] { return list_all_phones(*client); }).size(), 2u);
  // Both phones are kept even though the total says 1, and no further page is asked for.
  EXPECT_EQ(sent("GET", "/phones").size(), 1u);
}

// A failed later page discards the 100 phones already read: the 503 refusal surfaces as an Api
// error with code unavailable, and a 204 page fails to decode as bad_response.
TEST_F(ResolveServiceTest, ListingFailsWholeAtTheFirstBadPage) {
  std::vector<std::string> page;
  for (int i = 0; i < 100; ++i) page.push_back(phone_json("p-" + std::to_string(i), "n"));
  fake.queue("GET", "/phones", json_answer(page_json(page, 300)));
  fake.queue("GET", "/phones", testing::refusal(503, "maintenance"));
  AppError e = failure([&] { return list_all_phones(*client); });
  EXPECT_EQ(e.kind(), AppError::Kind::Api);
  EXPECT_EQ(error_code(e), "unavailable");

  fake.reset();
  fake.queue("GET", "/phones", test::Answer{204, {}, ""});
  e = failure([&] { return list_all_phones(*client); });
  EXPECT_EQ(error_code(e), "bad_response");
  EXPECT_STREQ(e.what(), "decode: empty response body");
}

TEST_F(ResolveServiceTest, BlankReferenceSendsNothing) {
  // Once trimmed, the reference is blank, the ideographic space U+3000 included, so the command
  // fails with invalid_argument and no request goes out.
  const AppError e = failure([&] { return resolve_phone(*client, " \t\u3000"); });
  EXPECT_EQ(error_code(e), "invalid_argument");
  EXPECT_STREQ(e.what(), "which phone? pass its id or name");
  EXPECT_TRUE(sent("").empty());
}

TEST_F(ResolveServiceTest, UuidReferenceIsFetchedDirectly) {
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  // A trimmed UUID-shaped reference skips the listing and is fetched with GET /phones/<id>.
  fake.queue("GET", "/phones/" + id, json_answer(phone_json("server-id", "alpha")));
  // No comparison with the answer's id: the service's phone is the answer.
  EXPECT_EQ(run([&] { return resolve_phone(*client, "  " + id + " "); }).id, "server-id");
  EXPECT_TRUE(sent("GET", "/phones").empty());
  ASSERT_EQ(sent("GET").size(), 1u);

  // The service's 404 is this command's own not_found; other failures pass.
  fake.queue("GET", "/phones/" + id, testing::refusal(404, "not_found"));
  AppError e = failure([&] { return resolve_phone(*client, id); });
  EXPECT_EQ(e.kind(), AppError::Kind::NotFound);
  EXPECT_EQ(std::string(e.what()), "no phone matches \"" + id + "\"");
  fake.queue("GET", "/phones/" + id, testing::refusal(401, "invalid_token"));
  // After the 401 the client tries POST /auth/refresh; with that refused too, the failure stays an
  // Api error instead of becoming not_found.
  fake.queue("POST", "/auth/refresh", testing::refusal(401, "invalid_grant"));
  e = failure([&] { return resolve_phone(*client, id); });
  EXPECT_EQ(e.kind(), AppError::Kind::Api);
}

TEST_F(ResolveServiceTest, OtherReferencesAreMatchedInTheList) {
  // A reference that is not UUID-shaped goes through the listing and match_phone: "ALPHA" hits
  // both names, while "ph-2" is an exact id.
  queue_phones({phone_json("ph-1", "alpha"), phone_json("ph-2", "Alpha")});
  const AppError e = failure([&] { return resolve_phone(*client, "ALPHA"); });
  EXPECT_STREQ(e.what(), "\"ALPHA\" matches several phones: ph-1 (alpha), ph-2 (Alpha); use the id");
  queue_phones({phone_json("ph-1", "alpha"), phone_json("ph-2", "Alpha")});
  EXPECT_EQ(run([&] { return resolve_phone(*client, "ph-2"); }).name, "Alpha");
}

TEST_F(ResolveServiceTest, MacroAndBindingLookupsSendOneRequest) {
  fake.queue("GET", "/automations",
             json_answer(R"({"scripts":[{"id":"s-1","name":"Farm"},{"id":"s-2","name":"Fish"}]})"));
  // resolve_macro reads /automations once and matches the trimmed " fish " against the scripts by
  // name.
  EXPECT_EQ(run([&] { return resolve_macro(*client, " fish "); }).id, "s-2");

  fake.queue("GET", "/phones/ph 1/automations",
             json_answer(R"({"bindings":[{"binding_id":"b-1","phone_id":"ph 1","script_id":"s-1",)"
                         R"("script_name":"Farm","desired_state":"running"}]})"));
  // The phone argument goes into the path as given, with no listing, and its space is sent encoded
  // as %20; "FARM" matches the binding's macro name.
  EXPECT_EQ(run([&] { return resolve_binding(*client, "ph 1", "FARM"); }).binding_id, "b-1");
  const auto reqs = sent("GET", "/phones/ph 1/automations");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].raw_path, "/phones/ph%201/automations");

  // A refusal of the macro list passes through with its own code, forbidden.
  fake.queue("GET", "/automations", testing::refusal(403, "forbidden"));
  EXPECT_EQ(error_code(failure([&] { return resolve_macro(*client, "x"); })), "forbidden");
}

}  // namespace
}  // namespace jorvanteli::cli
