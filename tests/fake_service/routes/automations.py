"""The macro library and macros bound to phones.

State: "scripts" (id -> ScriptDetail), "bindings" (phone id -> binding id ->
binding), "options" (binding id -> {definitions, overrides, revision, live}:
the answer's values are the definitions' defaults with the overrides over
them), "status" (binding id -> the phone's report; none answers 204),
"binding_seq" (the last added binding was "b-{binding_seq}").
A change whose expected_version or expected_revision is stale is refused with
script_version_conflict or options_revision_conflict; a library over its limit
is refused with 422 and a maximum count.
"""
import itertools

from aiohttp import web

from . import _tokens

_ids = itertools.count(100)
MAX_SCRIPTS = 20


def speed_menu():
    return [{"key": "speed", "type": "int", "label": "Speed", "default": 2}]


def valid_graph(options=None):
    """A small graph that passes the client's checks: start, then log."""
    graph = {"version": 1,
             "nodes": [{"id": "start", "type": "on_start", "pos": {"x": 0, "y": 0}},
                       {"id": "log", "type": "log", "pos": {"x": 300, "y": 0}, "params": {"text": "hi"}}],
             "exec_edges": [{"from": "start:start", "to": "log:in"}], "data_edges": []}
    if options is not None:
        graph["options"] = options
    return graph


def seed(state):
    state["scripts"] = {
        "sc-1": {"id": "sc-1", "name": "farm", "graph": valid_graph(speed_menu()), "version": 3,
                 "updated_at": "2024-05-01T00:00:00Z", "source_hidden": False, "source_locked": False,
                 "has_options": True, "capabilities": ["screen_read"], "network_hosts": []},
    }
    state["bindings"] = {"ph-1": {"b-1": {
        "binding_id": "b-1", "phone_id": "ph-1", "script_id": "sc-1", "script_name": "farm",
        "desired_state": "stopped", "running": False, "has_options": True, "source_locked": False,
        "capabilities": ["screen_read"], "network_hosts": [], "requires": [], "revision": 1}}}
    state["options"] = {"b-1": {"definitions": speed_menu(), "overrides": {}, "revision": 4, "live": True}}
    state["status"] = {}
    state["binding_seq"] = 100  # added bindings are b-101, b-102, ...


def options_answer(opts):
    values = {d["key"]: d.get("default") for d in opts["definitions"] if isinstance(d, dict) and "key" in d}
    # Set values of options the menu no longer has are kept but not in effect.
    values.update({k: v for k, v in (opts["overrides"] or {}).items() if k in values})
    return {"definitions": opts["definitions"], "values": values, "overrides": opts["overrides"],
            "revision": opts["revision"], "live": opts.get("live", True)}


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
        # The menu is reported beside the graph, read from it unless set.
        answer = dict(script)
        if "options" not in answer and isinstance(script.get("graph"), dict):
            answer["options"] = script["graph"].get("options")
        return web.json_response(answer)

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
    async def delete_script(request, user):
        if state["scripts"].pop(request.match_info["id"], None) is None:
            return _tokens.error(404, "not_found", "script not found")
        return web.Response(status=204)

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
    async def add_binding(request, user):
        body = await request.json()
        script = state["scripts"].get(body.get("script_id"))
        if script is None:
            return _tokens.error(404, "not_found", "script not found")
        phone = request.match_info["phone"]
        state["binding_seq"] += 1
        bid = f"b-{state['binding_seq']}"
        state["bindings"].setdefault(phone, {})[bid] = {
            "binding_id": bid, "phone_id": phone, "script_id": script["id"], "script_name": script["name"],
            "desired_state": "stopped", "running": False, "has_options": script.get("has_options", False),
            "source_locked": script.get("source_locked", False), "capabilities": script.get("capabilities", []),
            "network_hosts": script.get("network_hosts", []), "requires": [], "revision": 1}
        menu = (script.get("graph") or {}).get("options") or []
        state["options"][bid] = {"definitions": menu, "overrides": {}, "revision": 1, "live": True}
        return web.json_response({"binding_id": bid, "revision": 1}, status=201)

    @authed
    async def remove_binding(request, user):
        if state["bindings"].get(request.match_info["phone"], {}).pop(request.match_info["binding"], None) is None:
            return _tokens.error(404, "not_found", "binding not found")
        state["options"].pop(request.match_info["binding"], None)
        return web.Response(status=204)

    @authed
    async def binding_status(request, user):
        if binding(request) is None:
            return _tokens.error(404, "not_found", "binding not found")
        report = state["status"].get(request.match_info["binding"])
        if report is None:
            return web.Response(status=204)
        return web.json_response(report)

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
        return web.json_response(options_answer(opts))

    @authed
    async def put_options(request, user):
        if binding(request) is None:
            return _tokens.error(404, "not_found", "binding not found")
        body = await request.json()
        opts = state["options"][request.match_info["binding"]]
        if body.get("expected_revision") != opts["revision"]:
            return _tokens.error(409, "options_revision_conflict", "the options changed meanwhile")
        opts["overrides"] = body["values"]
        opts["revision"] += 1
        return web.json_response(options_answer(opts))

    app.router.add_get("/automations", list_scripts)
    app.router.add_post("/automations", create_script)
    app.router.add_get("/automations/{id}", get_script)
    app.router.add_put("/automations/{id}", update_script)
    app.router.add_delete("/automations/{id}", delete_script)
    app.router.add_get("/phones/{phone}/automations", list_bindings)
    app.router.add_post("/phones/{phone}/automations", add_binding)
    app.router.add_delete("/phones/{phone}/automations/{binding}", remove_binding)
    app.router.add_get("/phones/{phone}/automations/{binding}/status", binding_status)
    app.router.add_get("/phones/{phone}/automations/{binding}/options", get_options)
    app.router.add_put("/phones/{phone}/automations/{binding}/options", put_options)
    app.router.add_post("/phones/{phone}/automations/{binding}/{action}", set_state)
