"""The release notice of `jorvanteli mcp`: one log message after the client's
"initialized", only while its log level lets notices through."""
import json
import pathlib
import time

import pytest

from fixtures.mcp import call, notification, request

NOTICE = {"jsonrpc": "2.0", "method": "notifications/message",
          "params": {"data": "jorvanteli 0.1.8 is available (you have 0.1.7): run jorvanteli update",
                     "level": "notice", "logger": "jorvanteli"}}


@pytest.fixture
def release_env(fake_env, fake):
    fake.state["release"] = {"version": "0.1.8", "builds": []}
    e = dict(fake_env, JORVANTELI_UPDATE_URL=fake.https_url + "/cli/latest.json")
    e.pop("JORVANTELI_NO_UPDATE_CHECK")
    return e


def test_a_newer_release_is_one_notice_after_initialized(mcp_session, release_env, fake):
    s = mcp_session(release_env)
    # Nothing before "initialized": the version tool makes the check itself...
    version = s.ask(call(1, "version"))["result"]["structuredContent"]
    assert (version["latest_version"], version["update_available"]) == ("0.1.8", True)
    s.send(notification("notifications/initialized"))
    s.send(request(2, "notifications/initialized"))  # ... started once, however often
    got = [s.recv(), s.recv()]
    assert NOTICE in got
    assert {"error": {"code": -32601, "message": "method not found: notifications/initialized"}, "id": 2,
            "jsonrpc": "2.0"} in got
    s.send(notification("notifications/initialized"))
    assert s.ask(request(3, "ping")) == {"id": 3, "jsonrpc": "2.0", "result": {}}
    status, rest, err = s.finish()
    assert (status, rest, err) == (0, b"", b"")
    # ... and its outcome serves the notice: one fetch in all.
    assert len(fake.requests("GET", "/cli/latest.json")) == 1


@pytest.mark.parametrize("level", ["warning", "emergency"])
def test_no_notice_at_warning_or_above(mcp_session, release_env, fake, level):
    s = mcp_session(release_env)
    assert s.ask(request(1, "logging/setLevel", {"level": level}))["result"] == {}
    s.send(notification("notifications/initialized"))
    fake.wait_for("GET", "/cli/latest.json")
    state = pathlib.Path(release_env["JORVANTELI_CONFIG_DIR"]) / "update-check.json"
    deadline = time.monotonic() + 10
    while not state.exists() and time.monotonic() < deadline:
        time.sleep(0.02)
    assert json.loads(state.read_text())["latest_version"] == "0.1.8"
    time.sleep(0.3)  # the notice reaches the idle loop and is dropped
    assert s.ask(request(2, "ping")) == {"id": 2, "jsonrpc": "2.0", "result": {}}
    status, rest, err = s.finish()
    assert (status, rest, err) == (0, b"", b"")


def test_the_check_honours_its_switch(mcp_session, release_env, fake):
    s = mcp_session(dict(release_env, JORVANTELI_NO_UPDATE_CHECK="1"))
    s.send(notification("notifications/initialized"))
    assert s.ask(request(1, "ping"))["id"] == 1
    time.sleep(0.2)
    assert s.finish() == (0, b"", b"")
    assert fake.requests("GET", "/cli/latest.json") == []


def test_a_notice_waits_for_the_call_in_progress(mcp_session, release_env, fake):
    # The sign-in's first request is answered after a second; the check is done long before.
    fake.queue("POST", "/auth/device/start", status=503, json={"error": "busy"}, delay=1.0)
    s = mcp_session(release_env)
    s.send(notification("notifications/initialized"))
    s.send(call(1, "login"))
    first, second = s.recv(), s.recv()
    assert (first["id"], first["result"]["isError"]) == (1, True)
    assert second == NOTICE
    assert s.finish()[0] == 0
