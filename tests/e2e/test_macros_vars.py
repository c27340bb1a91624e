"""`macros vars`, `bind`, `unbind` and `convert-to-var`: on a --file graph (edited graph on
stdout, report on stderr, so that edits chain through pipes) and on a library macro of the
fake service (checked, then saved with the version read)."""
import json

import pytest

GRAPH = {
    "version": 1,
    "nodes": [
        {"id": "s", "type": "on_start", "pos": {"x": 0, "y": 0}},
        {"id": "v", "type": "value", "params": {"value": {"type": "int", "value": 500}}, "pos": {"x": 0, "y": 90}},
        {"id": "d", "type": "delay", "pos": {"x": 200, "y": 0}},
        {"id": "d2", "type": "delay"},
        {"id": "l", "type": "log", "params": {"text": "done"}},
    ],
    "exec_edges": [
        {"from": "s:start", "to": "d:in"}, {"from": "d:out", "to": "d2:in"}, {"from": "d2:out", "to": "l:in"},
    ],
    "data_edges": [{"from": "v:value", "to": "d:duration_ms"}, {"from": "v:value", "to": "d2:duration_ms"}],
}


def edit(run, *args, graph):
    """One edit of a graph on standard input: (status, graph on stdout or None, stderr text)."""
    r = run("macros", *args, "--file", "-", input=json.dumps(graph))
    out = json.loads(r.stdout) if r.returncode == 0 and r.stdout else None
    return r.returncode, out, r.stderr.decode()


def test_edits_chain_through_pipes(run):
    status, g, report = edit(run, "vars", "set", "greeting", "--type", "string", "--default", "hello there",
                             graph=GRAPH)
    assert (status, report) == (0, 'Declared variable greeting (string, default "hello there").\n')
    status, g, report = edit(run, "bind", "l", "text", "--var", "greeting", graph=g)
    assert (status, report) == (0, "Bound l:text to variable greeting.\n")
    assert g["nodes"][4] == {"id": "l", "type": "log", "bindings": {"text": {"var": "greeting"}}}
    status, g, report = edit(run, "convert-to-var", "v", graph=g)
    assert status == 0
    assert report == ("Converted v: 2 pins now read variable duration_ms.\n"
                      "Declared variable duration_ms (int, default 500).\n"
                      "Removed v (nothing reads it any more).\n")
    assert [n["id"] for n in g["nodes"]] == ["s", "d", "d2", "l"]
    assert g["data_edges"] == []
    # Positions stay as they were; nodes without one get none.
    assert g["nodes"][1]["pos"] == {"x": 200, "y": 0} and "pos" not in g["nodes"][2]
    status, g, report = edit(run, "vars", "set", "duration_ms", "--rename", "pause_ms", "--persist", "true",
                             graph=g)
    assert report == "Variable pause_ms (int, default 500, persist), renamed from duration_ms.\n"
    assert g["nodes"][1]["bindings"] == {"duration_ms": {"var": "pause_ms"}}
    status, g, report = edit(run, "unbind", "d2", "duration_ms", graph=g)
    assert report == "Unbound d2:duration_ms (it read variable pause_ms); it takes a wire or its own value again.\n"
    status, g, report = edit(run, "vars", "rm", "pause_ms", graph=g)
    assert report == "Removed variable pause_ms; unbound 1 pin: d:duration_ms.\n"
    assert [v["name"] for v in g["variables"]] == ["greeting"]

    listing = run("macros", "vars", "list", "--file", "-", input=json.dumps(g))
    assert listing.returncode == 0
    assert listing.stdout.decode() == ("NAME      TYPE    DEFAULT        PERSIST  USES  DESCRIPTION\n"
                                       'greeting  string  "hello there"  no       1\n')


def test_file_edits_in_json_and_dry_run(run, tmp_path):
    path = tmp_path / "g.json"
    path.write_text(json.dumps(GRAPH))
    machine = run("--json", "macros", "bind", "--file", str(path), "d", "duration_ms", "--setting", "pause")
    # Binding to a setting the graph has no option for is refused before anything is handed back.
    assert machine.returncode == 1
    assert json.loads(machine.stdout)["error"]["detail"]["reason"] == "binding_unknown_setting"

    answer = run("--json", "macros", "vars", "set", "--file", str(path), "speed", "--type", "float")
    assert answer.returncode == 0
    body = json.loads(answer.stdout)
    assert body["changed"] is True and body["created"] is True and body["synced_nodes"] == 0
    assert body["graph"]["variables"] == [{"default": 0, "name": "speed", "persist": False, "type": "float"}]

    dry = run("macros", "convert-to-var", "--file", str(path), "v", "d", "--dry-run")
    assert dry.returncode == 0
    assert dry.stdout.decode().endswith(
        "Not converted: d (not_source: only a Value, Get Variable, Get Setting or Screen Point node converts).\n")
    assert dry.stderr == b""
    assert json.loads(path.read_text()) == GRAPH
    dry_json = json.loads(run("--json", "macros", "unbind", "--file", str(path), "d", "duration_ms",
                              "--dry-run").stdout)
    assert dry_json == {"changed": False, "node": "d", "pin": "duration_ms", "was": None}

    refused = run("macros", "convert-to-var", "--file", str(path), "zz", "s", "zz")
    assert (refused.returncode, refused.stdout) == (1, b"")
    assert 'no node zz in the graph' in refused.stderr.decode()
    not_json = run("macros", "vars", "list", "--file", "-", input="{")
    assert not_json.returncode == 1
    assert "- is not JSON:" in not_json.stderr.decode()


