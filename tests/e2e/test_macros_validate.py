"""`macros validate` and `macros nodes`: local checks of macro graphs, no sign-in, no network."""
import json
import re


def agent_guide_example(run):
    guide = run("agent-guide").stdout.decode()
    start = guide.index("A complete example")
    block = re.search(r"\n(    \{\n.*?\n    \})\n", guide[start:], re.S)
    return block.group(1)


def test_agent_guide_example_validates(run, tmp_path):
    graph = tmp_path / "g.json"
    graph.write_text(agent_guide_example(run))
    human = run("macros", "validate", "--file", str(graph))
    assert human.returncode == 0, human.stderr
    assert human.stdout.decode() == "Valid: 5 nodes.\n"
    assert human.stderr == b""
    machine = run("--json", "macros", "validate", "--file", str(graph))
    assert machine.returncode == 0
    assert json.loads(machine.stdout) == {"nodes": 5, "valid": True}


def test_standard_input_and_refusals(run):
    ok = run("macros", "validate", "--file", "-", input='{"version": 0, "nodes": []}')
    assert (ok.returncode, ok.stdout) == (0, b"Valid: 0 nodes.\n")

    three = '{"version": 1, "nodes": [{"id": "a", "type": "x"}, {"id": "b", "type": "y"}, {"id": "a", "type": "on_start"}]}'
    human = run("macros", "validate", "--file", "-", input=three)
    assert human.returncode == 1
    assert human.stdout == b""
    assert "automation node a has unknown type x (and 2 more issues)" in human.stderr.decode()
    machine = run("--json", "macros", "validate", "--file", "-", input=three)
    assert machine.returncode == 1
    body = json.loads(machine.stdout)["error"]
    assert body["code"] == "graph_invalid"
    assert body["issues"] == [
        {"kind": "unknown_node_type", "message": "automation node a has unknown type x", "node_id": "a", "node_type": "x"},
        {"kind": "unknown_node_type", "message": "automation node b has unknown type y", "node_id": "b", "node_type": "y"},
        {"kind": "bad_node_id", "message": "automation node a is a duplicate id", "node_id": "a", "node_type": "on_start"},
    ]

    shape = json.loads(run("--json", "macros", "validate", "--file", "-", input="[]").stdout)["error"]
    assert shape["issues"] == [{"kind": "bad_nodes", "message": "automation graph must be a JSON object",
                                "node_id": None, "node_type": None}]

    bound = '{"version": 1, "nodes": [{"id": "l", "type": "log", "bindings": {"text": {"var": "q"}}}], "variables": []}'
    vars_error = run("--json", "macros", "validate", "--file", "-", input=bound)
    assert vars_error.returncode == 1
    body = json.loads(vars_error.stdout)["error"]
    assert body["code"] == "graph_variables_invalid"
    assert body["detail"]["reason"] == "binding_unknown_variable"
    assert body["detail"]["pin"] == "text"


def test_node_catalogue(run):
    listing = run("macros", "nodes")
    assert listing.returncode == 0
    lines = listing.stdout.decode().split("\n")
    assert lines[0].split() == ["TYPE", "CATEGORY", "KIND", "LABEL"]
    assert lines[1].split() == ["interval", "triggers", "Trigger", "Interval"]
    assert lines[68].split()[0] == "http_request"
    assert lines[69:] == ["", "`jorvanteli macros nodes <type>` shows a node's pins and params.", ""]

    every = json.loads(run("--json", "macros", "nodes").stdout)
    assert len(every["nodes"]) == 68
    assert sorted(every) == ["categories", "nodes", "option_types", "param_types", "pin_types", "value_types"]
    flow = json.loads(run("--json", "macros", "nodes", "--category", "flow").stdout)
    assert [n["category"] for n in flow["nodes"]] == ["flow"] * 10
    assert len(flow["categories"]) == 10

    missing = run("--json", "macros", "nodes", "--category", "Flow")
    assert missing.returncode == 1
    assert json.loads(missing.stdout)["error"]["code"] == "not_found"

    one = run("--json", "macros", "nodes", "mouse_scroll")
    node = json.loads(one.stdout)
    vertical = next(p for p in node["params"] if p["name"] == "vertical")
    assert vertical == {"default": 1, "name": "vertical", "type": "float"}
    # An integer default stays an integer in the printed JSON.
    assert '"default": 1,\n      "name": "vertical"' in one.stdout.decode()
    text = run("macros", "nodes", "key_input").stdout.decode()
    assert "key (String) default \"KeyW\" one of KeyA|KeyB|" in text
    assert run("macros", "nodes", "teleport").returncode == 1
