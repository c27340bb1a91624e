"""Saving whole graphs: macros new and put, with the layout of nodes that
have no position and the check before any request."""
import json

import pytest

PLACED = {"version": 1,
          "nodes": [{"id": "start", "type": "on_start", "pos": {"x": 0, "y": 0}},
                    {"id": "log", "type": "log", "pos": {"x": 300, "y": 0}, "params": {"text": "hi"}}],
          "exec_edges": [{"from": "start:start", "to": "log:in"}], "data_edges": []}


def unplaced():
    graph = json.loads(json.dumps(PLACED))
    for node in graph["nodes"]:
        del node["pos"]
    return graph


def feed(graph):
    return json.dumps(graph).encode()


def test_new_empty_and_private(jv, fake, fake_scripts):
    r = jv("macros", "new", "  Fresh  ")
    assert r.code == 0
    created = fake.only("POST", "/automations")
    assert created.body == b'{"name":"Fresh"}'
    sid = next(s for s in fake_scripts if fake_scripts[s]["name"] == "Fresh")
    assert r.out == f"Created macro Fresh ({sid}).\n"
    doc = jv("macros", "new", "Hidden", "--private", "--json").json()
    assert fake.requests("POST", "/automations")[-1].body == b'{"name":"Hidden","source_hidden":true}'
    assert doc == {"created": True, "name": "Hidden", "positioned": 0, "script_id": doc["script_id"], "version": 1}


def test_new_lays_out_nodes_without_a_position(jv, fake):
    doc = jv("macros", "new", "g", "--file", "-", "--json", input=feed(unplaced())).json()
    assert doc["positioned"] == 2
    body = json.loads(fake.only("POST", "/automations").body)
    assert list(body) == ["name", "graph"]
    assert all(isinstance(n["pos"]["x"], (int, float)) for n in body["graph"]["nodes"])
    # Compact, keys sorted.
    assert fake.only("POST", "/automations").body.startswith(b'{"name":"g","graph":{"data_edges":[],"exec_edges":')

    kept = jv("macros", "new", "h", "--file", "-", "--json", input=feed(PLACED)).json()
    assert kept["positioned"] == 0
    assert json.loads(fake.requests("POST", "/automations")[-1].body)["graph"] == PLACED


def test_put_saves_over_a_macro(jv, fake, fake_scripts, add_script):
    r = jv("macros", "put", "FARM", "--file", "-", "--expected-version", "3", input=feed(PLACED))
    assert (r.code, r.out) == (0, "Saved farm (version 4).\n")
    put = fake.only("PUT", "/automations/sc-1")
    assert put.body == b'{"graph":' + json.dumps(PLACED, separators=(",", ":"), sort_keys=True).encode() \
        + b',"expected_version":3}'
    # An id prefix names the macro it saves over.
    add_script("sc-1234abcd", "long", version=1)
    doc = jv("macros", "put", "sc-12", "--file", "-", "--json", input=feed(unplaced())).json()
    assert doc == {"created": False, "name": "long", "positioned": 2, "script_id": "sc-1234abcd", "version": 2}
    assert b"expected_version" not in fake.requests("PUT")[-1].body
    conflict = jv("macros", "put", "farm", "--file", "-", "--expected-version", "1", "--json", input=feed(PLACED))
    assert conflict.code == 1 and conflict.error()["code"] == "script_version_conflict"
    assert len(fake.requests("PUT", "/automations/sc-1")) == 2
    assert conflict.code == 1 and conflict.error()["code"] == "script_version_conflict"


def test_put_creates_when_the_name_matches_nothing(jv, fake, fake_scripts):
    doc = jv("macros", "put", " Brand new ", "--file", "-", "--expected-version", "9", "--json",
             input=feed(PLACED)).json()
    assert doc["created"] is True and doc["name"] == "Brand new" and doc["positioned"] == 0
    post = fake.only("POST", "/automations")
    assert post.body.startswith(b'{"name":"Brand new","graph":{') and b"expected_version" not in post.body
    assert fake.requests("PUT") == []
    r = jv("macros", "put", "other", "--file", "-", input=feed(PLACED))
    assert r.out.startswith("Created macro other (")


def test_put_traps(jv, fake, add_script):
    uuid = "0f8fad5b-d9cb-469f-a165-70867728950e"
    r = jv("macros", "put", uuid, "--file", "-", "--json", input=feed(PLACED))
    assert r.error() == {"code": "not_found", "message": f'no macro matches "{uuid}"'}
    add_script("sc-8", "twin")
    add_script("sc-9", "TWIN")
    r = jv("macros", "put", "twin", "--file", "-", "--json", input=feed(PLACED))
    assert r.error()["code"] == "ambiguous"
    # The library list answers 404: that is the service's answer, not a new name.
    fake.queue("GET", "/automations", status=404, json={"error": "not_found", "message": "gone"})
    r = jv("macros", "put", "brand", "--file", "-", "--json", input=feed(PLACED))
    assert r.error()["code"] == "not_found" and "brand" not in r.error()["message"]
    assert fake.requests("POST") == [] and fake.requests("PUT") == []


def test_invalid_graphs(jv, run_fake, fake, fake_scripts):
    three = {"version": 1, "nodes": [{"id": "a", "type": "x"}, {"id": "b", "type": "y"}, {"id": "c", "type": "z"}]}
    # Refused before the library is read, even for a macro that does not exist.
    r = jv("macros", "put", "ghost", "--file", "-", "--json", input=feed(three))
    assert r.error()["code"] == "graph_invalid"
    assert r.error()["message"] == \
        "the macro graph is invalid: automation node a has unknown type x (and 2 more issues)"
    assert len(r.error()["issues"]) == 3
    assert fake.requests() == []
    r = jv("macros", "new", "n", "--file", "-", "--json", input=feed(three))
    assert r.error()["code"] == "graph_invalid" and fake.requests() == []

    # Saved anyway with --allow-invalid, quietly at the default log level.
    saved = jv("macros", "put", "farm", "--file", "-", "--allow-invalid", input=feed(three))
    assert (saved.code, saved.err) == (0, "")
    assert json.loads(fake.only("PUT", "/automations/sc-1").body)["graph"]["nodes"][0]["type"] == "x"
    traced = run_fake("macros", "put", "farm", "--file", "-", "--allow-invalid", input=feed(three),
                      extra_env={"JORVANTELI_LOG": "jorvanteli_cli::ops::authoring=debug"})
    assert traced.returncode == 0
    assert b"saving a graph that does not validate" in traced.stderr


@pytest.mark.parametrize("graph", [b"null", b"[1, 2]", b"7", b'"text"'])
def test_allow_invalid_never_saves_a_graph_that_is_no_object(jv, fake, graph):
    for args in (("put", "farm"), ("new", "n")):
        r = jv("macros", *args, "--file", "-", "--allow-invalid", "--json", input=graph)
        assert r.code == 1
        assert r.error() == {"code": "invalid_argument", "message": "the graph is not a JSON object"}
    assert fake.requests("POST") == [] and fake.requests("PUT") == []
