"""What the service or the stream server says back never shows a secret that
the client sent or holds: the tokens, a device code, a password, a stream
ticket's token (as it is and as the URL carries it), also when it comes back
percent-encoded, JSON-escaped, in a mix of those or as a number. Each shows as
<redacted>."""
import json
import subprocess
import urllib.parse

import pytest

from conftest import BIN
from fixtures.mcp import call, lines_in
from fixtures.screen import play
from fixtures.session import start_answer

PASSWORDS = [(b"Current password: ", b"old-pass\n"), (b"New password: ", b'n"ew\n'),
             (b"New password again: ", b'n"ew\n')]


@pytest.mark.parametrize("status,body,error", [
    (500, {"message": "bad header Authorization: Bearer access-1"},
     {"code": "server_error", "status": 500, "message": "api 500: bad header Authorization: Bearer <redacted>"}),
    (409, {"error": "options_invalid", "detail": {"fields": [{"got": "x access-1 y"}], "pair": ["refresh-1"]}},
     {"code": "options_invalid", "status": 409, "message": "refused (options_invalid): options_invalid",
      "detail": {"detail": {"fields": [{"got": "x <redacted> y"}], "pair": ["<redacted>"]},
                 "error": "options_invalid"}}),
])
def test_tokens_echoed_in_an_error_body(run_fake, fake, signed_in, status, body, error):
    signed_in()
    fake.queue("GET", "/phones", status, json=body)
    r = run_fake("phones", "list", "--json")
    assert r.returncode == 1
    assert json.loads(r.stdout) == {"error": error}

    fake.queue("GET", "/phones", status, json=body)
    r = run_fake("phones", "list")
    assert (r.returncode, r.stderr.decode()) == (1, f"jorvanteli: {error['message']}\n")


TOKEN = "ac+c/s= 1"  # a token that every encoding changes


@pytest.mark.parametrize("echo", [
    urllib.parse.quote(TOKEN, safe=""),          # ac%2Bc%2Fs%3D%201
    urllib.parse.quote(TOKEN, safe="").lower(),
    urllib.parse.quote_plus(TOKEN),              # a space as +
    TOKEN.replace("/", "\\/"),                   # JSON with "\/"
    urllib.parse.quote(TOKEN),                   # Python's default keeps "/"
    "ac%2bc%2Fs%3d%201",                         # both hex cases in one echo
    "".join("\\u%04x" % ord(c) for c in TOKEN),  # every character as \u00XX
    "a\\u0063%2B\\u0063\\/s=+1",                  # the spellings mixed
])
def test_a_token_echoed_encoded(run_fake, fake, signed_in, echo):
    signed_in(access_token=TOKEN)
    # In a string that holds JSON, and in a body that is no JSON.
    fake.queue("GET", "/phones", 500, json={"message": '{"sent":"Bearer %s"}' % echo})
    fake.queue("GET", "/phones", 500, body=("upstream: " + echo).encode())
    first, second = run_fake("phones", "list", "--json"), run_fake("phones", "list")
    assert json.loads(first.stdout)["error"]["message"] == 'api 500: {"sent":"Bearer <redacted>"}'
    assert second.stderr.decode() == "jorvanteli: api 500: upstream: <redacted>\n"
    for r in (first, second):
        assert r.returncode == 1 and echo.encode() not in r.stdout + r.stderr


@pytest.mark.parametrize("detail,shown", [
    ({"pin": 424242}, {"pin": "<redacted>"}),
    ({"pin": 424242, "seen": "Bearer 424242"}, {"pin": "<redacted>", "seen": "Bearer <redacted>"}),
])
def test_a_refusal_that_echoes_a_secret_as_a_number(run_fake, fake, signed_in, detail, shown):
    signed_in(access_token="424242")
    fake.queue("GET", "/phones", 409, json={"error": "options_invalid", "detail": detail})
    r = run_fake("phones", "list", "--json")
    assert r.returncode == 1
    assert json.loads(r.stdout)["error"]["detail"] == {"error": "options_invalid", "detail": shown}
    assert b"424242" not in r.stdout + r.stderr


@pytest.mark.parametrize("body,detail", [
    # The token only where the JSON writer put it: the body as it came.
    ({"error": "options_invalid", "extra": None}, {"error": "options_invalid", "extra": None}),
    ({"error": "options_invalid", "message": "token null expired", "extra": None},
     {"error": "options_invalid", "message": "token <redacted> expired", "extra": None}),
])
def test_a_refusal_keeps_a_detail_that_parses(run_fake, fake, signed_in, body, detail):
    signed_in(access_token="null")
    fake.queue("GET", "/phones", 409, json=body)
    r = run_fake("phones", "list", "--json")
    assert r.returncode == 1
    assert json.loads(r.stdout)["error"]["detail"] == detail


def test_a_refused_refresh_that_echoes_the_refresh_token(run_fake, fake, signed_in):
    signed_in(access_expires_at=0)  # refreshed before the command
    fake.queue("POST", "/auth/refresh", 400, json={"error": "invalid_request",
                                                     "message": "refresh_token refresh-1 is malformed"})
    r = run_fake("whoami")
    assert r.returncode == 1
    assert r.stderr.decode() == "jorvanteli: validation failed: refresh_token <redacted> is malformed\n"


def test_a_poll_error_that_echoes_the_device_code(run_fake, fake):
    start_answer(fake, code="dev-secret-7")
    fake.queue("POST", "/auth/device/token", 400, json={"error": "bad_device",
                                                          "message": "device_code dev-secret-7 is unknown"})
    r = run_fake("login", "--no-browser")
    assert r.returncode == 1
    assert r.stderr.decode().endswith("jorvanteli: validation failed: device_code <redacted> is unknown\n")
    assert b"dev-secret-7" not in r.stdout + r.stderr


