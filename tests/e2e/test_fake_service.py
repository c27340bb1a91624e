"""The fake service itself: scripting, recording, routes, TLS variants, the process form."""
import http.client
import json
import pathlib
import ssl
import subprocess
import sys
import types
import urllib.parse

import pytest
from aiohttp import web

from fake_service import FakeService

MAIN = pathlib.Path(__file__).resolve().parents[1] / "fake_service" / "main.py"


def fetch(url, method="GET", body=None, headers=(), ca_file=None, timeout=10):
    """(status, headers, body) of one request, with the client's headers in the given order."""
    u = urllib.parse.urlsplit(url)
    if u.scheme == "https":
        context = ssl.create_default_context(cafile=ca_file)
        conn = http.client.HTTPSConnection(u.hostname, u.port, context=context, timeout=timeout)
    else:
        conn = http.client.HTTPConnection(u.hostname, u.port, timeout=timeout)
    try:
        conn.putrequest(method, u.path + ("?" + u.query if u.query else ""),
                        skip_accept_encoding=True)
        for k, v in headers:
            conn.putheader(k, v)
        if body is not None:
            conn.putheader("Content-Length", str(len(body)))
        conn.endheaders(body)
        r = conn.getresponse()
        return r.status, r.getheaders(), r.read()
    finally:
        conn.close()


@pytest.mark.parametrize("scheme", ["http", "https"])
def test_queued_answer_and_exact_recording(fake, scheme):
    base = fake.http_url if scheme == "http" else fake.https_url
    fake.queue("POST", "/v1/things/a b", 201, b"\x00raw\xff",
               headers=[("Retry-After", "7"), ("X-Two", "1"), ("X-Two", "2")])
    status, headers, body = fetch(
        base + "/v1/things/a%20b?z=1&a=%C3%A9&z=2", "POST", b'{"k":"v"}',
        headers=[("Authorization", "Bearer t"), ("X-Client", "cli")], ca_file=fake.ca_file)

    assert (status, body) == (201, b"\x00raw\xff")
    assert ("Retry-After", "7") in headers
    assert [v for k, v in headers if k == "X-Two"] == ["1", "2"]

    r = fake.only("POST", "/v1/things/a%20b")
    assert r is fake.only("POST", "/v1/things/a b")  # raw and decoded paths both match
    assert (r.method, r.raw_query, r.scheme, r.answered_by) == ("POST", "z=1&a=%C3%A9&z=2",
                                                               scheme, "queue")
    assert r.query == [("z", "1"), ("a", "é"), ("z", "2")]
    assert r.body == b'{"k":"v"}' and r.json() == {"k": "v"}
    names = [k for k, _ in r.headers]
    assert names.index("Authorization") < names.index("X-Client")
    assert r.header("authorization") == "Bearer t"
    assert fake.pending() == []


def test_queue_is_fifo_per_route_and_precedes_routes(fake_service):
    def setup(app, state):
        state.on_reset(lambda s: s.setdefault("hits", 0))

        async def handler(request):
            state["hits"] += 1
            return web.json_response({"from": "route", "hits": state["hits"]})
        app.router.add_get("/v1/echo", handler)

    with FakeService(routes=[types.SimpleNamespace(setup=setup)]) as svc:
        svc.queue("GET", "/v1/echo", 500, "first", times=2)
        svc.queue("GET", "/v1/echo", 200, json={"second": True})
        svc.queue("GET", "/v1/other", 204)
        answers = [fetch(svc.http_url + "/v1/echo")[::2] for _ in range(4)]
        assert answers == [(500, b"first"), (500, b"first"), (200, b'{"second":true}'),
                           (200, b'{"from": "route", "hits": 1}')]
        assert [r.answered_by for r in svc.requests("GET", "/v1/echo")] == \
            ["queue", "queue", "queue", "route"]
        assert [(m, p) for m, p, _ in svc.pending()] == [("GET", "/v1/other")]

        svc.reset()
        assert svc.state == {"hits": 0} and svc.requests() == [] and svc.pending() == []


def test_unrouted_request_is_a_clear_404_and_still_recorded(fake):
    status, _, body = fetch(fake.http_url + "/v1/nowhere?x=1", "DELETE")
    assert status == 404
    assert json.loads(body)["message"] == \
        "fake service: no route and no queued answer for DELETE /v1/nowhere"
    assert fake.only("DELETE", "/v1/nowhere").answered_by == "unrouted"


def test_dropped_connection_and_delay(fake):
    fake.queue("GET", "/v1/drop", close=True)
    with pytest.raises((http.client.RemoteDisconnected, ConnectionError)):
        fetch(fake.http_url + "/v1/drop")
    fake.queue("GET", "/v1/slow", delay=5)
    with pytest.raises(TimeoutError):
        fetch(fake.http_url + "/v1/slow", timeout=0.2)
    assert len(fake.requests()) == 2


@pytest.mark.parametrize("variant,reason", [
    ("expired", "certificate has expired"),
    ("not_yet_valid", "certificate is not yet valid"),
    ("wrong_host", "IP address mismatch"),
    ("self_signed", "self-signed certificate"),
    ("unknown_ca", "unable to get local issuer certificate"),
])
def test_bad_certificates_fail_verification(fake, variant, reason):
    assert fetch(fake.https_url + "/x", ca_file=fake.ca_file)[0] == 404  # the good one verifies
    with pytest.raises(ssl.SSLCertVerificationError, match=reason):
        fetch(fake.tls_url(variant) + "/x", ca_file=fake.ca_file)


