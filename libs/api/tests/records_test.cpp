// Service records: object and array forms, defaults, exact failure messages
// and the JSON output forms.
#include <gtest/gtest.h>

#include "jorvanteli/api/records/account.hpp"
#include "jorvanteli/api/records/automations.hpp"
#include "jorvanteli/api/records/credits.hpp"
#include "jorvanteli/api/records/phone.hpp"
#include "jorvanteli/api/records/scripts.hpp"
#include "jorvanteli/json/writer.hpp"

namespace jorvanteli::api {
namespace {

// The decoding failure's display text, or "ok".
template <class T>
std::string failure(std::string_view body) {
  try {
    (void)json::decode<T>(body);
  } catch (const json::DecodeError& e) {
    return e.display();
  }
  return "ok";
}

struct FailCase {
  std::string body;
  std::string error;
};

template <class T>
void expect_failures(std::initializer_list<FailCase> cases) {
  for (const auto& c : cases) EXPECT_EQ(failure<T>(c.body), c.error) << c.body;
}

std::string out(const json::Value& v) { return json::to_string(v); }

TEST(AccountRecords, Decode) {
  auto user = json::decode<AuthUser>(R"({"id":"u","credit_balance":-25,"extra":[{"deep":[1]}]})");
  EXPECT_EQ(user.id, "u");
  EXPECT_EQ(user.name, "");
  EXPECT_EQ(user.credit_balance, -25);
  EXPECT_FALSE(user.email_2fa_enabled);
  EXPECT_EQ(json::decode<AuthUser>(R"(["u"])").id, "u");
  expect_failures<AuthUser>({
      {R"({"name":"x"})", "missing field `id` at line 1 column 12"},
      {R"({"ID":"u"})", "missing field `id` at line 1 column 10"},
      {"[]", "invalid length 0, expected struct AuthUser with 5 elements at line 1 column 2"},
      {R"({"id":"u","id":"u"})", "duplicate field `id` at line 1 column 15"},
      {R"({"id":"u","name":null})", "invalid type: null, expected a string at line 1 column 22"},
      {R"({"id":"u","credit_balance":12.5})", "invalid type: floating point `12.5`, expected i64 at line 1 column 32"},
      {R"({"id":"u","credit_balance":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 47"},
      {"5", "invalid type: integer `5`, expected struct AuthUser at line 1 column 1"},
  });
  EXPECT_EQ(out(auth_user_to_value(AuthUser{"u"})),
            R"({"credit_balance":0,"email":"","email_2fa_enabled":false,"id":"u","name":""})");

  auto grant = read_session_grant(" {\"user\":[\"u\"],\"access_token\":\"a\",\"refresh_token\":\"r\"}\n");
  EXPECT_EQ(grant.user.id, "u");
  EXPECT_EQ(grant.token_type, "");
  EXPECT_EQ(grant.expires_in, 0);
  expect_failures<SessionGrant>({
      {R"({"user":{"id":"u"},"access_token":"a"})", "missing field `refresh_token` at line 1 column 38"},
      {R"({"user":{},"access_token":"a","refresh_token":"r"})", "missing field `id` at line 1 column 11"},
      {R"({"user":["u"],"access_token":"a","refresh_token":"r"} {})", "trailing characters at line 1 column 55"},
      {"  \n", "EOF while parsing a value at line 2 column 0"},
  });

  // The grant's strings are tokens: its decoding errors never quote them.
  for (const auto& [body, error] : std::initializer_list<std::pair<std::string, std::string>>{
           {R"(["AT-x","RT-x"])", "invalid type: string, expected struct AuthUser at line 1 column 8"},
           {R"({"user":{"id":"u"},"access_token":"AT-x","refresh_token":["RT-x"]})",
            "invalid type: sequence, expected a string at line 1 column 58"},
       }) {
    try {
      read_session_grant(body);
      ADD_FAILURE() << body;
    } catch (const json::DecodeError& e) {
      EXPECT_EQ(e.display(), error);
    }
  }

  auto start = json::decode<DeviceLoginStart>(R"({"device_code":"d","user_code":"U","verification_uri":"v","expires_in":600})");
  EXPECT_EQ(start.interval, 5u);
  EXPECT_EQ(start.verification_uri_complete, std::nullopt);
  EXPECT_EQ(json::decode<DeviceLoginStart>(R"(["d","U","v",null,600])").interval, 5u);
  expect_failures<DeviceLoginStart>({
      {R"(["d","U","v"])", "invalid length 4, expected struct DeviceLoginStart with 6 elements at line 1 column 13"},
      {R"({"device_code":"d","user_code":"U","verification_uri":"v","expires_in":-1})",
       "invalid value: integer `-1`, expected u64 at line 1 column 74"},
      {R"({"device_code":"d","user_code":"U","verification_uri":"v"})", "missing field `expires_in` at line 1 column 58"},
  });

  auto grant_error = json::decode<GrantError>(R"({"code":"slow_down","error":"authorization_pending"})");
  EXPECT_EQ(grant_error.code_text(), "slow_down");
  EXPECT_EQ(json::decode<GrantError>(R"({"error":"slow_down","interval":null})").code_text(), "slow_down");
  EXPECT_EQ(json::decode<GrantError>("{}").code_text(), std::nullopt);

  auto session = json::decode<SessionSummary>(R"({"id":"s","client_name":null})");
  EXPECT_EQ(session.client_name, std::nullopt);
  EXPECT_FALSE(session.current);
  for (const char* body : {"{}", "[]"}) {
    auto totp = json::decode<TotpStatus>(body);
    EXPECT_FALSE(totp.enabled);
    EXPECT_EQ(totp.created_at, std::nullopt);
  }
}

TEST(PhoneRecords, Decode) {
  auto only_id = json::decode<Phone>(R"({"id":"p"})");
  auto array_id = json::decode<Phone>(R"(["p"])");
  for (const auto& p : {only_id, array_id}) {
    EXPECT_EQ(p.id, "p");
    EXPECT_EQ(p.tier, std::nullopt);
    EXPECT_EQ(p.plan, PhonePlan::Monthly);
    EXPECT_EQ(p.maintenance_failure, std::nullopt);
    EXPECT_EQ(p.cancel_refund_credits, std::nullopt);
    EXPECT_EQ(p.storage_gib, 0);
  }
  auto full = json::decode<Phone>(
      R"({"id":"p","tier":3,"plan":{"permanent":null},"cluster":null,"storage_gib":-1,
          "maintenance_failure":{"kind":"move"},"cancel_refund_credits":-5,"zzz":{"a":[[[]]]}})");
  EXPECT_EQ(full.tier, 3);
  EXPECT_EQ(full.plan, PhonePlan::Permanent);
  EXPECT_EQ(full.storage_gib, -1);
  EXPECT_EQ(full.maintenance_failure->kind, "move");
  EXPECT_EQ(full.maintenance_failure->failed_at, "");
  EXPECT_EQ(full.cancel_refund_credits, -5);
  EXPECT_EQ(json::decode<Phone>(R"({"id":"p","plan":"trial"})").plan, PhonePlan::Trial);
  expect_failures<Phone>({
      {"{}", "missing field `id` at line 1 column 2"},
      {"[]", "invalid length 0, expected struct Phone with 29 elements at line 1 column 2"},
      {R"({"id":"p","tier":256})", "invalid value: integer `256`, expected u8 at line 1 column 21"},
      {R"({"id":"p","tier":-1})", "invalid value: integer `-1`, expected u8 at line 1 column 20"},
      {R"({"id":"p","plan":"voucher"})",
       "unknown variant `voucher`, expected one of `monthly`, `trial`, `permanent` at line 1 column 27"},
      {R"({"id":"p","plan":null})", "expected value at line 1 column 18"},
      {R"({"id":"p","name":null})", "invalid type: null, expected a string at line 1 column 22"},
      {R"({"id":"p","storage_gib":2147483648})", "invalid value: integer `2147483648`, expected i32 at line 1 column 35"},
      {R"({"id":"p","storage_gib":32.0})", "invalid type: floating point `32.0`, expected i32 at line 1 column 29"},
      {R"({"id":"p","maintenance_failure":{"failed_at":"t"}})", "missing field `kind` at line 1 column 50"},
      {R"({"id":"p","id":"p"})", "duplicate field `id` at line 1 column 15"},
  });
  json::Value v = phone_to_value(only_id);
  EXPECT_EQ(v.size(), 29u);
  EXPECT_TRUE(v.find("tier")->is_null());
  EXPECT_TRUE(v.find("maintenance_failure")->is_null());
  EXPECT_TRUE(v.find("cancel_refund_credits")->is_null());
  EXPECT_EQ(*v.find("plan")->as_string(), "monthly");
  EXPECT_EQ(out(*phone_to_value(full).find("maintenance_failure")), R"({"failed_at":"","kind":"move"})");

