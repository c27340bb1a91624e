"""Macros on a phone end to end: the list, run (adding the binding when the
phone has none), stop, pause, remove, status and logs."""
import json

import pytest


def test_on_phone_table_and_json(jv, fake_bindings):
    fake_bindings["ph-1"]["b-2"] = dict(fake_bindings["ph-1"]["b-1"], binding_id="b-2", script_name="",
                                        running=True, has_options=False, desired_state="run\x1bning")
    r = jv("macros", "on", "alpha")
    assert (r.code, r.err) == (0, "")
    assert r.out == (
        "BINDING  MACRO  WANTED       RUNNING  OPTIONS\n"
        "b-1      farm   stopped               yes\n"
        "b-2      -      run\\x1bning  yes\n")
    doc = jv("macros", "on", "ph-1", "--json").json()
    assert list(doc) == ["bindings", "limit", "phone_id", "screen_read_available"]
    assert doc["bindings"][0] == {
        "binding_id": "b-1", "capabilities": ["screen_read"], "desired_state": "stopped", "has_options": True,
        "network_hosts": [], "phone_id": "ph-1", "requires": [], "revision": 1, "running": False,
        "script_id": "sc-1", "script_name": "farm", "source_locked": False}
    assert (doc["limit"], doc["phone_id"], doc["screen_read_available"]) == (3, "ph-1", True)
    assert jv("macros", "on", "beta").out == "no macros on this phone (start one with `jorvanteli macros run`)\n"
    assert jv("macros", "on", "beta", "--json").json()["bindings"] == []


def test_run_starts_an_existing_binding(jv, fake):
    r = jv("macros", "run", "alpha", "FARM", "--reset-option", "speed")
    assert (r.code, r.out) == (0, "Started the macro on alpha (binding b-1).\n")
    assert [q.path for q in fake.requests("POST")] == ["/phones/ph-1/automations/b-1/start"]
    doc = jv("macros", "run", "alpha", "b-1", "--json").json()
    assert doc == {"binding_id": "b-1", "bound": False, "desired_state": "running", "phone_id": "ph-1",
                   "script_id": "sc-1"}


def test_run_adds_the_macro_first(jv, fake, fake_bindings, fake_scripts):
    r = jv("--json", "macros", "run", "beta", "farm")
    doc = r.json()
    assert doc["bound"] is True and doc["desired_state"] == "running" and doc["script_id"] == "sc-1"
    add, start = fake.requests("POST")
    assert (add.path, add.body) == ("/phones/ph-2/automations", b'{"script_id":"sc-1"}')
    assert start.path == f"/phones/ph-2/automations/{doc['binding_id']}/start"

    fake_scripts["sc-2"] = dict(fake_scripts["sc-1"], id="sc-2", name="two")
    r = jv("macros", "run", "beta", "two", "--reset-option", "b\"", "--reset-option", "a")
    assert r.out.startswith("Added and started the macro on beta (binding b-")
    assert fake.requests("POST")[-2].body == b'{"script_id":"sc-2","reset_options":["b\\"","a"]}'


def test_run_when_the_start_fails_keeps_the_added_binding(jv, fake, fake_bindings):
    fake.queue("POST", "/phones/ph-2/automations/b-101/start", status=503,
               json={"error": "phone_offline", "message": "the phone is offline"})
    failed = jv("--json", "macros", "run", "beta", "farm")
    assert failed.code == 1 and failed.error()["code"] == "unavailable"
    assert list(fake_bindings["ph-2"]) == ["b-101"]
    again = jv("--json", "macros", "run", "beta", "farm").json()
    assert (again["bound"], again["binding_id"]) == (False, "b-101")
    assert [q.path for q in fake.requests("POST")][-1] == "/phones/ph-2/automations/b-101/start"
    assert len(fake.requests("POST", "/phones/ph-2/automations")) == 1


def test_run_traps(jv, fake, fake_bindings, fake_scripts):
    # Two bindings of the same macro name on the phone: ambiguous, no add.
    fake_bindings["ph-1"]["b-9"] = dict(fake_bindings["ph-1"]["b-1"], binding_id="b-9")
    r = jv("--json", "macros", "run", "alpha", "farm")
    assert r.error()["code"] == "ambiguous"
    assert r.error()["message"] == '"farm" matches several macro bindings: b-1 (farm), b-9 (farm); use the id'
    assert fake.requests("POST") == []
    # Neither on the phone nor in the library: not_found for the macro.
    r = jv("--json", "macros", "run", "beta", "ghost")
    assert r.error() == {"code": "not_found", "message": 'no macro matches "ghost"'}
    # The service answers 404 for the bindings list: that ends the run, no add.
    fake.queue("GET", "/phones/ph-2/automations", status=404,
               json={"error": "not_found", "message": "phone gone"})
    r = jv("--json", "macros", "run", "beta", "farm")
    assert r.code == 1 and r.error()["code"] == "not_found"
    assert r.error()["message"] != 'no macro binding matches "farm"'
    assert fake.requests("POST") == []


