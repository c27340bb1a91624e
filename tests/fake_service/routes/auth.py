"""Sign-in and account endpoints: token refresh, the signed-in user, device
sign-in, the account's sessions and sign-out."""
import asyncio
import itertools

from aiohttp import web

from . import _tokens

_devices = itertools.count(1)


def setup(app, state):
    state.on_reset(_tokens.seed)
    state.on_reset(lambda s: s.update(devices={}))
    authed = _tokens.authed(state)

    async def rotate(request):
        try:
            token = (await request.json())["refresh_token"]
        except Exception:
            return _tokens.error(400, "invalid_request", "refresh_token is required")
        uid = state["auth"]["refresh"].pop(token, None)  # single use
        if uid is None:
            return _tokens.unauthorized("refresh token is invalid or was already used", "invalid_grant")
        _tokens.revoke_user_access(state, uid)
        return web.json_response(_tokens.mint(state, uid))

    async def refresh(request):
        auth = state["auth"]
        auth["refresh_calls"] += 1
        # Spent as it arrives, as the service does: a client that never reads
        # the answer is left with a dead refresh token.
        answer = await rotate(request)
        if auth.get("refresh_delay"):
            await asyncio.sleep(auth["refresh_delay"])
        await _tokens.held(auth, "hold_refresh")
        return answer

    @authed
    async def me(request, user):
        return web.json_response(user)

    async def device_start(request):
        body = await request.json()
        code = f"dev-{next(_devices)}"
        state["devices"][code] = {"status": "pending", "client_name": body.get("client_name")}
        base = f"{request.scheme}://{request.host}"
        return web.json_response({
            "device_code": code, "user_code": "WXYZ-1234", "verification_uri": base + "/device",
            "verification_uri_complete": base + "/device?code=WXYZ-1234", "expires_in": 600,
            "interval": 5})

    async def device_token(request):
        code = (await request.json()).get("device_code")
        entry = state["devices"].get(code)
        status = entry["status"] if isinstance(entry, dict) else entry
        if status == "approved":
            state["devices"][code] = {"status": "used"}
            grant = _tokens.mint(state, "u-1")
            await _tokens.held(state["auth"], "hold_grant")
            return web.json_response(grant)
        if status == "pending":
            return web.json_response({"error": "authorization_pending"}, status=400)
        if status == "slow_down":
            return web.json_response({"error": "slow_down", "interval": 10}, status=400)
        if status == "denied":
            return web.json_response({"error": "access_denied"}, status=400)
        if status == "expired":
            return web.json_response({"error": "expired_token"}, status=400)
        return web.json_response({"error": "invalid_grant"}, status=400)

    @authed
    async def sessions(request, user):
        return web.json_response([
            {"id": "s-1", "created_at": "2024-05-01T10:00:00Z", "last_used_at": "2024-05-02T08:00:00Z",
             "user_agent": request.headers.get("User-Agent", ""), "ip_address": "127.0.0.1",
             "current": True, "client_name": "laptop"},
            {"id": "s-2", "created_at": "2024-04-01T10:00:00Z", "last_used_at": "2024-04-02T08:00:00Z",
             "user_agent": "Varnolith-Android/3.1", "ip_address": "10.0.0.2", "current": False,
             "client_name": None},
        ])

    @authed
    async def logout(request, user):
        body = await request.json()
        state["auth"]["refresh"].pop(body.get("refresh_token"), None)
        token = request.headers["Authorization"][len("Bearer "):]
        state["auth"]["access"].pop(token, None)
        return web.Response(status=204)

    app.router.add_post("/auth/refresh", refresh)
    app.router.add_get("/auth/me", me)
    app.router.add_post("/auth/device/start", device_start)
    app.router.add_post("/auth/device/token", device_token)
    app.router.add_get("/auth/sessions", sessions)
    app.router.add_post("/auth/logout", logout)
