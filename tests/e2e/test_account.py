"""`logout`, `whoami` and the `account` commands against the fake service."""
import json
import pathlib
import time

import pytest

from fixtures.session import read_session, session_file

NOT_LOGGED_IN = "not logged in: run `jorvanteli login`"


def test_whoami(run_fake, fake, signed_in):
    signed_in()
    r = run_fake("whoami", "--json")
    assert r.returncode == 0, r.stderr
    assert json.loads(r.stdout) == {
        "api": fake.https_url, "cli_version": "0.1.7", "latest_version": None, "profile": "default",
        "token_store": "file", "update_available": False,
        "user": {"id": "u-1", "name": "Ada", "email": "ada@example.test", "credit_balance": 120,
                 "email_2fa_enabled": False}}
    assert fake.only("GET", "/auth/me").header("Authorization") == "Bearer access-1"

    fake.state["auth"]["users"]["u-1"].update(name="", email="", credit_balance=-5)
    r = run_fake("whoami")
    assert r.stdout.decode() == (
        "user         <>\n"
        "id          u-1\n"
        "credits     -5\n"
        f"api         {fake.https_url}\n"
        "profile     default\n"
        "jorvanteli  0.1.7\n")


def test_whoami_reports_a_newer_release(run_fake, fake, signed_in, fake_env):
    signed_in()
    e = {k: v for k, v in fake_env.items() if k != "JORVANTELI_NO_UPDATE_CHECK"}
    e["JORVANTELI_UPDATE_URL"] = fake.http_url + "/cli/latest.json"
    state = pathlib.Path(e["JORVANTELI_CONFIG_DIR"]) / "update-check.json"
    state.write_text(json.dumps({"checked_at_ms": int(time.time() * 1000), "latest_version": "0.1.8"}))
    r = run_fake("whoami", env=e)
    assert r.returncode == 0, r.stderr
    assert r.stdout.decode().split("\n")[-2] == "jorvanteli  0.1.7 (0.1.8 available: jorvanteli update)"
    body = json.loads(run_fake("whoami", "--json", env=e).stdout)
    assert (body["latest_version"], body["update_available"]) == ("0.1.8", True)


@pytest.mark.parametrize("profile, hint", [("default", ""), ("work", " --profile work")])
def test_commands_need_a_session(run_fake, fake, profile, hint):
    r = run_fake("--profile", profile, "account", "sessions")
    assert r.returncode == 3
    assert r.stderr.decode() == f"jorvanteli: {NOT_LOGGED_IN}{hint}\n"
    assert fake.requests() == []


def test_a_session_of_another_origin_is_refused(run_fake, fake, signed_in):
    signed_in(api=fake.https_url + "/")
    r = run_fake("whoami", "--json")
    assert r.returncode == 1
    assert json.loads(r.stdout)["error"] == {
        "code": "profile_api_mismatch",
        "message": f'profile "default" is logged in to {fake.https_url}/, not {fake.https_url}: '
                   "pass --profile to use another profile, or `jorvanteli login` to switch it"}


def test_an_expiring_token_is_refreshed_first_and_a_refused_one_dropped(run_fake, fake, signed_in, env):
    signed_in(access_expires_at=int(time.time()) + 30)
    r = run_fake("whoami", "--json")
    assert r.returncode == 0, r.stderr
    stored = read_session(env)
    assert stored["refresh_token"] != "refresh-1"
    assert fake.requests("GET", "/auth/me")[0].header("Authorization") == f"Bearer {stored['access_token']}"

    # The spent refresh token is refused: the session goes.
    signed_in(access_expires_at=0)
    r = run_fake("whoami")
    assert r.returncode == 3
    assert r.stderr.decode() == \
        "jorvanteli: the session expired or was revoked: run `jorvanteli login` again\n"
    assert not session_file(env).exists()
    assert run_fake("whoami").stderr.decode() == f"jorvanteli: {NOT_LOGGED_IN}\n"


