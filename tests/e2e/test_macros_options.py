"""A macro's options on a phone (get, set, reset with the revision guard) and
a library macro's options menu (options-schema get and set)."""
import json

import pytest


@pytest.fixture
def fake_options(fake):
    """The fake's option store of binding b-1."""
    return fake.state["options"]["b-1"]


def test_get(jv, fake, fake_options):
    fake_options["overrides"] = {"speed": 5, "gone": 1}
    fake_options["definitions"].append({"key": "name\x1b", "type": "string", "label": "N", "default": "a b"})
    r = jv("macros", "options", "get", "alpha", "farm")
    assert (r.code, r.out) == (0, 'OPTION    VALUE  SET\nname\\x1b  "a b"\nspeed     5      yes\n')
    doc = jv("macros", "options", "get", "alpha", "farm", "--json").json()
    assert doc == {"binding_id": "b-1", "definitions": fake_options["definitions"], "live": True,
                   "overrides": {"gone": 1, "speed": 5}, "phone_id": "ph-1", "revision": 4,
                   "values": {"name\x1b": "a b", "speed": 5}}
    fake_options["definitions"] = []
    fake_options["overrides"] = None
    assert jv("macros", "options", "get", "alpha", "farm").out == "this macro has no options\n"
    doc = jv("macros", "options", "get", "alpha", "farm", "--json").json()
    assert (doc["values"], doc["overrides"], doc["definitions"]) == ({}, {}, [])


def test_answers_that_are_no_objects(jv, fake):
    path = "/phones/ph-1/automations/b-1/options"
    fake.queue("GET", path, json={"definitions": "{", "values": {}, "overrides": {}, "revision": 1})
    assert jv("macros", "options", "get", "alpha", "farm", "--json").json()["definitions"] == "{"
    fake.queue("GET", path, body=b'{"definitions":[],"values":[1],"overrides":{}}')
    bad = jv("macros", "options", "get", "alpha", "farm", "--json")
    assert bad.error() == {"code": "bad_response", "message": "decode: option values is not a JSON object"}
    fake.queue("GET", path, body=b'{"definitions":[],"values":{},"overrides":3}')
    bad = jv("macros", "options", "set", "alpha", "farm", "a=1", "--json")
    assert bad.error()["code"] == "bad_response"
    assert bad.error()["message"].endswith("option overrides is not a JSON object")
    assert fake.requests("PUT") == []


def test_set_values_and_notes(jv, fake, fake_bindings, fake_options):
    fake_options["overrides"] = {"keep": "k", "speed": 1}
    r = jv("macros", "options", "set", "alpha", "farm", "speed=3", " b =true", "d=[1,2]", "e=hello", "f=",
           'g="quoted"', "h=null", "i=b=c")
    assert r.code == 0
    put = fake.only("PUT", "/phones/ph-1/automations/b-1/options")
    assert put.body == (b'{"values":{"b":true,"d":[1,2],"e":"hello","f":"","g":"quoted","h":null,'
                        b'"i":"b=c","keep":"k","speed":3},"expected_revision":4}')
    # The binding is stopped: "Saved" alone. Only options of the menu show.
    assert r.out == "Saved\nOPTION  VALUE  SET\nspeed   3      yes\n"

    fake_bindings["ph-1"]["b-1"]["desired_state"] = "paused"
    fake_options["live"] = False
    r = jv("macros", "options", "set", "alpha", "farm", "speed=4")
    assert r.out.startswith("Saved. The macro restarted with the new settings.\nOPTION")
    fake_options["live"] = True
    assert jv("macros", "options", "set", "alpha", "farm", "speed=5").out.startswith("Saved\nOPTION")
    doc = jv("macros", "options", "set", "alpha", "farm", "speed=6", "--json").json()
    assert doc["revision"] == 8 and doc["values"]["speed"] == 6


@pytest.mark.parametrize("arg, message", [
    ("speed", "speed: expected key=value"),
    ("=3", "=3: empty option name"),
    ("  =3", "  =3: empty option name"),
])
def test_set_refuses_bad_pairs(jv, fake, arg, message):
    r = jv("macros", "options", "set", "alpha", "farm", arg, "--json")
    assert r.code == 1
    assert r.error() == {"code": "invalid_argument", "message": message}
    assert fake.requests() == []


def test_set_conflict_passes_through(jv, fake):
    fake.queue("PUT", "/phones/ph-1/automations/b-1/options", status=409,
               json={"error": "options_revision_conflict", "message": "the options changed meanwhile"})
    r = jv("macros", "options", "set", "alpha", "farm", "speed=3", "--json")
    assert r.code == 1
    assert r.error()["code"] == "options_revision_conflict"
    assert len(fake.requests("PUT")) == 1