def test_a_refused_password_change_that_echoes_the_passwords(run_tty, fake, fake_env, signed_in):
    signed_in()
    fake.queue("PATCH", "/auth/password", 400,
               json={"error": "weak_password", "message": 'n"ew is no better than old-pass'})
    r = run_tty("account", "password", input=PASSWORDS, env=fake_env)
    assert r.returncode == 1
    assert b"jorvanteli: validation failed: <redacted> is no better than <redacted>" in r.terminal
    assert b"old-pass" not in r.terminal and b'n"ew' not in r.terminal


def test_a_refused_password_change_that_echoes_the_passwords_escaped(run_tty, fake, fake_env, signed_in):
    signed_in()
    typed = [(b"Current password: ", b"o\\ld\n"), (b"New password: ", b'n"e\\w\n'),
             (b"New password again: ", b'n"e\\w\n')]
    # The request's body, sent back in a body that is no JSON.
    fake.queue("PATCH", "/auth/password", 400,
               body=b'bad body {"current_password":"o\\\\ld","new_password":"n\\"e\\\\w"}')
    r = run_tty("account", "password", input=typed, env=fake_env)
    assert r.returncode == 1
    assert (b'jorvanteli: validation failed: bad body {"current_password":"<redacted>",'
            b'"new_password":"<redacted>"}') in r.terminal
    for form in (b"o\\ld", b"o\\\\ld", b'n"e\\w', b'n\\"e\\\\w'):
        assert form not in r.terminal


@pytest.mark.parametrize("as_json", [False, True])
def test_a_password_echoed_without_escaping(run_tty, fake, fake_env, signed_in, as_json):
    signed_in()
    password = b'My\\"pass-2026'  # a backslash, then a quote
    typed = [(b"Current password: ", password + b"\n"), (b"New password: ", b"new-pass-1\n"),
             (b"New password again: ", b"new-pass-1\n")]
    # A service that pastes the password into its JSON: the backslash and the quote read as one quote.
    fake.queue("PATCH", "/auth/password", 403,
               body=b'{"error":"invalid_credentials","message":"wrong password ' + password + b' given"}')
    r = run_tty("account", "password", *(["--json"] if as_json else []), input=typed, env=fake_env)
    assert r.returncode == 3
    if as_json:
        assert json.loads(r.stdout)["error"]["message"] == "forbidden: wrong password <redacted> given"
    else:
        assert b"jorvanteli: forbidden: wrong password <redacted> given" in r.terminal
    assert b"pass-2026" not in r.terminal + r.stdout


TOKEN_SAID = "token at-plain-77aa here"


@pytest.mark.parametrize("body,message", [
    (json.dumps(TOKEN_SAID),
     'decode: invalid type: string "token <redacted> here", expected struct PhoneListResponse at line 1 column 26'),
    ('{"phones":[],"total":"at-plain-77aa"}',
     'decode: invalid type: string "<redacted>", expected i64 at line 1 column 37'),
])
def test_an_answer_that_fails_to_decode_never_quotes_a_token(run_fake, fake, fake_env, signed_in, body, message):
    signed_in(access_token="at-plain-77aa")
    for _ in range(3):
        fake.queue("GET", "/phones", 200, body=body.encode())
    human, as_json = run_fake("phones", "list"), run_fake("phones", "list", "--json")
    mcp = subprocess.run([BIN, "mcp"], input=lines_in([call(1, "phones_list", {})]), env=fake_env,
                         capture_output=True, timeout=60)
    assert (human.returncode, human.stderr.decode()) == (1, f"jorvanteli: {message}\n")
    assert json.loads(as_json.stdout)["error"] == {"code": "bad_response", "message": message}
    answer = json.loads(mcp.stdout)["result"]
    assert (answer["isError"], answer["structuredContent"]["error"]["message"]) == (True, message)
    for r in (human, as_json, mcp):
        assert b"at-plain-77aa" not in r.stdout + r.stderr


def test_the_stream_server_echoing_the_ticket_token(screen, stream):
    token = stream["token_prefix"] + "1"  # the first ticket's
    # As it is, as the URL carries it, and as a server may encode it again.
    forms = (token, urllib.parse.quote_plus(token), urllib.parse.quote(token, safe="").lower(),
             json.dumps(token)[1:-1].replace("/", "\\/"))
    assert len(set(forms)) == 4
    debug = {"JORVANTELI_LOG": "debug"}
    # The session ends after the first connection: the next ticket is refused.
    gone = {"status": 404, "json": {"error": "not_found", "message": "gone"}}

    # A Close frame's reason.
    reason = "token %s (%s) expired %s %s" % forms
    stream["scripts"] = [play(hold=False) + [{"wait_for": {"type": "touch", "count": 1}},
                                             {"close": {"code": 1008, "reason": reason}}]]
    stream["ticket_answers"] = [None, gone]
    closed = screen("tap", "ph-1", "1", "2", "--json", env=debug)
    assert closed.code == 1
    assert "closed by server: token <redacted> (<redacted>) expired <redacted> <redacted>" in closed.out + closed.err

    # The answer to the upgrade.
    stream["tickets"].clear()
    stream["scripts"] = [{"handshake": {"subprotocol": forms[1]}, "steps": []}]
    stream["ticket_answers"] = [None, gone]
    refused = screen("tap", "ph-1", "1", "2", "--json", env=debug)
    assert refused.code == 1
    assert 'websocket subprotocol Some("<redacted>")' in refused.err

    for r in (closed, refused):
        for form in forms:
            assert form not in r.out and form not in r.err, (form, r.err[-500:])
