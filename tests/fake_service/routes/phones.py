"""Phone, voucher and autoclicker endpoints over a small set of phones.

State: "phones" (id -> Phone), "vouchers" (list), "autoclicker" (phone id ->
view), "unavailable_regions" (a move there is refused as cluster_unavailable
with a snapshot time), "full_regions" (refused as cluster_full), "move_cost"
(credits a move costs; more than the balance is refused with 402).
"""
from aiohttp import web

from . import _tokens


def _phone(pid, name, region="eu-west", **extra):
    phone = {"id": pid, "name": name, "desired_state": "running", "current_state": "running",
             "storage_gib": 32, "tier": 1, "region": region, "cluster": region + "-a",
             "cluster_online": True, "update_available": False, "boot_completed": True,
             "apps_installed": True, "unresponsive": False, "plan": "monthly",
             "paid_until": "2030-01-01T00:00:00Z", "expired": False, "auto_renews": True,
             "created_at": "2024-01-01T00:00:00Z", "updated_at": "2024-01-02T00:00:00Z",
             "snapshot_taken_at": None}
    phone.update(extra)
    return phone


def seed(state):
    state["phones"] = {"ph-1": _phone("ph-1", "alpha"), "ph-2": _phone("ph-2", "beta", "us-east")}
    state["vouchers"] = [{"id": "v-1", "tier": 2, "duration_days": 30, "created_at": "2024-03-01T00:00:00Z"},
                         {"id": "v-2", "tier": 1, "duration_days": None, "created_at": "2024-03-02T00:00:00Z"}]
    state["autoclicker"] = {}
    state["unavailable_regions"] = ["ap-south"]
    state["full_regions"] = ["sa-east"]
    state["move_cost"] = 0


def setup(app, state):
    state.on_reset(seed)
    authed = _tokens.authed(state)

    def find(request):
        return state["phones"].get(request.match_info["id"])

    @authed
    async def list_phones(request, user):
        phones = sorted(state["phones"].values(), key=lambda p: p["id"])
        offset = int(request.query.get("offset", 0))
        limit = int(request.query.get("limit", 100))
        return web.json_response({"phones": phones[offset:offset + limit], "total": len(phones),
                                  "offset": offset, "limit": limit})

    @authed
    async def get_phone(request, user):
        phone = find(request)
        if phone is None:
            return _tokens.error(404, "not_found", "phone not found")
        return web.json_response(phone)

    @authed
    async def move(request, user):
        phone = find(request)
        if phone is None:
            return _tokens.error(404, "not_found", "phone not found")
        body = await request.json()
        region = body.get("region")
        if region in state["unavailable_regions"] and not body.get("from_snapshot"):
            return _tokens.error(409, "cluster_unavailable", "the region's cluster is unavailable",
                                 reason="maintenance", snapshot_taken_at="2024-06-01T12:00:00Z")
        if region in state["full_regions"]:
            return _tokens.error(409, "cluster_full", "no capacity left in " + region)
        if state["move_cost"] > user["credit_balance"]:
            return _tokens.error(402, "insufficient_credits", "a move costs more than the balance",
                                 required=state["move_cost"], balance=user["credit_balance"])
        if region:
            phone["region"] = region
        phone["maintenance_kind"] = "migration"
        phone["maintenance_state"] = "scheduled"
        return web.json_response(phone)

    @authed
    async def vouchers(request, user):
        return web.json_response(state["vouchers"])

    @authed
    async def get_autoclicker(request, user):
        if find(request) is None:
            return _tokens.error(404, "not_found", "phone not found")
        view = state["autoclicker"].get(request.match_info["id"],
                                        {"enabled": False, "rate": 5, "target": {"x": 0.5, "y": 0.5},
                                         "binding_id": None, "running": False})
        return web.json_response(view)

    @authed
    async def put_autoclicker(request, user):
        if find(request) is None:
            return _tokens.error(404, "not_found", "phone not found")
        body = await request.json()
        rate = body.get("rate")
        if not isinstance(rate, int) or not 1 <= rate <= 20:
            return _tokens.error(422, "invalid_rate", "rate must be between 1 and 20")
        view = {"enabled": bool(body.get("enabled")), "rate": rate, "target": body.get("target"),
                "binding_id": "ac-" + request.match_info["id"], "running": bool(body.get("enabled"))}
        state["autoclicker"][request.match_info["id"]] = view
        return web.json_response(view)

    app.router.add_get("/phones", list_phones)
    app.router.add_get("/phones/{id}", get_phone)
    app.router.add_post("/phones/{id}/move", move)
    app.router.add_get("/phone-vouchers", vouchers)
    app.router.add_get("/phones/{id}/autoclicker", get_autoclicker)
    app.router.add_put("/phones/{id}/autoclicker", put_autoclicker)