def test_account_show(run_fake, fake, signed_in):
    signed_in()
    r = run_fake("account", "show")
    assert r.returncode == 0, r.stderr
    assert r.stdout.decode() == (
        "name                 Ada\n"
        "email                ada@example.test\n"
        "id                   u-1\n"
        "credits              120\n"
        "authenticator app    true\n"
        "email sign-in codes  false\n")
    fake.state["account"]["totp"] = {}
    r = run_fake("account", "show", "--json")
    assert json.loads(r.stdout)["totp_enabled"] is False

    fake.queue("GET", "/auth/totp", status=200, body="")
    r = run_fake("account", "show")
    assert r.returncode == 1
    assert r.stderr.decode() == "jorvanteli: decode: empty response body\n"


def test_account_sessions(run_fake, fake, signed_in):
    signed_in()
    r = run_fake("account", "sessions")
    assert r.returncode == 0, r.stderr
    lines = r.stdout.decode().split("\n")
    assert lines[0] == "ID   THIS  CLIENT                 IP         LAST USED"
    assert lines[1] == "s-1  yes   laptop                 127.0.0.1  2024-05-02T08:00:00Z"
    assert lines[2] == "s-2        Varnolith-Android/3.1  10.0.0.2   2024-04-02T08:00:00Z"
    r = run_fake("account", "sessions", "--json")
    sessions = json.loads(r.stdout)["sessions"]
    assert [s["id"] for s in sessions] == ["s-1", "s-2"]
    assert sessions[1] == {"id": "s-2", "created_at": "2024-04-01T10:00:00Z",
                           "last_used_at": "2024-04-02T08:00:00Z",
                           "user_agent": "Varnolith-Android/3.1", "ip_address": "10.0.0.2",
                           "current": False, "client_name": None}

    fake.queue("GET", "/auth/sessions", json=[])
    r = run_fake("account", "sessions")
    assert r.stdout.decode() == "no sessions\n"


def _sessions(*ids):
    return [{"id": i, "created_at": "c", "last_used_at": "l", "user_agent": "ua", "ip_address": "ip",
             "current": i == "s-1", "client_name": "" if i == "s-2" else None} for i in ids]


@pytest.mark.parametrize("ids, arg, outcome", [
    (["s-1", "s-2"], "s-2", "s-2"),                         # exact
    (["abcd-1", "zz"], " abcd ", "abcd-1"),                 # prefix of four, trimmed
    (["ABC", "abcd"], "abc", "ABC"),                        # three bytes: equal ignoring case
    (["abcd", "abcd-2"], "abcd", "abcd"),                   # exact wins over the prefix
    (["abcd-1", "abcd-2"], "abcd", "ambiguous"),
    (["s-1"], "   ", "not_found"),
    (["abcd-1"], "ABCD", "not_found"),                      # prefixes keep their case
])
def test_account_sign_out_matching(run_fake, fake, signed_in, ids, arg, outcome):
    signed_in()
    fake.queue("GET", "/auth/sessions", json=_sessions(*ids))
    fake.queue("DELETE", f"/auth/sessions/{outcome}", status=204)
    r = run_fake("account", "sign-out", arg, "--json")
    body = json.loads(r.stdout)
    if outcome in ("ambiguous", "not_found"):
        assert r.returncode == 1
        assert body["error"]["code"] == outcome
        assert fake.requests("DELETE") == []
    else:
        assert r.returncode == 0, r.stderr
        assert body == {"current": False, "revoked": outcome}
        assert [q.path for q in fake.requests("DELETE")] == [f"/auth/sessions/{outcome}"]


def test_account_sign_out_texts(run_fake, fake, signed_in):
    signed_in()
    r = run_fake("account", "sign-out", "s-1")
    assert r.returncode == 0, r.stderr
    assert r.stdout.decode() == "Signed out session s-1 (laptop).\n"
    assert fake.state["account"]["signed_out"] == ["s-1"]

    fake.queue("GET", "/auth/sessions", json=_sessions("abcd-1", "abcd-2"))
    r = run_fake("account", "sign-out", "abcd")
    assert r.stderr.decode() == \
        'jorvanteli: "abcd" matches several sessions: abcd-1 (abcd-1), abcd-2 (abcd-2); use the id\n'

    # An id that would leave its path segment is refused before anything is sent.
    fake.queue("GET", "/auth/sessions", json=_sessions(".."))
    r = run_fake("account", "sign-out", "..", "--json")
    assert r.returncode == 1
    assert json.loads(r.stdout)["error"]["code"] == "invalid_argument"
    assert [q.path for q in fake.requests("DELETE")] == ["/auth/sessions/s-1"]


