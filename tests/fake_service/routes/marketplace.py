"""The marketplace listing, paged by cursor; more than `marketplace_rate`
requests (state) in one reset period are refused with 429 and Retry-After.

Publishing a library macro adds a listing (its "script_id" kept) and sets the
macro's listing_id; an update raises the listing's version; deleting it
clears the macro's listing_id. Installing copies the macro into the library,
source-locked when the listing hides its source.
"""
import itertools

from aiohttp import web

from . import _tokens


_ids = itertools.count(1)
_LISTING_TEXTS = ("name", "description", "game")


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

    def find(listing_id):
        return next((p for p in state["published"] if p["id"] == listing_id), None)

    @authed
    async def publish(request, user):
        body = await request.json()
        script = state["scripts"].get(body.get("script_id"))
        if script is None:
            return _tokens.error(404, "not_found", "script not found")
        if script.get("listing_id"):
            return _tokens.error(409, "already_published", "the macro is already published")
        lid = f"pub-n{next(_ids)}"
        entry = {"id": lid, "name": body.get("name", script["name"]), "description": body.get("description", ""),
                 "installs": 0, "version": 1, "created_at": "2024-07-01T00:00:00Z",
                 "updated_at": "2024-07-01T00:00:00Z", "mine": True, "verified": False,
                 "game": body.get("game", ""), "source_hidden": body.get("source_hidden", False),
                 "has_options": script.get("has_options", False), "capabilities": script.get("capabilities", []),
                 "network_hosts": script.get("network_hosts", []), "script_id": script["id"]}
        state["published"].append(entry)
        script["listing_id"] = lid
        script["listing_version"] = 1
        return web.json_response({"id": lid, "version": 1}, status=201)

    @authed
    async def update(request, user):
        entry = find(request.match_info["id"])
        if entry is None:
            return _tokens.error(404, "not_found", "listing not found")
        body = await request.json()
        for key in _LISTING_TEXTS + ("source_hidden",):
            if key in body:
                entry[key] = body[key]
        entry["version"] += 1
        script = state["scripts"].get(entry.get("script_id"))
        if script is not None:
            script["listing_version"] = entry["version"]
        return web.json_response({"version": entry["version"]})

    @authed
    async def unpublish(request, user):
        entry = find(request.match_info["id"])
        if entry is None:
            return _tokens.error(404, "not_found", "listing not found")
        state["published"].remove(entry)
        script = state["scripts"].get(entry.get("script_id"))
        if script is not None:
            script["listing_id"] = None
            script["listing_version"] = None
        return web.Response(status=204)

    @authed
    async def install(request, user):
        entry = find(request.match_info["id"])
        if entry is None:
            return _tokens.error(404, "not_found", "listing not found")
        body = await request.json()
        version = body.get("version")
        if version is not None and version != entry["version"]:
            return _tokens.error(404, "not_found", f"listing {entry['id']} has no version {version}")
        source = state["scripts"].get(entry.get("script_id"), {})
        sid = f"sc-i{next(_ids)}"
        locked = entry["source_hidden"]
        state["scripts"][sid] = {
            "id": sid, "name": entry["name"], "graph": source.get("graph"), "version": 1,
            "updated_at": "2024-07-02T00:00:00Z", "source_hidden": False, "source_locked": locked,
            "can_view_source": not locked, "published_script_id": entry["id"],
            "has_options": entry["has_options"], "capabilities": entry["capabilities"],
            "network_hosts": entry["network_hosts"]}
        entry["installs"] += 1
        return web.json_response({"script_id": sid, "source_locked": locked})

    app.router.add_get("/marketplace", listing)
    app.router.add_post("/marketplace", publish)
    app.router.add_put("/marketplace/{id}", update)
    app.router.add_delete("/marketplace/{id}", unpublish)
    app.router.add_post("/marketplace/{id}/install", install)
