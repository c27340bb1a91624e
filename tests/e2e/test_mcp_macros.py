"""Library tools over MCP against the fake service: the graph saves reach the same
operations as `macros new` and `macros put`, and their refusals come back as tool errors."""
import json

from fixtures.mcp import call, lines_in

GRAPH = {"version": 1,
         "nodes": [{"id": "start", "type": "on_start"},
                   {"id": "log", "type": "log", "params": {"text": "hi"}}],
         "exec_edges": [{"from": "start:start", "to": "log:in"}], "data_edges": []}


def results(r):
    assert (r.returncode, r.stderr) == (0, b"")
    return [json.loads(line)["result"] for line in r.stdout.decode().splitlines()]


def test_new_and_put_save_graphs(run_fake, fake, fake_scripts, signed_in):
    signed_in()
    r = run_fake("mcp", input=lines_in([
        call(1, "macro_new", {"name": " Fresh ", "graph": GRAPH, "private": True}),
        call(2, "macro_put", {"macro": "FARM", "graph": GRAPH, "expected_version": 3}),
        call(3, "macro_put", {"macro": "farm", "graph": GRAPH, "expected_version": 1}),
        call(4, "macro_put", {"macro": "farm", "graph": {"version": 1, "nodes": "x"}}),
    ]))
    new, put, conflict, invalid = results(r)

    assert new["isError"] is False, new
    sid = new["structuredContent"]["script_id"]
    assert fake_scripts[sid]["name"] == "Fresh"
    assert new["structuredContent"] == {"created": True, "name": "Fresh", "positioned": 2,
                                        "script_id": sid, "version": 1}
    body = json.loads(fake.only("POST", "/automations").body)
    assert body["source_hidden"] is True and all("pos" in n for n in body["graph"]["nodes"])

    assert put["isError"] is False, put
    assert put["structuredContent"] == {"created": False, "name": "farm", "positioned": 2,
                                        "script_id": "sc-1", "version": 4}
    assert b'"expected_version":3' in fake.requests("PUT", "/automations/sc-1")[0].body

    assert conflict["isError"] is True
    assert conflict["structuredContent"]["error"]["code"] == "script_version_conflict"
    # An invalid graph is refused before any request.
    assert invalid["isError"] is True
    assert invalid["structuredContent"]["error"]["code"] == "graph_invalid"
    assert len(fake.requests("PUT", "/automations/sc-1")) == 2