  auto voucher = json::decode<PhoneVoucher>(R"({"id":"v","tier":2})");
  EXPECT_EQ(out(phone_voucher_to_value(voucher)), R"({"created_at":"","duration_days":null,"id":"v","tier":2})");
  expect_failures<PhoneVoucher>({
      {R"({"id":"v"})", "missing field `tier` at line 1 column 10"},
      {R"(["v"])", "invalid length 1, expected struct PhoneVoucher with 4 elements at line 1 column 5"},
  });

  auto target = json::decode<AutoclickerTarget>(R"({"x":1,"y":0.25})");
  EXPECT_EQ(target.x, 1.0);
  EXPECT_EQ(target.y, 0.25);
  auto view = json::decode<AutoclickerView>(R"({"enabled":true,"rate":5,"target":[0.5,0.5]})");
  EXPECT_EQ(view.binding_id, std::nullopt);
  EXPECT_FALSE(view.running);
  view.target.x = std::numeric_limits<double>::infinity();
  EXPECT_EQ(out(autoclicker_to_value(view)),
            R"({"binding_id":null,"enabled":true,"rate":5,"running":false,"target":{"x":null,"y":0.5}})");
  expect_failures<AutoclickerView>({
      {"{}", "missing field `enabled` at line 1 column 2"},
      {R"({"enabled":true,"rate":-1,"target":[0,0]})", "invalid value: integer `-1`, expected u32 at line 1 column 26"},
      {R"({"enabled":true,"rate":1,"target":[0,0]} [])", "trailing characters at line 1 column 42"},
  });
  expect_failures<AutoclickerTarget>({{R"({"x":1})", "missing field `y` at line 1 column 7"}});

