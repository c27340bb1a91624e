"""`jorvanteli mcp` over raw standard input and output: answers byte for byte, line
endings, what ends the server, and that nothing but protocol messages reaches stdout."""
import json
import os
import random
import subprocess

from fixtures.mcp import call, lines_in, notification, request


def answer(id, result):
    return json.dumps({"id": id, "jsonrpc": "2.0", "result": result}, separators=(",", ":"))


def error(id, code, message):
    return json.dumps({"error": {"code": code, "message": message}, "id": id, "jsonrpc": "2.0"},
                      separators=(",", ":"), ensure_ascii=False)


def test_lines_are_answered_byte_for_byte(run):
    data = lines_in([
        '{"jsonrpc": "2.0", "id": 1, "method": "ping"}',
        "",                                   # blank lines: no answer
        " \t ",
        b'{"id":"s","method":"ping"}\r',      # CRLF
        '{"id":null,"method":"ping"}',
        "{",                                  # not JSON
        "5",                                  # JSON but no object: dropped
        '[{"id":9,"method":"ping"}]',         # batches are not processed
        '{"id":2}',                           # no method
        '{"id":3,"method":7}',
        '{"id":[4],"method":"notifications/initialized"}',
        notification("notifications/initialized"),
        notification("notifications/unknown"),
        request(5, "tools/call", {"name": "no_such_tool"}),
        request(6, "tools/call"),
        call(7, "Login"),
        request(8, "logging/setLevel", {"level": "Warning"}),
        request(9, "logging/setLevel", {}),
        request(10, "logging/setLevel", {"level": "notice"}),
        request(11, "nope"),
        '{"id":{"a":[1.5,true]},"method":"ping","params":[1]}',
    ]) + b'{"id":12,"method":"ping"}'  # a last line without a line feed
    r = run("mcp", input=data)
    assert (r.returncode, r.stderr) == (0, b"")
    assert r.stdout.decode().split("\n") == [
        '{"id":1,"jsonrpc":"2.0","result":{}}',
        '{"id":"s","jsonrpc":"2.0","result":{}}',
        '{"id":null,"jsonrpc":"2.0","result":{}}',
        '{"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"}',
        '{"error":{"code":-32601,"message":"method not found: "},"id":2,"jsonrpc":"2.0"}',
        '{"error":{"code":-32601,"message":"method not found: "},"id":3,"jsonrpc":"2.0"}',
        '{"error":{"code":-32601,"message":"method not found: notifications/initialized"},"id":[4],"jsonrpc":"2.0"}',
        '{"error":{"code":-32602,"message":"unknown tool no_such_tool"},"id":5,"jsonrpc":"2.0"}',
        '{"error":{"code":-32602,"message":"unknown tool "},"id":6,"jsonrpc":"2.0"}',
        '{"error":{"code":-32602,"message":"unknown tool Login"},"id":7,"jsonrpc":"2.0"}',
        '{"error":{"code":-32602,"message":"unknown log level Warning"},"id":8,"jsonrpc":"2.0"}',
        '{"error":{"code":-32602,"message":"unknown log level "},"id":9,"jsonrpc":"2.0"}',
        '{"id":10,"jsonrpc":"2.0","result":{}}',
        '{"error":{"code":-32601,"message":"method not found: nope"},"id":11,"jsonrpc":"2.0"}',
        '{"id":{"a":[1.5,true]},"jsonrpc":"2.0","result":{}}',
        '{"id":12,"jsonrpc":"2.0","result":{}}',
        "",
    ]


