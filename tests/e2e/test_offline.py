"""Commands that need nothing of the profile (the node catalogue, checks, tidy and edits
of a --file graph) run without reading a session or loading the credential store, so a
broken store or profile does not stop them; every other command fails as before."""
import json
import os

import pytest

GRAPH = {
    "version": 1,
    "nodes": [
        {"id": "s", "type": "on_start"},
        {"id": "l", "type": "log", "params": {"text": "hi"}},
    ],
    "exec_edges": [{"from": "s:start", "to": "l:in"}],
    "data_edges": [],
    "variables": [{"name": "greeting", "type": "string", "default": "", "persist": False}],
}

OFFLINE = [
    ("--json", "macros", "nodes"),
    ("--json", "macros", "nodes", "log"),
    ("--json", "macros", "validate", "--file", "{graph}"),
    ("--json", "macros", "vars", "list", "--file", "{graph}"),
    ("macros", "vars", "set", "count", "--type", "int", "--file", "{graph}"),
    ("--json", "macros", "bind", "l", "text", "--var", "greeting", "--dry-run", "--file", "{graph}"),
    ("macros", "tidy", "--file", "{graph}"),
    ("--json", "macros", "tidy", "--dry-run", "--file", "{graph}"),
]

# (name, environment, command-line prefix, the error every session command gives: its
# code and the start of its message); in each, a folder stands where the profile's
# session file belongs.
BROKEN = [
    ("keyring without a session bus", {"JORVANTELI_TOKEN_STORE": "keyring",
                                       "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"},
     (), ("token_store_failed", "")),
    ("the file store", {}, (), ("io_error", "read ")),
    ("an unknown store mode", {"JORVANTELI_TOKEN_STORE": "vault"}, (), ("invalid_argument", "JORVANTELI_TOKEN_STORE")),
    ("a profile name that is refused", {}, ("--profile", ".hidden"), ("invalid_argument", "profile")),
]


@pytest.fixture
def graph_file(tmp_path):
    path = tmp_path / "graph.json"
    path.write_text(json.dumps(GRAPH))
    return str(path)


def args_of(command, graph_file):
    return [a.format(graph=graph_file) for a in command]


@pytest.mark.parametrize("name, extra, prefix, error", BROKEN, ids=[b[0] for b in BROKEN])
def test_offline_commands_need_no_session(run, env, graph_file, name, extra, prefix, error):
    sessions = env["JORVANTELI_CONFIG_DIR"] + "/sessions"
    healthy = [run(*args_of(c, graph_file)) for c in OFFLINE]
    assert [h.returncode for h in healthy] == [0] * len(OFFLINE)
    os.makedirs(sessions + "/default.json")  # unreadable as a session file

    broken = dict(extra, LD_DEBUG="files")
    for command, good in zip(OFFLINE, healthy):
        r = run(*prefix, *args_of(command, graph_file), extra_env=broken)
        assert (r.returncode, r.stdout) == (0, good.stdout), (command, r.stderr[-2000:])
        assert b"libsecret" not in r.stderr, command

    # Every other command builds its context first, as before: the store's
    # or profile's error wins over a refusal that needs no session.
    for command in (("whoami",), ("macros", "list"), ("macros", "bind", "m", "l", "--var", "x")):
        r = run("--json", *prefix, *command, extra_env=extra)
        assert r.returncode == 1
        got = json.loads(r.stdout)["error"]
        assert got["code"] == error[0] and got["message"].startswith(error[1]), (command, got)


def test_a_session_command_does_load_the_store(run, graph_file):
    # The probe above sees the credential store when it is loaded.
    r = run("whoami", extra_env={"JORVANTELI_TOKEN_STORE": "keyring", "LD_DEBUG": "files",
                                 "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"})
    assert r.returncode == 1
    assert b"libsecret" in r.stderr