  auto page = json::decode<PhoneListResponse>("{}");
  EXPECT_TRUE(page.phones.empty());
  EXPECT_EQ(page.total, 0);
  auto cancel = json::decode<CancelPhoneResponse>(R"({"phone_id":"ignored","refunded_credits":7})");
  cancel.phone_id = "p";
  EXPECT_EQ(out(cancel_phone_to_value(cancel)), R"({"balance":0,"phone_id":"p","refunded_credits":7})");
  EXPECT_EQ(out(extend_phone_to_value(json::decode<ExtendPhoneResponse>("{}"))), R"({"balance":0,"phone":null})");
  expect_failures<PhoneTierOption>({{"{}", "missing field `tier` at line 1 column 2"}});
  expect_failures<PhoneRegionOption>({{"{}", "missing field `region` at line 1 column 2"}});
  expect_failures<PhoneMoveTarget>({{"{}", "missing field `region` at line 1 column 2"}});
  expect_failures<StreamTicket>({{"{}", "missing field `token` at line 1 column 2"}});
}

TEST(CreditRecords, Decode) {
  auto info = json::decode<CreditsInfo>("{}");
  EXPECT_EQ(info.balance, 0);
  EXPECT_TRUE(info.packages.empty());
  EXPECT_FALSE(info.checkout_enabled);
  EXPECT_EQ(info.merchant.name, "");
  auto two = json::decode<CreditsInfo>(R"([5,[{"product_id":"p","price_cents":999}]])");
  EXPECT_EQ(two.balance, 5);
  EXPECT_EQ(two.packages.at(0).price_cents, 999);
  EXPECT_EQ(out(credits_info_to_value(info)),
            R"({"balance":0,"checkout_enabled":false,"merchant":{"buyer_agreement_url":"","name":"","privacy_url":"","terms_url":""},"packages":[]})");
  expect_failures<CreditsInfo>({
      {R"({"merchant":null})", "invalid type: null, expected struct PaymentMerchant at line 1 column 17"},
      {R"({"packages":null})", "invalid type: null, expected a sequence at line 1 column 17"},
      {R"({"packages":[{"product_id":"a"},{"slug":"b"}]})", "missing field `product_id` at line 1 column 45"},
      {R"({"packages":[{"product_id":"a","price_cents":9.99}]})",
       "invalid type: floating point `9.99`, expected i64 at line 1 column 50"},
      {"true", "invalid type: boolean `true`, expected struct CreditsInfo at line 1 column 4"},
  });
  expect_failures<CreditPackage>({{"[]", "invalid length 0, expected struct CreditPackage with 8 elements at line 1 column 2"}});
  expect_failures<CheckoutResponse>({
      {R"({"URL":"x","checkout_url":"y"})", "missing field `url` at line 1 column 30"},
      {"[]", "invalid length 0, expected struct CheckoutResponse with 1 element at line 1 column 2"},
  });
  expect_failures<CreditLedgerEntry>({
      {"{}", "missing field `id` at line 1 column 2"},
      {R"({"id":"e","kind":null})", "invalid type: null, expected a string at line 1 column 22"},
  });
  auto entry = json::decode<CreditLedgerEntry>(R"({"id":"e","delta":-30,"balance_after":-2,"note":null})");
  EXPECT_EQ(entry.delta, -30);
  EXPECT_EQ(entry.balance_after, -2);
  EXPECT_EQ(entry.note, std::nullopt);
  auto ledger = json::decode<CreditLedgerPage>("{}");
  EXPECT_TRUE(ledger.entries.empty());
  EXPECT_EQ(ledger.next_cursor, std::nullopt);
  auto redeem = json::decode<RedeemCodeResponse>(R"({"voucher":null})");
  EXPECT_EQ(redeem.voucher, std::nullopt);
  EXPECT_EQ(json::decode<RedeemCodeResponse>(R"({"voucher":["v",1]})").voucher->tier, 1);
}

TEST(ScriptRecords, Decode) {
  auto detail = json::decode<ScriptDetail>(R"({"id":"s","graph":{"b":1,"a":[1.50, 2]},"options":{},"permissions":null})");
  EXPECT_TRUE(detail.can_edit && detail.can_view_source && detail.can_export && detail.can_publish);
  EXPECT_EQ(detail.graph->text, R"({"a":[1.5,2],"b":1})");
  EXPECT_EQ(detail.options->text, "{}");
  EXPECT_EQ(detail.permissions, std::nullopt);
  // The three kept documents read alike: null is no document.
  const auto nulls = json::decode<ScriptDetail>(R"({"id":"s","graph":null,"options":null,"permissions":null})");
  EXPECT_EQ(nulls.graph, std::nullopt);
  EXPECT_EQ(nulls.options, std::nullopt);
  EXPECT_EQ(nulls.permissions, std::nullopt);
  EXPECT_FALSE(json::decode<ScriptDetail>(R"({"id":"s","can_edit":false})").can_edit);
  auto twelve = json::decode<ScriptDetail>(R"(["s","n",null,1,"t",null,null,null,false,false,true,false])");
  EXPECT_FALSE(twelve.can_edit);
  EXPECT_TRUE(twelve.can_export && twelve.can_publish);
  expect_failures<ScriptDetail>({
      {R"({"id":"s","can_edit":null})", "invalid type: null, expected a boolean at line 1 column 26"},
      {R"({"id":"s","version":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 40"},
      {R"({"id":"s","version":3.0})", "invalid type: floating point `3.0`, expected i64 at line 1 column 24"},
  });
  EXPECT_EQ(json::decode<ScriptDetail>(R"({"id":"s","version":-1})").version, -1);
  EXPECT_EQ(out(*script_detail_to_value(detail).find("graph")), R"({"a":[1.5,2],"b":1})");
  EXPECT_TRUE(script_detail_to_value(detail).find("permissions")->is_null());

  for (const char* body : {"{}", "[]"}) EXPECT_TRUE(json::decode<ScriptListResponse>(body).scripts.empty());
  expect_failures<ScriptListResponse>({{R"({"scripts":null})", "invalid type: null, expected a sequence at line 1 column 16"}});
  auto summary = json::decode<ScriptSummary>(R"(["s"])");
  EXPECT_EQ(summary.id, "s");
  EXPECT_FALSE(summary.source_hidden);
  expect_failures<ScriptSummary>({{"[]", "invalid length 0, expected struct ScriptSummary with 12 elements at line 1 column 2"}});
  auto updated = json::decode<UpdatedScriptResponse>(R"(["t",7])");
  EXPECT_EQ(updated.updated_at, "t");
  EXPECT_EQ(updated.version, 7);

  auto listing = json::decode<PublishedListResponse>(R"({"published":[{"id":"l","installs":3}],"next_cursor":"c"})");
  EXPECT_EQ(listing.published.at(0).installs, 3);
  EXPECT_EQ(out(published_list_to_value(listing)).find(R"("next_cursor":"c")") != std::string::npos, true);
  expect_failures<PublishResponse>({{"{}", "missing field `id` at line 1 column 2"}});
  expect_failures<InstallResponse>({{"[]", "invalid length 0, expected struct InstallResponse with 2 elements at line 1 column 2"}});
  EXPECT_EQ(json::decode<UpdatePublishedResponse>("[4]").version, 4);
}

TEST(AutomationRecords, Decode) {
  auto pair = json::decode<AutomationBinding>(R"(["b","p"])");
  auto object = json::decode<AutomationBinding>(R"({"phone_id":"p","binding_id":"b","desired_state":"dancing"})");
  EXPECT_EQ(pair.binding_id, "b");
  EXPECT_EQ(pair.script_name, std::nullopt);
  EXPECT_EQ(object.desired_state, "dancing");
  EXPECT_EQ(json::decode<AutomationBinding>(R"(["b","p",null,null,"",false,false,false,[],[],[],-1])").revision, -1);
  expect_failures<AutomationBinding>({
      {"{}", "missing field `binding_id` at line 1 column 2"},
      {"[]", "invalid length 0, expected struct AutomationBinding with 12 elements at line 1 column 2"},
      {R"(["b","p",null,null,"",false,false,false,null])", "invalid type: null, expected a sequence at line 1 column 45"},
      {"5", "invalid type: integer `5`, expected struct AutomationBinding at line 1 column 1"},
  });
  EXPECT_EQ(out(binding_to_value(pair)),
            R"({"binding_id":"b","capabilities":[],"desired_state":"","has_options":false,"network_hosts":[],"phone_id":"p","requires":[],"revision":0,"running":false,"script_id":null,"script_name":null,"source_locked":false})");

  for (const char* body : {"{}", "[]", "[3]"}) {
    auto list = json::decode<AutomationListResponse>(body);
    EXPECT_TRUE(list.screen_read_available) << body;
    EXPECT_TRUE(list.bindings.empty());
  }
  EXPECT_FALSE(json::decode<AutomationListResponse>(R"({"screen_read_available":false})").screen_read_available);
  expect_failures<AutomationListResponse>({
      {R"({"screen_read_available":null})", "invalid type: null, expected a boolean at line 1 column 30"},
      {R"({"bindings":null})", "invalid type: null, expected a sequence at line 1 column 17"},
      {R"({"bindings":[["b","p"],{"binding_id":"c"}]})", "missing field `phone_id` at line 1 column 42"},
  });
  EXPECT_EQ(json::decode<AutomationListResponse>(R"({"x":)" + std::string(300, '[') + std::string(300, ']') + "}")
                .bindings.size(),
            0u);

  EXPECT_EQ(json::decode<DesiredStateResponse>(R"({"desired_state":"paused"})").desired_state, DesiredState::Paused);
  EXPECT_EQ(json::decode<DesiredStateResponse>(R"({"desired_state":{"paused":null}})").desired_state, DesiredState::Paused);
  expect_failures<DesiredStateResponse>({
      {R"({"desired_state":"started"})",
       "unknown variant `started`, expected one of `stopped`, `running`, `paused` at line 1 column 27"},
      {R"({"desired_state":null})", "expected value at line 1 column 18"},
      {R"({"desired_state":1})", "expected value at line 1 column 18"},
      {"{}", "missing field `desired_state` at line 1 column 2"},
      {"[]", "invalid length 0, expected struct DesiredStateResponse with 1 element at line 1 column 2"},
  });
  EXPECT_EQ(out(desired_state_to_value(DesiredState::Running)), R"("running")");

  auto options = json::decode<AutomationOptionsResponse>(R"({"definitions":[],"values":null,"overrides":{ }})");
  EXPECT_EQ(options.values.text, "null");
  EXPECT_EQ(options.overrides.text, "{}");
  EXPECT_EQ(options.revision, 0);
  EXPECT_FALSE(options.live);
  expect_failures<AutomationOptionsResponse>({
      {R"({"definitions":[],"values":{}})", "missing field `overrides` at line 1 column 30"},
      {R"({"definitions":)" + std::string(200, '[') + std::string(200, ']') + "}",
       "recursion limit exceeded at line 1 column 142"},
  });
}

}  // namespace
}  // namespace jorvanteli::api