def seed_macro(fake, graph=GRAPH, **fields):
    script = {"id": "sc-7", "name": "Farm\x1b[31m", "graph": graph, "version": 7,
              "updated_at": "2024-05-01T00:00:00Z", "source_hidden": False, "source_locked": False,
              "has_options": False, "capabilities": [], "network_hosts": []}
    script.update(fields)
    fake.state["scripts"] = {"sc-7": script}
    return script


def test_library_macro_saved_with_the_version_read(run_fake, fake, signed_in):
    signed_in()
    script = seed_macro(fake)
    r = run_fake("macros", "bind", "sc-7", "d", "duration_ms", "--var", "speed")
    # The variable is not declared: the edited graph is refused and nothing is sent.
    assert r.returncode == 1 and "undeclared variable" in r.stderr.decode()
    assert fake.requests("PUT") == []

    r = run_fake("macros", "vars", "set", "sc-7", "speed", "--default", "250")
    assert r.returncode == 0, r.stderr
    # Service text reaches the terminal with its control characters escaped.
    assert r.stdout.decode() == "Declared variable speed (int, default 250).\nSaved Farm\\x1b[31m (version 8).\n"
    put = fake.only("PUT", "/automations/sc-7")
    body = put.json()
    assert list(body) == ["graph", "expected_version"] and body["expected_version"] == 7
    assert put.text() == json.dumps(body, separators=(",", ":"), sort_keys=False)
    assert body["graph"]["variables"] == [{"default": 250, "name": "speed", "persist": False, "type": "int"}]
    # Saved as the edit left it, without a layout: nodes without a position stay without one.
    assert [n.get("pos") for n in body["graph"]["nodes"]] == [n.get("pos") for n in GRAPH["nodes"]]
    assert script["version"] == 8

    answer = json.loads(run_fake("--json", "macros", "bind", "sc-7", "d", "duration_ms", "--var", "speed").stdout)
    assert answer == {"binding": {"var": "speed"}, "changed": True, "node": "d", "pin": "duration_ms",
                      "saved": True, "script_id": "sc-7", "unwired": 1, "version": 9}
    assert fake.requests("PUT")[-1].json()["expected_version"] == 8

    listing = json.loads(run_fake("--json", "macros", "vars", "list", "sc-7").stdout)
    assert listing["script_id"] == "sc-7" and listing["version"] == 9
    assert listing["variables"][0]["uses"] == [{"kind": "bind", "node": "d", "pin": "duration_ms"}]


def test_library_macro_version_and_name_come_from_the_macro_read(run_fake, fake, signed_in):
    # The library list that resolves the name may lag behind; the guard and the
    # texts take the version and the name of the macro this command read.
    signed_in()
    seed_macro(fake, name="Farm v2", version=9)
    stale = {"scripts": [{"id": "sc-7", "name": "farm", "version": 6, "updated_at": "2024-05-01T00:00:00Z"}]}
    fake.queue("GET", "/automations", json=stale, times=2)
    r = run_fake("macros", "vars", "set", "farm", "speed")
    assert (r.returncode, r.stdout.decode()) == (0, "Declared variable speed (int, default 0).\nSaved Farm v2 (version 10).\n")
    assert fake.only("PUT", "/automations/sc-7").json()["expected_version"] == 9
    listing = json.loads(run_fake("--json", "macros", "vars", "list", "farm").stdout)
    assert (listing["script_id"], listing["version"]) == ("sc-7", 10)


@pytest.mark.parametrize("args, text", [
    (["vars", "set", "sc-7", "speed", "--dry-run"], "Declared variable speed (int, default 0).\nDry run: nothing saved.\n"),
    (["unbind", "sc-7", "d", "duration_ms"], "d:duration_ms was not bound; nothing to save.\n"),
    (["unbind", "sc-7", "d", "duration_ms", "--dry-run"], "d:duration_ms was not bound; nothing to save.\n"),
])
def test_library_macro_nothing_sent(run_fake, fake, signed_in, args, text):
    signed_in()
    seed_macro(fake)
    r = run_fake("macros", *args)
    assert (r.returncode, r.stdout.decode()) == (0, text)
    assert fake.requests("PUT") == []
    answer = json.loads(run_fake("--json", "macros", *args).stdout)
    assert answer["saved"] is False and answer["version"] == 7 and "graph" not in answer


def test_library_macro_refusals(run_fake, fake, signed_in):
    signed_in()
    seed_macro(fake)
    # Saved by somebody else since it was read: the service's refusal, as it is.
    fake.queue("PUT", "/automations/sc-7", 409, json={"error": "script_version_conflict", "message": "stale"})
    r = run_fake("--json", "macros", "convert-to-var", "sc-7", "v")
    assert r.returncode == 1
    assert json.loads(r.stdout)["error"]["code"] == "script_version_conflict"
    assert fake.only("PUT", "/automations/sc-7").json()["expected_version"] == 7

    # A dry run still checks what the edit made of the macro.
    r = run_fake("--json", "macros", "bind", "sc-7", "d", "duration_ms", "--var", "nope", "--dry-run")
    assert json.loads(r.stdout)["error"]["code"] == "graph_variables_invalid"

    # An unchanged edit of a stored graph that breaks the rules is answered, not refused.
    seed_macro(fake, graph={"nodes": [{"id": "x", "type": "nope"}]})
    r = run_fake("--json", "macros", "unbind", "sc-7", "x", "p")
    assert r.returncode == 0 and json.loads(r.stdout)["changed"] is False

    seed_macro(fake, can_view_source=False)
    r = run_fake("--json", "macros", "vars", "list", "sc-7")
    assert json.loads(r.stdout)["error"]["code"] == "source_hidden"


def test_given_graph_needs_no_session(run_fake, fake):
    r = run_fake("macros", "vars", "list", "--file", "-", input=json.dumps(GRAPH))
    assert (r.returncode, r.stdout) == (0, b"no variables: declare one with `macros vars set`\n")
    assert fake.requests() == []
