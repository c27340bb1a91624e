"""The macro library and macros bound to phones.

State: "scripts" (id -> ScriptDetail), "bindings" (phone id -> binding id ->
binding), "options" (binding id -> {definitions, values, overrides, revision}).
A change whose expected_version or expected_revision is stale is refused with
script_version_conflict or options_revision_conflict; a library over its limit
is refused with 422 and a maximum count.
"""
import itertools

from aiohttp import web

from . import _tokens

_ids = itertools.count(100)
MAX_SCRIPTS = 20


def seed(state):
    state["scripts"] = {
        "sc-1": {"id": "sc-1", "name": "farm", "graph": {"nodes": [], "edges": []}, "version": 3,
                 "updated_at": "2024-05-01T00:00:00Z", "source_hidden": False, "source_locked": False,
                 "has_options": True, "capabilities": ["screen_read"], "network_hosts": []},
    }
    state["bindings"] = {"ph-1": {"b-1": {
        "binding_id": "b-1", "phone_id": "ph-1", "script_id": "sc-1", "script_name": "farm",
        "desired_state": "stopped", "running": False, "has_options": True, "source_locked": False,
        "capabilities": ["screen_read"], "network_hosts": [], "requires": [], "revision": 1}}}
    state["options"] = {"b-1": {"definitions": [{"key": "speed", "type": "int"}],
                                "values": {"speed": 2}, "overrides": {}, "revision": 4}}


def _summary(script):
    return {k: v for k, v in script.items() if k not in ("graph",)}


def setup(app, state):
    state.on_reset(seed)
    authed = _tokens.authed(state)

    @authed
    async def list_scripts(request, user):
        return web.json_response({"scripts": [_summary(s) for s in state["scripts"].values()]})

    @authed
    async def get_script(request, user):
        script = state["scripts"].get(request.match_info["id"])
        if script is None:
            return _tokens.error(404, "not_found", "script not found")
        return web.json_response(script)

    @authed
    async def create_script(request, user):
        body = await request.json()
        if len(state["scripts"]) >= MAX_SCRIPTS:
            return _tokens.error(422, "limit_reached", f"maximum count is {MAX_SCRIPTS}",
                                 details={"maxCount": str(MAX_SCRIPTS)})
        sid = f"sc-{next(_ids)}"
        script = {"id": sid, "name": body["name"], "graph": body.get("graph"), "version": 1,
                  "updated_at": "2024-06-01T00:00:00Z", "source_hidden": body.get("source_hidden", False),
                  "source_locked": False, "has_options": False, "capabilities": [], "network_hosts": []}
        state["scripts"][sid] = script
        return web.json_response(script, status=201)

    @authed
    async def update_script(request, user):
        script = state["scripts"].get(request.match_info["id"])
        if script is None:
            return _tokens.error(404, "not_found", "script not found")
        body = await request.json()
        expected = body.get("expected_version")
        if expected is not None and expected != script["version"]:
            return _tokens.error(409, "script_version_conflict",
                                 f"the script is at version {script['version']}, not {expected}")
        for key in ("name", "graph", "source_hidden"):
            if key in body:
                script[key] = body[key]
        script["version"] += 1
        script["updated_at"] = "2024-06-02T00:00:00Z"
        return web.json_response({"updated_at": script["updated_at"], "version": script["version"]})

    def binding(request):
        return state["bindings"].get(request.match_info["phone"], {}).get(request.match_info["binding"])

    @authed
    async def list_bindings(request, user):
        found = state["bindings"].get(request.match_info["phone"], {})
        return web.json_response({"limit": 3, "screen_read_available": True,
                                  "bindings": list(found.values())})

    @authed
    async def set_state(request, user):
        b = binding(request)
        if b is None:
            return _tokens.error(404, "not_found", "binding not found")
        words = {"start": "running", "stop": "stopped", "pause": "paused"}
        action = request.match_info["action"]
        if action not in words:
            return _tokens.error(404, "not_found", "unknown action")
        b["desired_state"] = words[action]
        b["running"] = action == "start"
        return web.json_response({"desired_state": b["desired_state"]})

    @authed
    async def get_options(request, user):
        if binding(request) is None:
            return _tokens.error(404, "not_found", "binding not found")
        opts = state["options"].get(request.match_info["binding"])
        return web.json_response(dict(opts, live=True))

    @authed
    async def put_options(request, user):
        if binding(request) is None:
            return _tokens.error(404, "not_found", "binding not found")
        body = await request.json()
        opts = state["options"][request.match_info["binding"]]
        if body.get("expected_revision") != opts["revision"]:
            return _tokens.error(409, "options_revision_conflict", "the options changed meanwhile")
        opts["values"] = body["values"]
        opts["revision"] += 1
        return web.json_response(dict(opts, live=True))

    app.router.add_get("/automations", list_scripts)
    app.router.add_post("/automations", create_script)
    app.router.add_get("/automations/{id}", get_script)
    app.router.add_put("/automations/{id}", update_script)
    app.router.add_get("/phones/{phone}/automations", list_bindings)
    app.router.add_get("/phones/{phone}/automations/{binding}/options", get_options)
    app.router.add_put("/phones/{phone}/automations/{binding}/options", put_options)
    app.router.add_post("/phones/{phone}/automations/{binding}/{action}", set_state)
