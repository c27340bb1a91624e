"""The stream session behind the screen commands: tickets, origins, TLS,
failures, and that the stream token never shows."""
import time
import urllib.parse

import pytest

from fixtures.screen import play


@pytest.mark.parametrize("fields,state", [({"current_state": "stopped"}, "stopped"),
                                          ({"current_state": "RUNNING", "boot_completed": False}, "booting"),
                                          ({"current_state": "stopped", "expired": True}, "expired")])
def test_a_phone_that_cannot_stream_is_refused_before_a_ticket(screen, fake, fake_phones, fields, state):
    fake_phones["ph-1"].update(fields)
    r = screen("screenshot", "ph-1", "--json")
    assert r.error() == {"code": "phone_not_running",
                         "message": f"phone ph-1 is not running (state {state}); start or extend it before streaming"}
    assert fake.requests("POST") == []


def test_the_ticket_request_and_its_failures(screen, fake, stream):
    stream["scripts"] = [play()]
    r = screen("tap", "ph-1", "1", "1")
    assert r.code == 0
    ticket = fake.only("POST", "/phones/ph-1/stream-ticket")
    assert ticket.header("Authorization") == "Bearer access-1" and ticket.body == b""

    # A 401 costs one refresh and one resend; a second 401 ends the session.
    fake.reset()
    fake.queue("POST", "/phones/ph-1/stream-ticket", 401, json={"error": "invalid_token", "message": "no"}, times=2)
    started = time.monotonic()
    r = screen("tap", "ph-1", "1", "1", "--json")
    assert r.error() == {"code": "stream_failed", "message": "stream: stream unauthorized"}
    assert time.monotonic() - started < 8  # not retried until the 20 s timeout
    assert len(fake.requests("POST", "/auth/refresh")) == 1


def test_a_ticket_request_that_fails_on_the_network_is_retried(screen, fake, stream):
    stream["scripts"] = [play()]
    fake.queue("POST", "/phones/ph-1/stream-ticket", close=True)
    r = screen("tap", "ph-1", "1", "1")
    assert r.code == 0, r.err
    assert len(fake.requests("POST", "/phones/ph-1/stream-ticket")) == 2


def test_the_stream_origin_replaces_the_ticket_base_url(screen, fake, stream):
    stream["base_url"] = ""  # the service names none
    stream["scripts"] = [play()]
    r = screen("tap", "ph-1", "1", "1", env={"JORVANTELI_STREAM_ORIGIN": fake.https_url.upper()})
    assert r.code == 0, r.err
    assert fake.requests("GET", "/phones/ph-1/stream")[0].scheme == "https"

    stream["base_url"] = "https://elsewhere.invalid"
    stream["scripts"] = [play()]
    r = screen("tap", "ph-1", "1", "1", env={"JORVANTELI_STREAM_ORIGIN": " " + fake.https_url + "/ "})
    assert r.code == 0, r.err


@pytest.mark.parametrize("base,why", [
    ("   ", "stream ticket is missing stream_base_url"),
    ("ftp://{host}", "stream ticket: stream_base_url must be an https or wss URL (http or ws only to a loopback host)"),
    ("ws://stream.example.com", "stream ticket: stream_base_url must use TLS for a host that is not loopback "
                                "(stream.example.com)"),
    ("https://ada:pass-{secret}@{host}", "stream ticket: stream_base_url must not carry user information"),
    ("https://{host}/?key={secret}", "stream ticket: stream_base_url must not carry a query"),
    ("//{host}", "stream ticket: stream_base_url is not a URL")])
def test_an_unusable_base_url_fails_at_once_and_says_why(screen, fake, stream, base, why):
    secret = "hunter2"
    stream["base_url"] = base.format(host=fake.https_url.split("://")[1], secret=secret)
    started = time.monotonic()
    runs = [screen("screenshot", "ph-1", "--json"), screen("tap", "ph-1", "1", "1", env={"JORVANTELI_LOG": "trace"})]
    assert runs[0].error() == {"code": "stream_failed", "message": f"stream: {why}"}
    assert runs[1].code == 1 and f"jorvanteli: stream: {why}" in runs[1].err.splitlines()
    assert time.monotonic() - started < 16  # not retried until the 20 s timeouts
    assert stream["connections"] == []
    assert all(secret not in r.out + r.err for r in runs)


def test_scheme_letters_are_any_case_and_https_means_tls(screen, fake, stream):
    stream["base_url"] = fake.https_url.replace("https", "HTTPS")
    stream["scripts"] = [play()]
    assert screen("tap", "ph-1", "1", "1").code == 0
    assert fake.requests("GET", "/phones/ph-1/stream")[0].scheme == "https"


def test_bad_certificates_on_the_stream_are_refused(screen, fake, stream):
    stream["scripts"] = [play()]
    r = screen("screenshot", "ph-1", "--timeout", "1", "--json",
               env={"JORVANTELI_STREAM_ORIGIN": fake.tls_url("expired"), "JORVANTELI_LOG": "debug"})
    assert r.error()["code"] == "stream_timeout"
    assert "certificate" in r.err
    assert stream["connections"] == []


def test_a_stuck_ticket_request_or_handshake_does_not_keep_the_process(screen, fake, stream):
    fake.queue("POST", "/phones/ph-1/stream-ticket", delay=30, json={"token": "late"})
    started = time.monotonic()
    r = screen("screenshot", "ph-1", "--timeout", "1", "--json")
    assert r.error()["code"] == "stream_timeout"
    assert time.monotonic() - started < 8  # the request alone would take 30 s

    stream["scripts"] = [{"handshake": {"delay": 30}, "steps": []}]
    started = time.monotonic()
    r = screen("screenshot", "ph-1", "--timeout", "1", "--json")
    assert r.error()["code"] == "stream_timeout"
    assert time.monotonic() - started < 8  # the handshake alone would take 10 s


def test_the_stream_token_never_shows(screen, fake, stream, tmp_path):
    tokens = lambda: [t for t in stream["tickets"]]  # noqa: E731
    trace = {"JORVANTELI_LOG": "trace"}
    runs = []
    stream["scripts"] = [play(), play()]
    runs.append(screen("screenshot", "ph-1", "-o", str(tmp_path / "s.png"), env=trace))
    runs.append(screen("tap", "ph-1", "1", "1", "--json", env=trace))
    # The stream server refuses the token with a body that repeats it.
    stream["scripts"] = []
    stream["token_prefix"] = "refused-"
    stream["tickets"].append("decoy")
    fake.queue("GET", "/phones/ph-1/stream", 401, body="bad token refused-3 and refused-4", times=None)
    runs.append(screen("screenshot", "ph-1", "--timeout", "1", "--json", env=trace))
    runs.append(screen("screenshot", "ph-1", "--timeout", "1", env=trace))
    assert [r.code for r in runs] == [0, 0, 1, 1]
    assert "refused the upgrade with HTTP 401" in runs[2].err
    issued = tokens()
    assert len(issued) >= 4
    for token in issued:
        forms = {token, urllib.parse.quote_plus(token), urllib.parse.quote(token)}
        for r in runs:
            for form in forms:
                assert form not in r.out and form not in r.err, (form, r.err[-500:])