def test_tls1_1_endpoint_refuses_a_modern_client(fake):
    url = fake.tls_url("tls1_1")
    with pytest.raises(ssl.SSLError):
        fetch(url + "/x", ca_file=fake.ca_file)
    r = subprocess.run(["openssl", "s_client", "-connect", url.removeprefix("https://"),
                        "-tls1_1", "-cipher", "DEFAULT:@SECLEVEL=0"],
                       input=b"", capture_output=True, timeout=10)
    assert b"Protocol  : TLSv1.1" in r.stdout


def test_process_form_and_control_plane(tmp_path):
    proc = subprocess.Popen([sys.executable, str(MAIN), str(tmp_path)],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        info = json.loads(proc.stdout.readline())
        ctl = info["http_url"] + "/_fake/"

        def control(method, name, payload=None):
            body = None if payload is None else json.dumps(payload).encode()
            status, _, data = fetch(ctl + name, method, body)
            return status, json.loads(data)

        control("POST", "queue", [{"method": "PUT", "path": "/v1/p", "status": 409,
                                   "headers": {"X-A": "b"}, "body_b64": "AAE="}])
        status, _, body = fetch(info["https_url"] + "/v1/p", "PUT", b"\xfe",
                                ca_file=info["ca_file"])
        assert (status, body) == (409, b"\x00\x01")

        _, got = control("POST", "wait", {"method": "PUT", "path": "/v1/p", "timeout": 5})
        [r] = got["requests"]
        assert (r["method"], r["raw_path"], r["body"], r["body_b64"], r["scheme"]) == \
            ("PUT", "/v1/p", None, "/g==", "https")
        assert control("GET", "requests?path=/v1/p")[1]["requests"] == got["requests"]
        assert control("POST", "wait", {"path": "/never", "timeout": 0.05})[0] == 408

        # route modules seed their own keys; a probe key shows the merge and the reset
        assert control("POST", "state", {"_probe": [1]})[1]["_probe"] == [1]
        assert control("POST", "tls", {"variant": "nope"})[0] == 400
        assert control("POST", "tls", {"variant": "expired"})[1]["url"].startswith("https://")
        control("POST", "reset", {})
        assert "_probe" not in control("GET", "state")[1]
        assert control("GET", "requests")[1] == {"requests": []}
    finally:
        proc.stdin.close()
        proc.stdout.close()
        assert proc.wait(10) == 0


def test_run_tty_types_after_prompts(run_tty):
    script = ("import sys, termios, os\n"
              "assert os.isatty(0) and os.isatty(2) and not os.isatty(1)\n"
              "a = termios.tcgetattr(0); a[3] &= ~termios.ECHO; termios.tcsetattr(0, 0, a)\n"
              "sys.stderr.write('Secret: '); sys.stderr.flush()\n"
              "print(sys.stdin.readline().strip()[::-1])\n")
    r = run_tty("-c", script, input=[("Secret: ", "hunter2\n")], program=sys.executable)
    assert (r.returncode, r.stdout) == (0, b"2retnuh\n")
    assert b"hunter2" not in r.terminal


def test_stream_route_plays_a_script_answers_pings_and_records_frames(fake):
    import asyncio
    import struct

    import aiohttp

    from fake_service.routes import stream

    flags = [f for f, _ in stream.access_units("quadrants_64x48")]
    assert flags == [1, 2, 0, 0]
    fake.state["stream"]["scripts"] = [[{"config": [64, 48]}, {"play": "quadrants_64x48", "frames": 2},
                                        {"wake": True}, {"hold": None}]]
    status, _, body = fetch(fake.https_url + "/phones/ph-1/stream-ticket", "POST",
                            headers=[("Authorization", "Bearer access-1")], ca_file=fake.ca_file)
    assert status == 200
    ticket = json.loads(body)
    assert ticket["stream_base_url"] == fake.https_url

    async def client():
        context = ssl.create_default_context(cafile=fake.ca_file)
        url = ticket["stream_base_url"].replace("https", "wss") + "/phones/ph-1/stream"
        async with aiohttp.ClientSession() as session:
            async with session.ws_connect(url, params={"strategy": "active", "token": ticket["token"]},
                                          protocols=("binary",), ssl=context) as ws:
                assert ws.protocol == "binary"
                got = [(await ws.receive_bytes())[:2] for _ in range(5)]
                touch = struct.pack(">BBBQiiHHHII", 0x10, 0x02, 0, 7, 10, 20, 64, 48, 65535, 0, 0)
                await ws.send_bytes(touch)
                await ws.send_bytes(b"\x11" + struct.pack(">d", 12.5))
                pong = await ws.receive_bytes()
                await ws.close()
                return got, pong

    got, pong = asyncio.run(client())
    assert got == [b"\x01\x68", b"\x02\x01", b"\x02\x02", b"\x02\x00", b"\x08\x01"]
    assert pong == b"\x03" + struct.pack(">d", 12.5)
    connection = fake.state["stream"]["connections"][0]
    touch = connection["frames"][0]
    assert (touch["type"], touch["x"], touch["y"], touch["pressure"]) == ("touch", 10, 20, 65535)
    assert connection["frames"][1]["type"] == "ping"
    assert dict(connection["query"])["token"] == ticket["token"]