def test_reset(jv, fake, fake_bindings, fake_options):
    fake_options["overrides"] = {"a": 1, "b": 2}
    r = jv("macros", "options", "reset", "alpha", "farm", "b", "zzz")
    assert r.code == 0 and r.out.startswith("Reset\nOPTION")
    assert fake.requests("PUT")[-1].body == b'{"values":{"a":1},"expected_revision":4}'
    fake_bindings["ph-1"]["b-1"]["desired_state"] = "running"
    fake_options["live"] = False
    r = jv("macros", "options", "reset", "alpha", "farm")
    assert r.out.startswith("Reset. The macro restarted with the new settings.\n")
    assert fake.requests("PUT")[-1].body == b'{"values":{},"expected_revision":5}'
    # Nothing set, nothing named: still one write.
    jv("macros", "options", "reset", "alpha", "farm", "x")
    assert fake.requests("PUT")[-1].body == b'{"values":{},"expected_revision":6}'


def test_schema_get(jv, fake_scripts, add_script):
    r = jv("macros", "options-schema", "get", "farm")
    assert (r.code, r.out) == (0, "KEY    TYPE  LABEL  DEFAULT\nspeed  int   Speed  2\n")
    assert jv("macros", "options-schema", "get", "farm", "--json").json() == {
        "options": fake_scripts["sc-1"]["graph"]["options"], "script_id": "sc-1", "version": 3}
    add_script("sc-2", "odd", options=[{"key": "k", "type": "string", "label": "L\x1b", "default": "v"}, 7,
                                       {"key": 1}], can_view_source=False)
    assert jv("macros", "options-schema", "get", "odd").out == (
        'KEY  TYPE    LABEL  DEFAULT\n'
        'k    string  L\\x1b  "v"\n'
        + ' ' * 20 + 'null\n'
        + ' ' * 20 + 'null\n')
    add_script("sc-3", "none", graph=None)
    assert jv("macros", "options-schema", "get", "none").out == "no options menu\n"
    assert jv("macros", "options-schema", "get", "none", "--json").json()["options"] == []
    # A menu reported as null is no menu, as for a graph or permissions.
    add_script("sc-5", "null", options=None)
    assert jv("macros", "options-schema", "get", "null").out == "no options menu\n"
    assert jv("macros", "options-schema", "get", "null", "--json").json()["options"] == []
    add_script("sc-4", "obj", options={"a": 1})
    assert jv("macros", "options-schema", "get", "obj").out == "no options menu\n"
    assert jv("macros", "options-schema", "get", "obj", "--json").json()["options"] == {"a": 1}


def test_schema_set(jv, fake, fake_scripts, tmp_path):
    menu = [{"key": "speed", "type": "int", "label": "Speed", "default": 7},
            {"key": "fast", "type": "bool", "label": "Fast", "default": False}]
    fake_scripts["sc-1"]["graph"]["zeta_unknown"] = {"b": 1, "a": 2}
    r = jv("macros", "options-schema", "set", "farm", "--file", "-", input=json.dumps(menu).encode())
    assert (r.code, r.out) == (0, "Saved the options menu of farm (2 options).\n")
    put = fake.only("PUT", "/automations/sc-1")
    body = json.loads(put.body)
    assert list(body) == ["graph", "expected_version"] and body["expected_version"] == 3
    assert body["graph"]["options"] == menu and body["graph"]["zeta_unknown"] == {"a": 2, "b": 1}
    # Compact, keys sorted.
    assert put.body.startswith(b'{"graph":{"data_edges":[],"exec_edges":')
    doc = jv("macros", "options-schema", "set", "farm", "--file", "-", "--json", input=b"[]").json()
    assert doc == {"options": [], "script_id": "sc-1", "version": 5}
    assert fake_scripts["sc-1"]["graph"]["options"] == []


def test_schema_set_refusals(run_fake, jv, fake, fake_scripts, add_script):
    # A menu that breaks the rules is refused before sign-in and before any request.
    dup = b'[{"key":"a","type":"int","label":"A"},{"key":"a","type":"int","label":"B"}]'
    r = run_fake("--json", "macros", "options-schema", "set", "farm", "--file", "-", input=dup)
    assert r.returncode == 1
    assert json.loads(r.stdout)["error"]["code"] == "invalid_argument"
    malformed = jv("macros", "options-schema", "set", "farm", "--file", "-", "--json", input=b'{"a":1}')
    assert malformed.error()["message"].startswith("options: options are malformed: ")
    assert fake.requests() == []

    add_script("sc-2", "private", can_view_source=False)
    assert jv("macros", "options-schema", "set", "private", "--file", "-", "--json",
              input=b"[]").error()["code"] == "source_hidden"
    add_script("sc-3", "broken", graph={"version": 1, "nodes": [{"id": "a", "type": "nope"}]})
    assert jv("macros", "options-schema", "set", "broken", "--file", "-", "--json",
              input=b"[]").error()["code"] == "graph_invalid"
    add_script("sc-4", "listy", graph=[1])
    assert jv("macros", "options-schema", "set", "listy", "--file", "-", "--json", input=b"[]").error() == {
        "code": "decode_failed", "message": "decode: the stored graph is not an object"}
    assert fake.requests("PUT") == []
    fake.queue("PUT", "/automations/sc-1", status=409,
               json={"error": "script_version_conflict", "message": "the script is at version 4, not 3"})
    conflict = jv("macros", "options-schema", "set", "farm", "--file", "-", "--json", input=b"[]")
    assert conflict.error()["code"] == "script_version_conflict"