@pytest.mark.parametrize("command, path, state, verb", [
    ("stop", "/phones/ph-1/automations/b-1/stop", "stopped", "Stopped"),
    ("pause", "/phones/ph-1/automations/b-1/pause", "paused", "Paused"),
])
def test_stop_and_pause(jv, fake, command, path, state, verb):
    r = jv("macros", command, "alpha", "farm")
    assert (r.code, r.out) == (0, f"{verb} farm (binding b-1).\n")
    assert fake.requests("POST")[-1].path == path
    doc = jv("macros", command, "alpha", "sc-1", "--json").json()
    assert doc == {"binding_id": "b-1", "desired_state": state, "phone_id": "ph-1", "removed": False}


def test_remove(jv, fake, fake_bindings):
    fake_bindings["ph-1"]["b-1"]["script_name"] = None
    doc = jv("macros", "remove", "alpha", "b-1", "--json").json()
    assert doc == {"binding_id": "b-1", "desired_state": None, "phone_id": "ph-1", "removed": True}
    assert [q.path for q in fake.requests("DELETE")] == ["/phones/ph-1/automations/b-1"]
    assert fake_bindings["ph-1"] == {}
    fake_bindings["ph-2"] = {}
    fake_bindings["ph-2"]["b-5"] = dict(binding_id="b-5", phone_id="ph-2", script_id="sc-1", desired_state="x")
    assert jv("macros", "remove", "beta", "sc-1").out == "Removed - (binding b-5).\n"


def test_status(jv, fake, fake_reports):
    r = jv("macros", "status", "alpha", "farm")
    assert (r.code, r.out) == (0, "The phone has not reported this macro yet.\n")
    assert fake.requests("GET")[-1].path == "/phones/ph-1/automations/b-1/status"
    assert jv("macros", "status", "alpha", "farm", "--json").json() == {
        "binding_id": "b-1", "desired_state": "stopped", "phone_id": "ph-1", "source_locked": False,
        "status": None}
    fake.queue("GET", "/phones/ph-1/automations/b-1/status", body=b" null ")
    assert jv("macros", "status", "alpha", "farm").out == "The phone has not reported this macro yet.\n"

    fake_reports["b-1"] = {"running": True, "deployed": 3, "activity": {"kind": "tap\x1b"}, "ticks": 12,
                           "last_error": "boom\r\n", "extra": 1}
    assert jv("macros", "status", "alpha", "farm").out == (
        "macro       farm\n"
        "wanted      stopped\n"
        "running     true\n"
        "deployed    3\n"
        "activity    tap\\x1b\n"
        "ticks       12\n"
        'last error  "boom\\r\\n"\n')
    assert jv("macros", "status", "alpha", "farm", "--json").json()["status"] == fake_reports["b-1"]

    fake_reports["b-1"] = {"activity": {"kind": ""}}
    assert jv("macros", "status", "alpha", "farm").out == (
        "macro       farm\nwanted      stopped\nrunning     \ndeployed    \nactivity    \nticks       \nlast error  \n")
    fake_reports["b-1"] = [1]
    assert "activity    -\n" in jv("macros", "status", "alpha", "farm").out

    fake.queue("GET", "/phones/ph-1/automations/b-1/status", body=b"{} x")
    bad = jv("macros", "status", "alpha", "farm", "--json")
    assert bad.code == 1 and bad.error()["code"] == "bad_response"


def test_logs(jv, fake_bindings, fake_reports):
    assert jv("macros", "logs", "alpha", "farm").out == "No log lines yet.\n"
    lines = [{"ts_ms": 12, "level": "warning", "msg": "x"}, {"level": "info", "msg": "go"}, "odd",
             {"ts_ms": 1.5, "level": 3, "msg": "a\x1b[2J\rb\nc\u0085"}]
    fake_reports["b-1"] = {"logs": lines}
    r = jv("macros", "logs", "alpha", "farm")
    assert r.out == (
        "12 warning x\n"
        "0 info  go\n"
        "0 info  \n"
        "0 info  a\\x1b[2J\\rb\\nc\\u{85}\n")
    assert jv("macros", "logs", "alpha", "farm", "--tail", "2").out == "0 info  \n0 info  a\\x1b[2J\\rb\\nc\\u{85}\n"
    assert jv("macros", "logs", "alpha", "farm", "--tail", "0").out == "No log lines yet.\n"
    doc = jv("macros", "logs", "alpha", "farm", "--tail", "1", "--json").json()
    assert doc == {"binding_id": "b-1", "logs": [lines[-1]], "phone_id": "ph-1", "source_hidden": False}
    assert jv("macros", "logs", "alpha", "farm", "--tail", "0", "--json").json()["logs"] == []

    hidden = "This macro's source is private, so its logs are not shown.\n"
    fake_reports["b-1"] = {"running": True}
    assert jv("macros", "logs", "alpha", "farm").out == hidden
    assert jv("macros", "logs", "alpha", "farm", "--json").json()["source_hidden"] is True
    fake_reports["b-1"] = {"logs": lines}
    fake_bindings["ph-1"]["b-1"]["source_locked"] = True
    assert jv("macros", "logs", "alpha", "farm").out == hidden