INSTRUCTIONS = (
    "Manage the user's Jorvanteli cloud Android phones. If a tool answers not_logged_in, call login and show "
    "the user the link. To operate a phone: screenshot, read the image, tap/swipe/type_text/key in screenshot "
    "pixel coordinates, then screenshot again to verify. Phones are named by id, id prefix or exact name. Ask "
    "the user before anything that spends credits (phone_create, phone_extend, credits_buy) and before "
    "phone_cancel or phone_recreate, which need confirm: true. To write macros: macro_nodes for the node "
    "catalogue, macro_validate, then macro_put, then macro_tidy; ask before macro_publish. When one value feeds "
    "several inputs, declare it once with macro_vars and bind each input with macro_bind instead of wiring one "
    "Value node into many inputs (macro_convert_to_var untangles an existing fan-out). Call agent_guide for the "
    "full guide, including its AUTHORING example.")


def test_initialize_answers_the_version_it_speaks(run):
    asked = [("2024-11-05", "2024-11-05"), ("2025-03-26", "2025-03-26"), ("2025-06-18", "2025-06-18"),
             ("2025-11-25", "2025-06-18"), (20250618, "2025-06-18"), (None, "2025-06-18")]
    data = [request(i, "initialize", {"protocolVersion": v} if v is not None else None)
            for i, (v, _) in enumerate(asked)]
    r = run("mcp", input=lines_in(data))
    assert r.returncode == 0, r.stderr
    lines = r.stdout.decode().splitlines()
    for i, (_, version) in enumerate(asked):
        assert lines[i] == answer(i, {
            "capabilities": {"logging": {}, "tools": {"listChanged": False}},
            "instructions": INSTRUCTIONS,
            "protocolVersion": version,
            "serverInfo": {"name": "jorvanteli", "title": "Jorvanteli", "version": "0.1.7"},
        })


def test_tool_results_are_answers_and_failures_carry_is_error(run):
    r = run("mcp", input=lines_in([
        call(1, "agent_guide", 5),
        call(2, "phone_show", {}),
        call(3, "whoami", None),
        request(4, "tools/list"),
        request(5, "tools/list", {"cursor": "x"}),
    ]))
    assert r.returncode == 0, r.stderr
    guide, refused, whoami, listed, again = (json.loads(l) for l in r.stdout.decode().splitlines())
    g = guide["result"]
    assert list(g["structuredContent"]) == ["guide"]
    assert g["structuredContent"]["guide"] == run("agent-guide").stdout.decode()
    assert g["content"] == [{"type": "text", "text": json.dumps(g["structuredContent"], indent=2)}]
    assert g["isError"] is False

    body = {"error": {"code": "invalid_argument", "message": "arguments: missing field `phone`"}}
    assert refused["result"] == {"content": [{"type": "text", "text": json.dumps(body, indent=2)}],
                                 "isError": True, "structuredContent": body}
    assert whoami["result"]["structuredContent"]["error"]["code"] == "not_logged_in"
    assert len(listed["result"]["tools"]) == 63
    assert again["result"] == listed["result"]


def test_tools_use_the_session_of_the_profile(run_fake, fake, signed_in):
    signed_in()
    r = run_fake("mcp", input=lines_in([call(1, "phones_list"), call(2, "phone_cancel", {"phone": "nothing"})]))
    assert r.returncode == 0, r.stderr
    phones, cancel = (json.loads(l)["result"] for l in r.stdout.decode().splitlines())
    assert phones["isError"] is False, phones
    assert fake.requests("GET", "/phones")[0].header("Authorization") == "Bearer access-1"
    assert cancel["isError"] is True
    assert fake.requests("DELETE") == [] and fake.requests("POST") == []


def test_invalid_utf8_ends_the_server_after_the_earlier_answers(run):
    r = run("mcp", input=lines_in([request(1, "ping"), b'{"id":2,"method":"ping","x":"\xff"}', request(3, "ping")]))
    assert r.returncode == 1
    assert r.stdout == b'{"id":1,"jsonrpc":"2.0","result":{}}\n'
    assert r.stderr.decode() == "jorvanteli: read stdin: Invalid or incomplete multibyte or wide character\n"


def test_end_of_input_ends_it_with_success(run):
    for data in (b"", b"\n", lines_in([notification("notifications/initialized")])):
        r = run("mcp", input=data)
        assert (r.returncode, r.stdout, r.stderr) == (0, b"", b"")