def test_logout(run_fake, fake, signed_in, env):
    r = run_fake("logout", "--json")
    assert r.returncode == 0
    assert json.loads(r.stdout) == {"logged_out": False, "profile": "default"}
    assert fake.requests() == []

    signed_in(api="https://127.0.0.1:9/")  # nobody answers there
    r = run_fake("logout")
    assert r.returncode == 0, r.stderr
    assert r.stdout.decode() == "Signed out of profile default.\n"
    assert not session_file(env).exists()

    signed_in()
    r = run_fake("logout")
    assert r.returncode == 0
    revoke = fake.only("POST", "/auth/logout")
    assert revoke.header("Authorization") == "Bearer access-1"
    assert "access-1" not in fake.state["auth"]["access"]


PROMPTS = [(b"Current password: ", b"old-pass\n"), (b"New password: ", b'n"ew\n'),
           (b"New password again: ", b'n"ew\n')]


def test_password_change_at_a_terminal(run_tty, fake, fake_env, signed_in):
    signed_in()
    r = run_tty("account", "password", input=PROMPTS, env=fake_env)
    assert r.returncode == 0, r.terminal
    assert r.stdout == b"Password changed.\n"
    assert b"old-pass" not in r.terminal and b'n"ew' not in r.terminal
    assert fake.only("PATCH", "/auth/password").body == \
        b'{"current_password":"old-pass","new_password":"n\\"ew"}'
    assert fake.state["account"]["password"] == 'n"ew'

    # A wrong current password is final: no token refresh, no second try.
    r = run_tty("account", "password", input=PROMPTS, env=fake_env)
    assert r.returncode != 0
    assert b"the current password is wrong" in r.terminal
    assert fake.requests("POST", "/auth/refresh") == []
    assert len(fake.requests("PATCH", "/auth/password")) == 2


@pytest.mark.parametrize("current,fresh,status,body,error", [
    # Passwords too short to be secrets: the answer reads as it was sent.
    ("a", "new-pass", 403,
     {"error": "reauthentication_required", "message": "Sign in again to change the password."},
     {"code": "reauthentication_required", "status": 403,
      "message": "reauthentication required: Sign in again to change the password."}),
    ("old-pass", "e", 422,
     {"error": "weak_password", "message": "The new password must be at least 8 characters."},
     {"code": "invalid_request", "status": 400,
      "message": "validation failed: The new password must be at least 8 characters."}),
])
def test_a_refused_password_change_keeps_its_meaning(run_tty, fake, fake_env, signed_in,
                                                     current, fresh, status, body, error):
    signed_in()
    fake.queue("PATCH", "/auth/password", status, json=body)
    typed = [(b"Current password: ", f"{current}\n"), (b"New password: ", f"{fresh}\n"),
             (b"New password again: ", f"{fresh}\n")]
    r = run_tty("account", "password", "--json", input=typed, env=fake_env)
    assert r.returncode == 1, r.terminal
    assert json.loads(r.stdout)["error"] == error


def test_password_change_refusals(run_tty, run_fake, fake, fake_env, signed_in):
    r = run_fake("account", "password", input=b"old\nnew\nnew\n")
    assert r.returncode == 1
    assert r.stderr.decode() == \
        "jorvanteli: password change asks on a terminal; it is not scriptable\n"

    signed_in()
    r = run_tty("account", "password", env=fake_env,
                input=[(b"Current password: ", b"a\n"), (b"New password: ", b"b\n"),
                       (b"New password again: ", b"c\n")])
    assert r.returncode == 1
    assert b"jorvanteli: the new passwords differ" in r.terminal
    assert fake.requests("PATCH") == []
