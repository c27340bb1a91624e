"""Commands that need nothing of the profile (the node catalogue, checks, tidy and edits
of a --file graph) run without reading a session or loading the credential store, so a
broken store or profile does not stop them; every other command fails as before.
They also start no thread and open no socket while the release check has nothing to fetch."""
import json
import os
import pathlib
import shutil
import subprocess
import time

import pytest

from conftest import BIN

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


# -- start-up: a release check with nothing to fetch starts nothing -----------------

DAY_MS = 86_400_000
NOTICE = b"jorvanteli 0.1.8 is available (you have 0.1.7): run jorvanteli update\n"

# Every command that does no network work: the graph commands above, and the forms
# of bind, unbind and convert-to-var on a --file graph.
NO_NETWORK = [("version",), ("--json", "version"), ("agent-guide",), *OFFLINE,
              ("macros", "unbind", "l", "text", "--dry-run", "--file", "{graph}"),
              ("macros", "convert-to-var", "v", "--dry-run", "--file", "{graph}")]


@pytest.fixture
def valued_graph_file(tmp_path):
    """GRAPH with a value node wired into the log's text."""
    graph = json.loads(json.dumps(GRAPH))
    graph["nodes"].append({"id": "v", "type": "value",
                           "params": {"value": {"type": "string", "value": "hi"}}})
    graph["data_edges"].append({"from": "v:value", "to": "l:text"})
    path = tmp_path / "valued.json"
    path.write_text(json.dumps(graph))
    return str(path)


def strace_works():
    """strace is installed and may trace here (some containers forbid ptrace)."""
    if not shutil.which("strace"):
        return False
    probe = subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "true"], capture_output=True, timeout=30)
    return probe.returncode == 0


@pytest.mark.skipif(not strace_works(), reason="strace is missing or may not trace here")
@pytest.mark.parametrize("age_ms, due", [(DAY_MS - 60_000, False), (DAY_MS + 60_000, True)])
def test_a_check_with_nothing_to_fetch_starts_no_thread(env, fake, tmp_path, valued_graph_file,
                                                        age_ms, due):
    check_env = {k: v for k, v in env.items() if k != "JORVANTELI_NO_UPDATE_CHECK"}
    check_env["JORVANTELI_UPDATE_URL"] = fake.http_url + "/cli/latest.json"
    state = pathlib.Path(env["JORVANTELI_CONFIG_DIR"]) / "update-check.json"
    trace = tmp_path / "trace"
    for command in NO_NETWORK:
        # A newer release already recorded: its notice needs no fetch.
        state.parent.mkdir(parents=True, exist_ok=True)
        written = json.dumps({"checked_at_ms": int(time.time() * 1000) - age_ms,
                              "latest_version": "0.1.8"})
        state.write_text(written)
        fake.reset()
        fake.state["release"] = {"version": "0.1.8", "builds": []}
        r = subprocess.run(["strace", "-f", "-qq", "-e", "trace=clone,clone3,fork,vfork,socket",
                            "-o", str(trace), BIN, *args_of(command, valued_graph_file)],
                           env=check_env, capture_output=True, timeout=60)
        assert r.returncode == 0, (command, r.stderr[-2000:])
        assert r.stderr.endswith(NOTICE) != ("--json" in command), (command, r.stderr[-2000:])
        assert len(fake.requests("GET", "/cli/latest.json")) == (1 if due else 0), command
        if not due:
            assert trace.read_text() == "", command   # no thread, no socket
            assert state.read_text() == written, command