def test_a_closed_stdout_is_a_write_failure(env):
    from conftest import BIN
    read_end, write_end = os.pipe()
    os.close(read_end)
    proc = subprocess.run([BIN, "mcp"], input=lines_in([request(1, "ping"), request(2, "ping")]),
                          stdout=write_end, stderr=subprocess.PIPE, env=env, timeout=30)
    os.close(write_end)
    assert proc.returncode == 1
    assert proc.stderr.decode() == "jorvanteli: write stdout: Broken pipe\n"


def test_a_closed_stdin_is_a_read_failure_not_a_wait(env):
    # Nothing the server opens may take descriptor 0 and be read as input.
    from conftest import BIN
    proc = subprocess.run([BIN, "mcp"], preexec_fn=lambda: os.close(0), capture_output=True, env=env, timeout=10)
    assert (proc.returncode, proc.stdout) == (1, b"")
    assert proc.stderr.decode() == "jorvanteli: read stdin: Bad file descriptor\n"


def test_its_own_failure_goes_to_stderr_even_with_json(run):
    r = run("--json", "--profile", ".hidden", "mcp", input=lines_in([request(1, "ping")]))
    assert r.returncode == 1
    assert r.stdout == b""
    assert r.stderr.decode().startswith("jorvanteli: profile \".hidden\"")


def random_lines(rng, n):
    """Requests, notifications, broken JSON and noise, as text lines."""
    pieces = ['{', '}', '[', ']', '"', ':', ',', 'null', 'true', '1e999', '-0', '"\\u0000"', '"\\ud800"',
              '{"id":', '"method"', '"tools/call"', '"params"', ' ', '\t', '\\', '\u00e9', '\u2028', '\r']
    tools = ["version", "agent_guide", "macro_validate", "phone_show", "whoami", "macro_nodes", "tap",
             "macro_bind", "autoclicker", "nope", ""]
    args = [None, 5, [], {}, {"phone": "p"}, {"graph": {"version": 1, "nodes": []}}, {"graph": "x"},
            {"node_type": "nope"}, {"phone": 1, "x": 1.5}, ["p", 1, 2], {"action": {"on": 1}}, "x" * 300]
    methods = ["ping", "tools/list", "tools/call", "initialize", "logging/setLevel", "notifications/initialized",
               "x", "", None, 3]
    out = []
    for i in range(n):
        kind = rng.random()
        if kind < 0.45:
            message = {"jsonrpc": "2.0", "method": rng.choice(methods)}
            if rng.random() < 0.8:
                message["id"] = rng.choice([i, str(i), None, [i], {"n": i}, 1.5])
            if message["method"] == "tools/call":
                message["params"] = {"name": rng.choice(tools)}
                if rng.random() < 0.8:
                    message["params"]["arguments"] = rng.choice(args)
            elif message["method"] == "logging/setLevel":
                message["params"] = {"level": rng.choice(["debug", "info", "ERROR", 7, None])}
            elif rng.random() < 0.3:
                message["params"] = rng.choice(args)
            out.append(json.dumps(message, ensure_ascii=rng.random() < 0.5))
        elif kind < 0.55:
            depth = rng.randint(100, 3000)
            out.append("[" * depth + "]" * rng.choice([0, depth]))
        else:
            out.append("".join(rng.choice(pieces) for _ in range(rng.randint(0, 40))))
    return out


def test_random_and_malformed_lines_never_break_it(run):
    rng = random.Random(20250618)
    lines = random_lines(rng, 10_000)
    r = run("mcp", input=lines_in(lines), timeout=120)
    assert r.returncode == 0, r.stderr[-2000:]
    answers = r.stdout.split(b"\n")
    assert answers.pop() == b""
    for a in answers:
        message = json.loads(a)
        assert message["jsonrpc"] == "2.0" and ("result" in message or "error" in message), a
    assert 4000 < len(answers) <= len(lines)
