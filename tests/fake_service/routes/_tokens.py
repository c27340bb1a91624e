"""The fake's session model: single-use refresh tokens, access tokens that go
stale when their session is refreshed, and a count of refresh calls.

State (key "auth"): users by id, access and refresh tokens mapped to a user id,
`refresh_calls`, `refresh_delay` (seconds a refresh waits before it answers; the pair
is rotated when the request arrives), `hold_refresh` and `hold_grant` (while true, a
refresh or an approved device sign-in holds its answer, at most 60 seconds) and
`refuse_together` (n: a request with a dead access token waits for its 401 until n
such requests have come, at most 5 seconds; `refused` counts them).
The seed signs in user u-1 with access-1 / refresh-1.
"""
import asyncio
import itertools

from aiohttp import web

_counter = itertools.count(2)


def seed(state):
    state["auth"] = {
        "users": {"u-1": {"id": "u-1", "name": "Ada", "email": "ada@example.test",
                          "credit_balance": 120, "email_2fa_enabled": False}},
        "access": {"access-1": "u-1"},
        "refresh": {"refresh-1": "u-1"},
        "refresh_calls": 0,
        "refresh_delay": 0,
        "refuse_together": 0,
        "refused": 0,
    }


def unauthorized(message="access token is invalid or expired", error="invalid_token"):
    return web.json_response({"error": error, "message": message}, status=401)


def user_of(request, state):
    """The user of the request's bearer token, or None."""
    value = request.headers.get("Authorization", "")
    if not value.startswith("Bearer "):
        return None
    uid = state["auth"]["access"].get(value[len("Bearer "):])
    return state["auth"]["users"].get(uid) if uid else None


def authed(state):
    """Decorator: answers 401 unless the request carries a live access token.

    Service-wide refusals come first, driven by the state: "min_version" (426
    with the minimum client version) and "rate_limit" (429 with its value as
    Retry-After: seconds or an HTTP date).
    """
    def wrap(handler):
        async def run(request):
            if state.get("min_version"):
                return web.json_response({"min_version": state["min_version"]}, status=426)
            if state.get("rate_limit") is not None:
                return web.json_response({"error": "rate_limited", "message": "too many requests"}, status=429,
                                         headers={"Retry-After": str(state["rate_limit"])})
            user = user_of(request, state)
            if user is None:
                await _refuse_together(state["auth"])
                return unauthorized()
            return await handler(request, user)
        return run
    return wrap


async def _refuse_together(auth):
    auth["refused"] = auth.get("refused", 0) + 1
    deadline = asyncio.get_running_loop().time() + 5
    while auth["refused"] < auth.get("refuse_together", 0) and asyncio.get_running_loop().time() < deadline:
        await asyncio.sleep(0.002)


async def held(auth, key):
    """Waits while auth[key] is true (at most 60 seconds): an answer the test holds back."""
    until = asyncio.get_running_loop().time() + 60
    while auth.get(key) and asyncio.get_running_loop().time() < until:
        await asyncio.sleep(0.01)


def mint(state, uid):
    """A new token pair for `uid` as a SessionGrant body."""
    n = next(_counter)
    access, refresh = f"access-{n}", f"refresh-{n}"
    state["auth"]["access"][access] = uid
    state["auth"]["refresh"][refresh] = uid
    return {"user": state["auth"]["users"][uid], "access_token": access, "refresh_token": refresh,
            "token_type": "Bearer", "expires_in": 3600}


def revoke_user_access(state, uid):
    for token, owner in list(state["auth"]["access"].items()):
        if owner == uid:
            del state["auth"]["access"][token]


def error(status, code, message, **extra):
    """An error body of the service: {"error": code, "message": message, ...}."""
    body = {"error": code, "message": message}
    body.update(extra)
    return web.json_response(body, status=status)
