"""The executable itself: start-up, help and version, the guide, logging,
failure printing and exit statuses."""
import json
import os
import re
import shutil

import pytest

from conftest import BIN


@pytest.mark.parametrize("args", [[], ["phones"], ["account"], ["credits"], ["macros"],
                                  ["macros", "options"], ["macros", "options-schema"],
                                  ["macros", "vars"]])
def test_bare_command_and_groups_show_help_as_usage_error(run, args):
    r = run(*args)
    assert r.returncode == 2
    assert r.stdout == b""
    usage = " ".join(["jorvanteli", *args, "[OPTIONS]", "<COMMAND>"])
    assert f"Usage: {usage}\n".encode() in r.stderr
    assert b"error:" not in r.stderr


def test_global_option_alone_is_a_missing_subcommand(run):
    r = run("--json")
    assert r.returncode == 2
    assert r.stdout == b""
    assert r.stderr.startswith(b"error: 'jorvanteli' requires a subcommand")


def test_usage_error_goes_to_stderr_with_status_2(run):
    r = run("phones", "create", "--tier", "256", "--region", "r")
    assert r.returncode == 2
    assert r.stdout == b""
    assert b"invalid value '256' for '--tier <TIER>'" in r.stderr


@pytest.fixture
def exe_copy(tmp_path):
    """A copy of the executable with a leftover "<exe>.old" beside it."""
    exe = tmp_path / "bin" / "jorvanteli"
    exe.parent.mkdir()
    shutil.copy2(BIN, exe)
    old = exe.with_name("jorvanteli.old")
    old.write_bytes(b"previous build")
    return exe, old


@pytest.mark.parametrize("flag,expected", [("--version", b"jorvanteli 0.1.7\n"),
                                           ("-V", b"jorvanteli 0.1.7\n"),
                                           ("--help", b"Manage Jorvanteli phones")])
def test_help_and_version_exit_0_and_remove_leftover(env, exe_copy, flag, expected):
    import subprocess
    exe, old = exe_copy
    r = subprocess.run([str(exe), flag], env=env, capture_output=True, timeout=30)
    assert r.returncode == 0
    assert r.stdout.startswith(expected)
    assert r.stderr == b""
    assert not old.exists()


def test_leftover_is_removed_even_for_a_usage_error(env, exe_copy):
    import subprocess
    exe, old = exe_copy
    r = subprocess.run([str(exe), "--bogus"], env=env, capture_output=True, timeout=30)
    assert r.returncode == 2
    assert not old.exists()


@pytest.mark.parametrize("args", [["agent-guide"], ["agent-guide", "--json"],
                                  ["--json", "agent-guide", "--profile", "../bad"]])
def test_agent_guide_is_plain_text(run, args):
    r = run(*args)
    assert r.returncode == 0
    assert r.stderr == b""
    text = r.stdout.decode()
    assert text.startswith(
        "jorvanteli: manage Jorvanteli cloud Android phones. Guide for AI agents.\n")
    headings = re.findall(r"^([A-Z][A-Z ]+)(?: \(.*\))?$", text, re.M)
    assert headings == ["SIGN IN", "ANSWERS", "PHONES", "SEE AND DRIVE A PHONE", "APPS",
                        "AUTOCLICKER", "MACROS", "AUTHORING", "CREDITS AND ACCOUNT", "UPDATES",
                        "MCP"]
    assert max(len(line) for line in text.splitlines()) <= 80


def agent_guide_example(text):
    """The example graph of the guide, as a JSON value."""
    lines = text.splitlines()
    start = lines.index("    {")
    end = lines.index("    }", start)
    return json.loads("\n".join(line[4:] for line in lines[start:end + 1]))


def test_agent_guide_example_graph_is_json(run):
    graph = agent_guide_example(run("agent-guide").stdout.decode())
    assert [n["id"] for n in graph["nodes"]] == ["repeat_1", "point_1", "tap_1", "wait_1",
                                                 "delay_1"]
    assert graph["options"][0]["key"] == "interval"


def test_version_json(run):
    r = run("--json", "version")
    assert r.returncode == 0
    assert r.stderr == b""
    answer = json.loads(r.stdout)
    assert answer["version"] == "0.1.7"
    assert answer["update_check"] == "disabled"


def test_failure_without_json_is_one_line_on_stderr(run):
    r = run("phones", "create", "--region", "r", "--plan", "Trial")
    assert r.returncode == 1
    assert r.stdout == b""
    lines = r.stderr.decode().splitlines()
    assert len(lines) == 1 and lines[0].startswith("jorvanteli: ")


def test_failure_with_json_is_the_error_body_on_stdout(run):
    r = run("phones", "create", "--region", "r", "--plan", "Trial", "--json")
    assert r.returncode == 1
    assert r.stderr == b""
    body = json.loads(r.stdout)
    assert set(body) == {"error"}
    assert set(body["error"]) >= {"code", "message"}
    assert r.stdout.endswith(b"}\n")


def test_screenshot_to_stdout_with_json_is_refused_before_anything(run):
    r = run("screenshot", "P1", "-o", "-", "--json")
    assert r.returncode == 1
    assert json.loads(r.stdout)["error"] == {
        "code": "invalid_argument",
        "message": "-o - writes the PNG to stdout, which --json needs for its answer; "
                   "pass a file"}


def test_macros_file_conversions_fail_before_any_request(run, tmp_path):
    bad = tmp_path / "g.json"
    bad.write_text("{nope")
    r = run("--json", "macros", "bind", "--file", str(bad), "n", "p", "--var", "v")
    assert r.returncode == 1
    err = json.loads(r.stdout)["error"]
    assert err["code"] == "invalid_argument"
    assert err["message"].startswith(f"{bad} is not JSON: ")
    r = run("--json", "macros", "bind", "m", "n", "--var", "v")
    assert json.loads(r.stdout)["error"]["message"] == "give MACRO NODE PIN, or NODE PIN alone with --file"
    r = run("--json", "macros", "vars", "rm", "m")
    assert json.loads(r.stdout)["error"]["message"] == "give MACRO NAME, or NAME alone with --file"
    r = run("--json", "macros", "options", "set", "p", "m", "a=1", "b")
    assert json.loads(r.stdout)["error"]["message"] == "b: expected key=value"
    r = run("--json", "macros", "validate", "--file", str(tmp_path / "missing.json"))
    err = json.loads(r.stdout)["error"]
    assert err["code"] == "io_error"
    assert err["message"].startswith(f"read {tmp_path / 'missing.json'}: ")


# JORVANTELI_LOG: the run logs its exit status at debug level under
# jorvanteli_cli::run.
LOG_LINE = re.compile(
    rb"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z DEBUG jorvanteli_cli::run: exit status 0$", re.M)


@pytest.mark.parametrize("value,logged", [
    (None, False),
    ("debug", True),
    ("jorvanteli_cli::run=debug", True),
    ("jorvanteli_cli::update=debug", False),
    ("warn,", False),
    ("debug,jorvanteli_cli::store=loud", False),
    ("", False),
])
def test_log_filter(run, env, value, logged):
    e = dict(env)
    if value is not None:
        e["JORVANTELI_LOG"] = value
    r = run("agent-guide", env=e)
    assert r.returncode == 0
    assert bool(LOG_LINE.search(r.stderr)) == logged
    if not logged:
        assert r.stderr == b""
    assert b"\x1b[" not in r.stderr


def test_closed_stdout_does_not_kill_the_process(env):
    import subprocess
    p = subprocess.Popen([BIN, "agent-guide"], env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    p.stdout.close()
    p.wait(timeout=30)
    assert p.returncode == 0
