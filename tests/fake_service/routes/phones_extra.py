"""The rest of the phone and credit endpoints, over the phones, vouchers and
user balance of the other route modules.

State: "tiers" and "regions" (lists as the service sends them), "extend_cost"
(credits an extension costs), "ledger" (entries, newest first), "redeem_codes"
(code -> {"credits_granted": n} or {"voucher": {...}}), "created" (a counter
of created phones). Creating a phone costs its tier's monthly credits (none
with a voucher), extending costs "extend_cost"; both are refused with 402 when
the balance is short. Cancelling refunds the phone's cancel_refund_credits.
"""
import itertools
import json
import uuid

from aiohttp import web

from . import _tokens


def insufficient(required, balance):
    """The service's refusal of a charge the balance cannot cover."""
    return _tokens.error(402, "insufficient_credits", "not enough credits", required=required,
                         balance=balance)


def seed(state):
    state["tiers"] = [
        {"tier": 1, "name": "Basic", "available": True, "monthly_credits": 100, "trial_credits": 10,
         "max_fps": 30, "max_resolution": "720p"},
        {"tier": 2, "name": "Plus", "available": False, "monthly_credits": 250, "trial_credits": 25,
         "max_fps": 60, "max_resolution": "1080p"},
    ]
    state["regions"] = [
        {"region": "eu-west", "label": "Europe West", "available": True, "ping_url": "https://eu.ping.example"},
        {"region": "us-east", "label": "US East", "available": True},
        {"region": "ap-south", "label": "Asia South", "available": False, "ping_url": None},
    ]
    state["extend_cost"] = 100
    state["ledger"] = [
        {"id": "l-2", "delta": -100, "kind": "phone_monthly", "instance_id": "ph-1", "phone_name": "alpha",
         "note": None, "balance_after": 120, "created_at": "2024-05-02T00:00:00Z"},
        {"id": "l-1", "delta": 220, "kind": "purchase", "note": "checkout", "balance_after": 220,
         "created_at": "2024-05-01T00:00:00Z"},
    ]
    state["redeem_codes"] = {
        "GIFT50": {"credits_granted": 50},
        "PHONE2": {"voucher": {"id": "v-9", "tier": 2, "created_at": "2024-06-01T00:00:00Z"},
                   "credits_granted": 0},
    }
    state["created"] = 0


