"""`macros tidy`: new positions written into a graph's own text, for a local
file (nothing sent) and for a library macro (saved with its version)."""
import json

ODD = ('{\r\n'
       '\t"version": 1,\r\n'
       '\t"n\\u006fdes": [\r\n'
       '\t\t{"id": "start", "type": "on_start", "pos": {"y": 10.0, "x": 1E2}, "note": "kept"},\r\n'
       '\t\t{"type": "delay", "id": "wait", "params": {"duration_ms": 250}},\r\n'
       '\t\t{"id": "say", "type": "log", "pos": {"x": -0, "y": 0}, "params": {"text": "hi"}}\r\n'
       '\t],\r\n'
       '\t"exec_edges": [{"from": "start:start", "to": "wait:in"}, {"from": "wait:out", "to": "say:in"}],\r\n'
       '\t"extra": {"nodes": [{"id": "start"}]}\r\n'
       '}\r\n')

# Only the three position spans differ; the inserted one sits right after the
# node's last value.
TIDIED = (ODD.replace('{"y": 10.0, "x": 1E2}', '{"x":0,"y":27}')
          .replace('{"duration_ms": 250}}', '{"duration_ms": 250},"pos":{"x":288,"y":27}}')
          .replace('{"x": -0, "y": 0}', '{"x":576,"y":0}'))

TABLE = ("NODE   FROM    TO\n"
         "say    0,0     576,0\n"
         "start  100,10  0,27\n"
         "wait   -       288,27\n")


def test_file_keeps_every_other_byte(run, tmp_path):
    path = tmp_path / "g.json"
    path.write_bytes(ODD.encode())
    r = run("macros", "tidy", "--file", str(path))
    assert (r.returncode, r.stderr) == (0, b"")
    assert r.stdout.decode() == TIDIED
    assert path.read_bytes() == ODD.encode()  # the file itself is not written

    again = run("macros", "tidy", "--file", "-", input=TIDIED.encode())
    assert again.stdout.decode() == TIDIED
    assert run("macros", "tidy", "--file", "-", "--dry-run", input=TIDIED.encode()).stdout == \
        b"nothing moves: already tidy\n"

    dry = run("macros", "tidy", "--file", str(path), "--dry-run")
    assert (dry.returncode, dry.stdout.decode()) == (0, TABLE)

    doc = json.loads(run("--json", "macros", "tidy", "--file", str(path)).stdout)
    assert doc["moved"] == 3
    assert doc["graph"] == json.loads(TIDIED)
    assert doc["moves"][1] == {"id": "start", "from": {"x": 100.0, "y": 10.0}, "to": {"x": 0, "y": 27}}
    assert doc["moves"][2] == {"id": "wait", "from": None, "to": {"x": 288, "y": 27}}
    assert json.loads(run("--json", "macros", "tidy", "--file", str(path), "--dry-run").stdout) == \
        {"moved": 3, "moves": doc["moves"]}


def test_file_with_chosen_nodes(run, tmp_path):
    path = tmp_path / "g.json"
    path.write_bytes(ODD.encode())
    # Only "wait" moves: alone, it lands on its old corner (its fallback
    # place, 396, 96), on the grid.
    r = run("macros", "tidy", "--file", str(path), "--nodes", "wait,wait")
    assert r.stdout.decode() == ODD.replace('{"duration_ms": 250}}', '{"duration_ms": 250},"pos":{"x":396,"y":90}}')

    missing = run("--json", "macros", "tidy", "--file", str(path), "--nodes", "zz,wait", "--nodes", "aa")
    assert missing.returncode == 1
    assert json.loads(missing.stdout)["error"] == {"code": "invalid_argument",
                                                   "message": "no node aa, zz in the graph"}

    not_object = run("macros", "tidy", "--file", "-", input=b' []')
    assert (not_object.returncode, not_object.stderr) == (1, b"jorvanteli: graph JSON: expected '{' at byte 1\n")
    not_json = run("--json", "macros", "tidy", "--file", "-", input=b'{"nodes": [{"id": "a"},]}')
    assert json.loads(not_json.stdout)["error"]["message"] == \
        "the graph is not JSON: trailing comma at line 1 column 24"


def test_node_ids_are_escaped_in_the_table(run, tmp_path):
    r = run("macros", "tidy", "--file", "-", "--dry-run", input=b'{"nodes": [{"id": "a\\u001bb"}]}')
    assert r.stdout.decode() == "NODE    FROM  TO\na\\x1bb  -     90,90\n"


GRAPH = {"version": 1,
         "nodes": [{"id": "start", "type": "on_start"},
                   {"id": "wait", "type": "delay", "pos": {"x": 5, "y": 5}}],
         "exec_edges": [{"from": "start:start", "to": "wait:in"}]}


def library(fake, **fields):
    fake.state["scripts"]["sc-1"].update(graph=GRAPH, **fields)


def test_library_macro_saved_with_its_version(jv, fake):
    library(fake)
    r = jv("macros", "tidy", "farm")
    assert (r.code, r.err) == (0, "")
    assert r.out == ("NODE   FROM  TO\n"
                     "start  -     0,0\n"
                     "wait   5,5   288,0\n"
                     "\n"
                     "Saved farm (version 4).\n")
    put = fake.only("PUT", "/automations/sc-1").json()
    assert put == {"graph": {"version": 1,
                             "nodes": [{"id": "start", "type": "on_start", "pos": {"x": 0, "y": 0}},
                                       {"id": "wait", "type": "delay", "pos": {"x": 288, "y": 0}}],
                             "exec_edges": [{"from": "start:start", "to": "wait:in"}]},
                   "expected_version": 3}

    # Now tidy: nothing is sent.
    doc = jv("macros", "tidy", "farm", "--json").json()
    assert doc == {"moved": 0, "moves": [], "saved": False, "script_id": "sc-1", "version": 4}
    assert jv("macros", "tidy", "farm").out == "nothing moves: already tidy\n"
    assert len(fake.requests("PUT")) == 1


def test_library_dry_run_and_refusals(jv, fake):
    library(fake)
    doc = jv("macros", "tidy", "sc-1", "--dry-run", "--json").json()
    assert (doc["moved"], doc["saved"], doc["version"]) == (2, False, 3)
    assert fake.requests("PUT") == []

    fake.queue("PUT", "/automations/sc-1", status=409,
               json={"error": "script_version_conflict", "message": "the script is at version 5, not 3"})
    conflict = jv("macros", "tidy", "farm", "--json")
    assert conflict.code == 1
    assert conflict.error()["code"] == "script_version_conflict"

    library(fake, can_view_source=False)
    hidden = jv("macros", "tidy", "farm", "--json")
    assert hidden.code == 1
    assert hidden.error() == {"code": "source_hidden",
                              "message": "the graph of farm is private: it runs, but its source cannot be opened"}
    assert len(fake.requests("PUT")) == 1
