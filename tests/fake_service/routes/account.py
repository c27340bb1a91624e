"""Account endpoints beside the sign-in ones: the authenticator-app status, ending
one sign-in session, and the password change.

State (key "account"): `password` (the current password, "old-pass"), `totp`
(the body of GET /auth/totp) and `signed_out` (ids of ended sessions).
"""
from aiohttp import web

from . import _tokens


def setup(app, state):
    state.on_reset(lambda s: s.update(account={"password": "old-pass", "totp": {"enabled": True},
                                               "signed_out": []}))
    authed = _tokens.authed(state)

    @authed
    async def totp(request, user):
        return web.json_response(state["account"]["totp"])

    @authed
    async def sign_out(request, user):
        sid = request.match_info["id"]
        if sid not in ("s-1", "s-2"):
            return _tokens.error(404, "not_found", "no such session")
        state["account"]["signed_out"].append(sid)
        return web.Response(status=204)

    @authed
    async def password(request, user):
        body = await request.json()
        if body.get("current_password") != state["account"]["password"]:
            return _tokens.error(401, "wrong_password", "the current password is wrong")
        state["account"]["password"] = body.get("new_password")
        return web.Response(status=204)

    app.router.add_get("/auth/totp", totp)
    app.router.add_delete("/auth/sessions/{id}", sign_out)
    app.router.add_patch("/auth/password", password)