def setup(app, state):
    state.on_reset(seed)
    authed = _tokens.authed(state)
    stamp = itertools.count(1)

    def find(request):
        return state["phones"].get(request.match_info["id"])

    def not_found():
        return _tokens.error(404, "not_found", "phone not found")

    def charge(user, cost, kind, phone):
        user["credit_balance"] -= cost
        state["ledger"].insert(0, {"id": f"l-x{next(stamp)}", "delta": -cost, "kind": kind,
                                   "instance_id": phone["id"], "phone_name": phone["name"], "note": None,
                                   "balance_after": user["credit_balance"],
                                   "created_at": "2024-07-01T00:00:00Z"})

    @authed
    async def tiers(request, user):
        return web.json_response(state["tiers"])

    @authed
    async def regions(request, user):
        return web.json_response(state["regions"])

    @authed
    async def move_targets(request, user):
        phone = find(request)
        if phone is None:
            return not_found()
        return web.json_response([{"region": r["region"], "region_label": r["label"],
                                   "current": r["region"] == phone["region"], "available": r["available"]}
                                  for r in state["regions"]])

    @authed
    async def create(request, user):
        body = await request.json()
        tier = next((t for t in state["tiers"] if t["tier"] == body.get("tier")), None)
        if tier is None:
            return _tokens.error(422, "invalid_tier", "no such tier")
        voucher_id = body.get("voucher_id")
        cost = 0
        if voucher_id is not None:
            voucher = next((v for v in state["vouchers"] if v["id"] == voucher_id), None)
            if voucher is None:
                return _tokens.error(404, "not_found", "voucher not found")
            state["vouchers"].remove(voucher)
        else:
            cost = tier["monthly_credits"] if body.get("plan") == "monthly" else tier["trial_credits"]
            if user["credit_balance"] < cost:
                return insufficient(cost, user["credit_balance"])
        state["created"] += 1
        phone_id = str(uuid.UUID(int=state["created"]))
        phone = {
            "id": phone_id, "name": body.get("name") or f"phone-{state['created']}",
            "desired_state": "running", "current_state": "provisioning", "storage_gib": 32,
            "tier": tier["tier"], "region": body.get("region"), "cluster": None, "cluster_online": True,
            "update_available": False, "boot_completed": False, "apps_installed": False,
            "unresponsive": False, "plan": "permanent" if voucher_id else body.get("plan"),
            "paid_until": None, "expired": False, "auto_renews": body.get("plan") == "monthly",
            "cancel_refund_credits": None, "recreate_pending": False,
            "created_at": "2024-07-01T00:00:00Z", "updated_at": "2024-07-01T00:00:00Z",
        }
        state["phones"][phone_id] = phone
        if cost:
            charge(user, cost, "phone_monthly", phone)
        return web.json_response(phone, status=201)

    @authed
    async def cancel(request, user):
        phone = find(request)
        if phone is None:
            return not_found()
        refund = phone.get("cancel_refund_credits") or 0
        del state["phones"][phone["id"]]
        user["credit_balance"] += refund
        return web.json_response({"phone_id": phone["id"], "refunded_credits": refund,
                                  "balance": user["credit_balance"]})

    def changing(change):
        @authed
        async def handler(request, user):
            phone = find(request)
            if phone is None:
                return not_found()
            raw = await request.read()
            result = change(phone, json.loads(raw) if raw.strip() else {})
            return result if isinstance(result, web.Response) else web.json_response(phone)
        return handler

    def recreate(phone, _):
        phone["recreate_pending"] = True

    def restart(phone, _):
        phone["current_state"] = "restarting"

    def update(phone, _):
        phone["update_available"] = False
        phone["maintenance_kind"] = "update"

    def rename(phone, body):
        phone["name"] = body.get("name", "")

    @authed
    async def extend(request, user):
        phone = find(request)
        if phone is None:
            return not_found()
        cost = state["extend_cost"]
        if user["credit_balance"] < cost:
            return insufficient(cost, user["credit_balance"])
        charge(user, cost, "phone_extend", phone)
        phone["paid_until"] = "2030-02-01T00:00:00Z"
        return web.json_response({"phone": phone, "balance": user["credit_balance"]})

    @authed
    async def ledger(request, user):
        entries = state["ledger"]
        before = request.query.get("before")
        if before is not None:
            at = next((i for i, e in enumerate(entries) if e["id"] == before), len(entries))
            entries = entries[at + 1:]
        limit = int(request.query.get("limit", 20))
        limit = min(max(limit, 1), 120)
        page = entries[:limit]
        more = len(entries) > limit
        return web.json_response({"entries": page, "next_cursor": page[-1]["id"] if more else None})

    @authed
    async def checkout(request, user):
        body = await request.json()
        return web.json_response({"url": f"https://pay.example/checkout/{body.get('product_id')}",
                                  "session_id": "cs-1"})

    @authed
    async def redeem(request, user):
        body = await request.json()
        grant = state["redeem_codes"].pop(body.get("code"), None)
        if grant is None:
            return _tokens.error(404, "code_not_found", "this code is not valid")
        user["credit_balance"] += grant.get("credits_granted", 0)
        if grant.get("voucher"):
            state["vouchers"].append(grant["voucher"])
        return web.json_response({"voucher": grant.get("voucher"),
                                  "credits_granted": grant.get("credits_granted", 0)})

    app.router.add_get("/phone-tiers", tiers)
    app.router.add_get("/phone-regions", regions)
    app.router.add_get("/phones/{id}/move-targets", move_targets)
    app.router.add_post("/phones", create)
    app.router.add_post("/phones/{id}/cancel", cancel)
    app.router.add_post("/phones/{id}/recreate", changing(recreate))
    app.router.add_post("/phones/{id}/restart", changing(restart))
    app.router.add_post("/phones/{id}/update", changing(update))
    app.router.add_patch("/phones/{id}", changing(rename))
    app.router.add_post("/phones/{id}/extend", extend)
    app.router.add_get("/credits/ledger", ledger)
    app.router.add_post("/credits/checkout", checkout)
    app.router.add_post("/redeem", redeem)
