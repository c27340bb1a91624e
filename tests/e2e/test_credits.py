"""The credit commands end to end: balance, history pages, buying and
redeeming codes."""
import json


def test_balance(jv, fake):
    r = jv("credits", "balance")
    assert (r.code, r.err) == (0, "")
    assert r.out == (
        "Balance: 120 credits\n"
        "\n"
        "PACKAGE  NAME         CREDITS  PRICE\n"
        "p-100    100 credits  100      4.99 EUR\n"
        "p-500    500 credits  550      19.99 EUR\n")
    doc = jv("credits", "balance", "--json").json()
    assert list(doc) == ["balance", "checkout_enabled", "merchant", "packages"]
    assert list(doc["merchant"]) == ["buyer_agreement_url", "name", "privacy_url", "terms_url"]
    assert list(doc["packages"][0]) == ["bonus_credits", "credits", "currency", "name", "price_cents",
                                        "product_id", "slug", "total_credits"]

    # A negative price keeps its sign in front of the whole amount.
    fake.queue("GET", "/credits", json=dict(doc, packages=[dict(doc["packages"][0], price_cents=-5,
                                                                  currency="eur")]))
    assert jv("credits", "balance").out.endswith("\np-100    100 credits  100      -0.05 EUR\n")

    closed = dict(doc, checkout_enabled=False, packages=[dict(doc["packages"][0], price_cents=-5)])
    fake.queue("GET", "/credits", json=closed, times=2)
    assert jv("credits", "balance").out == "Balance: 120 credits\n\nBuying credits is closed right now.\n"
    assert jv("credits", "balance", "--json").json()["packages"][0]["price_cents"] == -5


def test_history_pages(jv, fake):
    r = jv("credits", "history", "--limit", "1")
    assert r.out == (
        "WHEN                  CHANGE  KIND           FOR    BALANCE\n"
        "2024-05-02T00:00:00Z  -100    phone_monthly  alpha  120\n"
        "(more: --before l-2)\n")
    assert fake.requests("GET", "/credits/ledger")[0].query == [("limit", "1")]
    doc = jv("credits", "history", "--before", "l-2", "--json").json()
    assert doc == {"next_cursor": None, "entries": [{
        "balance_after": 220, "created_at": "2024-05-01T00:00:00Z", "delta": 220, "id": "l-1",
        "instance_id": None, "kind": "purchase", "note": "checkout", "phone_name": None}]}
    assert fake.requests("GET", "/credits/ledger")[1].query == [("before", "l-2")]
    assert "  +220    purchase       checkout  220\n" in jv("credits", "history").out


def test_buy_prints_the_checkout_link(jv, fake):
    r = jv("credits", "buy", " LARGE ")
    assert r.code == 0, r.err
    assert r.out == (
        "package   500 credits (550 credits)\n"
        "price     19.99 EUR\n"
        "pay here  https://pay.example/checkout/p-500\n"
        "sold by   Example Merchant\n")
    assert fake.requests("POST", "/credits/checkout")[0].json() == {"product_id": "p-500",
                                                                     "return_path": "/billing"}
    assert jv("credits", "buy", "p-100", "--json").json() == {
        "checkout_url": "https://pay.example/checkout/p-100", "credits": 100, "currency": "EUR",
        "merchant": "Example Merchant", "price_cents": 499, "product_id": "p-100"}
    r = jv("credits", "buy", "gold", "--json")
    assert r.code == 1
    assert r.error() == {"code": "not_found", "message": 'no credit package matches "gold"'}


def test_redeem(jv, fake):
    r = jv("redeem", "https://app.example/join?invite=GIFT50&utm=x")
    assert (r.code, r.out) == (0, "Redeemed: 50 credits.\n")
    assert fake.requests("POST", "/redeem")[0].json() == {"code": "GIFT50"}
    assert jv("redeem", " PHONE2 ", "--json").json() == {
        "credits_granted": 0,
        "voucher": {"created_at": "2024-06-01T00:00:00Z", "duration_days": None, "id": "v-9", "tier": 2}}
    r = jv("redeem", "GIFT50", "--json")
    assert r.code == 1
    assert r.error()["code"] == "not_found"
    assert "v-9      2     permanent" in jv("phones", "vouchers").out
    assert json.loads(jv("credits", "balance", "--json").out)["balance"] == 170
