"""The marketplace listing, paged by cursor; more than `marketplace_rate`
requests (state) in one reset period are refused with 429 and Retry-After."""
from aiohttp import web

from . import _tokens


def seed(state):
    state["published"] = [
        {"id": f"pub-{i}", "name": f"listing {i}", "description": "", "installs": i * 10, "version": 1,
         "created_at": "2024-01-01T00:00:00Z", "updated_at": "2024-01-01T00:00:00Z", "mine": i == 1,
         "verified": i % 2 == 0, "game": "demo", "source_hidden": False, "has_options": False,
         "capabilities": [], "network_hosts": []}
        for i in range(1, 6)]
    state["marketplace_calls"] = 0
    state["marketplace_rate"] = None


def setup(app, state):
    state.on_reset(seed)
    authed = _tokens.authed(state)

    @authed
    async def listing(request, user):
        state["marketplace_calls"] += 1
        rate = state.get("marketplace_rate")
        if rate is not None and state["marketplace_calls"] > rate:
            return web.json_response({"error": "rate_limited", "message": "slow down"}, status=429,
                                     headers={"Retry-After": "7"})
        items = state["published"]
        start = int(request.query.get("cursor") or 0)
        limit = int(request.query.get("limit", 2))
        page = items[start:start + limit]
        nxt = str(start + limit) if start + limit < len(items) else None
        return web.json_response({"published": page, "next_cursor": nxt})

    app.router.add_get("/marketplace", listing)
